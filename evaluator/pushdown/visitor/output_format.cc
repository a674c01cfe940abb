// The fixed document shapes of a fully pushed-down result: each row becomes an array
// "values", of described columns (version 1) or of bare values (version 2).

#include <map>

#include "evaluator/pushdown/visitor/pushdown.h"
#include "evaluator/types/eval_type.h"
#include "internal/astutil/astutil.h"
#include "internal/textfmt/quote.h"

namespace dravo::evaluator {

namespace {

using pushdownOutputFormatter = Result<ast::StagePtr> (*)(const DravoSourceStage&);

// One reference per column, in the order of columns(), or an error for the whole row shape:
// callers pair refs[i] with the i-th column, so a column without a field may not simply be left
// out.
Result<std::vector<ast::ExprPtr>> FieldRefs(const DravoSourceStage& s) {
  std::vector<ast::ExprPtr> refs;
  for (const ColumnPtr& c : s.mappingRegistry_.columns()) {
    // A column that was registered under another name than its own is found only by that one: with
    // Name "a" and MappingRegistryName "a_1" the key is "a_1". The error below still shows Name.
    const std::string& key = c->MappingRegistryName.empty() ? c->Name : c->MappingRegistryName;
    std::optional<ast::ExprPtr> ref = s.mappingRegistry_.lookupFieldRef(c->Database, c->Table, key);
    if (!ref) {
      return NewError("failed to find field ref for column '" + c->Database + "." + c->Table + "." +
                      c->Name + "'");
    }
    refs.push_back(*ref);
  }
  return refs;
}

// The order of `values` is the order of the result's columns. A $project keeps "_id" unless told
// otherwise, hence the explicit exclusion.
ast::StagePtr ValuesProject(std::vector<ast::ExprPtr> values) {
  return ast::NewProjectStage(
      {ast::NewAssignProjectItem("values", ast::NewArray(std::move(values))),
       ast::NewExcludeProjectItem(astutil::FieldRefFromFieldName("_id"))});
}

// An empty name is written as null, so a computed column without a table of origin shows null and
// not "".
ast::ExprPtr TextOrNull(const std::string& s) {
  return s.empty() ? ast::ExprPtr(astutil::NullLiteral())
                   : ast::ExprPtr(astutil::StringConstant(s));
}

Result<ast::StagePtr> formatUnflattenedProject(const DravoSourceStage& s) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<ast::ExprPtr> refs, FieldRefs(s));
  std::vector<ast::ExprPtr> described;
  const Columns& cols = s.mappingRegistry_.columns();
  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& c = *cols[i];
    // The original names double as aliases where the column has none: OriginalTable "foo" with
    // Table "f" gives table "foo" and tableAlias "f", with an empty Table both are "foo", and with
    // both empty both are null.
    const ast::ExprPtr table = TextOrNull(c.OriginalTable);
    const ast::ExprPtr column = TextOrNull(c.OriginalName);
    // A column without a type is described as polymorphic, since ColumnType may be null.
    const types::EvalType t = c.ColumnType ? c.ColumnType->EvalType : types::EvalPolymorphic;
    described.push_back(ast::NewDocument({
        ast::NewDocumentElement("database", TextOrNull(c.Database)),
        ast::NewDocumentElement("table", table),
        ast::NewDocumentElement("tableAlias",
                                c.Table.empty() ? table : astutil::StringConstant(c.Table)),
        ast::NewDocumentElement("column", column),
        ast::NewDocumentElement("columnAlias",
                                c.Name.empty() ? column : astutil::StringConstant(c.Name)),
        ast::NewDocumentElement("bsonType", astutil::StringConstant(types::EvalTypeToBSONName(t))),
        ast::NewDocumentElement("value", refs[i]),
    }));
  }
  return ValuesProject(std::move(described));
}

Result<ast::StagePtr> formatValuesArray(const DravoSourceStage& s) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<ast::ExprPtr> refs, FieldRefs(s));
  return ValuesProject(std::move(refs));
}

// Both formats share the same two shapes. The table is never destroyed, so it stays usable while
// other statics are torn down.
const std::map<std::string, std::map<int64_t, pushdownOutputFormatter>>& formatters() {
  static const auto* const table =
      new std::map<std::string, std::map<int64_t, pushdownOutputFormatter>>{
          {"jdbc", {{1, &formatUnflattenedProject}, {2, &formatValuesArray}}},
          {"odbc", {{1, &formatUnflattenedProject}, {2, &formatValuesArray}}},
      };
  return *table;
}

// An unknown format and an unknown version of a known format give different errors.
Result<pushdownOutputFormatter> getPushdownOutputFormatter(const std::string& format,
                                                           int64_t version) {
  auto f = formatters().find(format);
  if (f == formatters().end()) return NewError("unknown format: " + textfmt::Quote(format));
  auto v = f->second.find(version);
  if (v == f->second.end()) {
    return NewError("unknown format version for " + textfmt::Quote(format) + ": " +
                    std::to_string(version));
  }
  return v->second;
}

}  // namespace

// The formatter is looked up before anything is read from the source. PushdownPlan only logs an
// error from here and goes on with the unformatted plan.
Result<ast::StagePtr> formatPushdownOutput(const DravoSourceStage& source,
                                           const std::string& format, int64_t version) {
  DRAVO_ASSIGN_OR_RETURN(pushdownOutputFormatter f, getPushdownOutputFormatter(format, version));
  return f(source);
}

}  // namespace dravo::evaluator
