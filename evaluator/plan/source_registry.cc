// The source stage's records: its construction, copies and mapping registry.
#include <fmt/format.h>

#include "collation/collation.h"
#include "dravoast/astprint/astprint.h"
#include "dravoast/parser/parser.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/plan/source_stage.h"
#include "internal/astutil/astutil.h"

namespace dravo::evaluator {

namespace ast = dravoast::ast;

// ---- mappingRegistry ----

mappingRegistry newMappingRegistry() { return mappingRegistry(); }

// The first mapping of a column wins: a repeat returns false and changes neither map, so a caller
// that adds mappings in turn, as merge does, can't redirect a column that is already mapped.
bool mappingRegistry::registerMapping(const std::string& db, const std::string& tbl,
                                      const std::string& column, const std::string& field,
                                      bool isVariable) {
  auto& columns = fields_[db][tbl];
  if (columns.find(column) != columns.end()) return false;
  columns.emplace(column, field);
  // The variable flag belongs to the field name, not to the column. If column a maps to x as a
  // variable and column b then maps to x as a plain field, lookupFieldRef gives a field reference
  // for both.
  fieldNames_.insert_or_assign(field, isVariable);
  return true;
}

std::optional<std::string> mappingRegistry::lookupFieldName(std::string_view db,
                                                            std::string_view table,
                                                            std::string_view column) const {
  // Uses find at each level, since a miss must leave the maps unchanged; a missing database, table
  // or column all end in nullopt.
  auto d = fields_.find(std::string(db));
  if (d == fields_.end()) return std::nullopt;
  auto t = d->second.find(std::string(table));
  if (t == d->second.end()) return std::nullopt;
  auto c = t->second.find(std::string(column));
  if (c == t->second.end()) return std::nullopt;
  return c->second;
}

std::optional<ast::ExprPtr> mappingRegistry::lookupFieldRef(std::string_view db,
                                                            std::string_view table,
                                                            std::string_view column) const {
  std::optional<std::string> field = lookupFieldName(db, table, column);
  if (!field) return std::nullopt;
  auto it = fieldNames_.find(*field);
  if (it != fieldNames_.end() && it->second) return ast::ExprPtr(ast::NewVariableRef(*field));
  return ast::ExprPtr(astutil::FieldRefFromFieldName(*field));
}

// The first column with the name decides. After a merge two columns may share one, and this
// registry's own come before the foreign ones.
bool mappingRegistry::isPrimaryKey(std::string_view name) const {
  for (const ColumnPtr& c : columns_) {
    if (c->Name == name) return c->PrimaryKey;
  }
  return false;
}

mappingRegistry mappingRegistry::copy() const {
  mappingRegistry out;
  // ResolveFields writes MappingRegistryName through the column pointers, so a copy needs columns
  // of its own.
  out.columns_ = CloneColumns(columns_);
  for (const auto& [db, tables] : fields_) {
    for (const auto& [tbl, cols] : tables) {
      for (const auto& [col, field] : cols) {
        auto it = fieldNames_.find(field);
        out.registerMapping(db, tbl, col, field, it != fieldNames_.end() && it->second);
      }
    }
  }
  return out;
}

// Foreign fields move under the prefix: with prefix "p", a field "a.b" becomes "p.a.b". They are
// registered as plain fields even if the foreign registry held them as variables, because they are
// now reached by a path.
mappingRegistry mappingRegistry::merge(const mappingRegistry& foreign,
                                       const std::string& prefix) const {
  mappingRegistry out = copy();
  // Only the pointers are copied here, unlike this registry's own columns: a later write to a
  // foreign column shows in both registries.
  out.columns_.insert(out.columns_.end(), foreign.columns_.begin(), foreign.columns_.end());
  for (const auto& [db, tables] : foreign.fields_) {
    for (const auto& [tbl, cols] : tables) {
      for (const auto& [col, field] : cols)
        out.registerMapping(db, tbl, col, prefix + "." + field, false);
    }
  }
  return out;
}

std::string mappingRegistry::String() const {
  std::string out;
  for (const auto& [db, tables] : fields_) {
    for (const auto& [tbl, cols] : tables) {
      for (const auto& [col, field] : cols)
        out += fmt::format("{}.{}.{} => {}\n", db, tbl, col, field);
    }
  }
  return out;
}

// ---- DravoSourceStage ----

namespace {

// Fills in all that the two kinds of source share and leaves pipeline_ for the caller to set.
std::shared_ptr<DravoSourceStage> NewSourceCommon(const std::string& dbName,
                                                  const catalog::DravoTable& table,
                                                  int64_t selectID, const std::string& aliasName) {
  auto s = std::make_shared<DravoSourceStage>();
  s->selectIDs_ = {selectID};
  s->dbName_ = dbName;
  s->tableNames_ = {table.Name()};
  // Without an alias the table name stands in, so aliasNames_[0] exists for the loop below.
  s->aliasNames_ = aliasName.empty() ? s->tableNames_ : std::vector<std::string>{aliasName};
  s->tableType_ = table.Type();
  // A negative count means no known bound; KeepingIter takes a count of zero or more as the number
  // of rows that completes a read.
  s->LimitRowCount = -1;
  // The address is kept, not a copy: the collation must outlive this stage and its clones.
  s->collation_ = &table.Collation();
  s->collectionNames_ = {table.Collection()};
  s->isShardedCollection_ = {{table.Collection(), table.IsSharded()}};
  for (const ColumnPtr& c : table.Columns()) {
    ColumnPtr copy = c->ClonePtr();
    copy->SelectID = selectID;
    copy->Table = s->aliasNames_[0];
    copy->OriginalTable = s->tableNames_[0];
    // ResolveFields fills an empty name with the column's Name, which is the key registered below;
    // a name left over from the table would be looked up instead.
    copy->MappingRegistryName.clear();
    s->mappingRegistry_.addColumn(copy);
    // ResolveFields looks up by the column's own Database and Table. Table was set above, but
    // Database comes from the table's column and has to match dbName.
    s->mappingRegistry_.registerMapping(dbName, s->aliasNames_[0], copy->Name, copy->DravoName,
                                        false);
  }
  // A table whose own pipeline reshapes its collection (an array's rows, a grouping)
  // may repeat a key the collection holds once.
  if (table.Pipeline() == nullptr || table.Pipeline()->Stages.empty()) {
    // Only a key of one column makes that column unique by itself. A unique index on (a) adds "a"
    // to uniqueColumns_, while one on (a, b) adds the pair to uniqueKeys_.
    if (table.PrimaryKeys().size() == 1) s->uniqueColumns_.push_back(table.PrimaryKeys()[0]->Name);
    for (const catalog::Index& index : table.Indexes()) {
      if (index.unique && index.columns.size() == 1) {
        s->uniqueColumns_.push_back(index.columns[0]->Name);
      } else if (index.unique && index.columns.size() > 1) {
        std::vector<std::string> key;
        for (const ColumnPtr& c : index.columns) key.push_back(c->Name);
        s->uniqueKeys_.push_back(std::move(key));
      }
    }
  }
  return s;
}

}  // namespace

std::shared_ptr<DravoSourceStage> NewDravoSourceStage(const std::string& dbName,
                                                      const catalog::DravoTable& table,
                                                      int64_t selectID,
                                                      const std::string& aliasName) {
  auto s = NewSourceCommon(dbName, table, selectID, aliasName);
  // Pipeline trees are immutable, so the table's own can be shared.
  s->pipeline_ = table.Pipeline() != nullptr ? table.Pipeline() : ast::NewPipeline({});
  return s;
}

std::shared_ptr<DravoSourceStage> NewDravoSourceDualStage(const std::string& dbName,
                                                          const catalog::DravoTable& table,
                                                          int64_t selectID,
                                                          const std::string& aliasName) {
  auto s = NewSourceCommon(dbName, table, selectID, aliasName);
  s->isDual_ = true;
  // Matches the limit stage below, so a kept read is complete after its first row.
  s->LimitRowCount = 1;
  // The projection drops the statistics; a column whose field isn't in the result document is read
  // as NULL.
  s->pipeline_ = ast::NewPipeline({
      ast::NewCollStatsStage(std::nullopt, std::nullopt, std::nullopt),
      ast::NewLimitStage(1),
      ast::NewProjectStage({ast::NewIncludeProjectItem(ast::NewFieldRef("newField", nullptr))}),
  });
  return s;
}

const collation::Collation& DravoSourceStage::Collation() const {
  return collation_ != nullptr ? *collation_ : collation::Default();
}

void DravoSourceStage::ReplaceChild(int64_t i, NodePtr) {
  PanicWithInvalidIndex("DravoSourceStage", i, -1);
}

// Members are copied one by one, so a new member must be added here too or clones lose it. Kept
// rows are cached by stage address, so a clone doesn't share its original's.
PlanStagePtr DravoSourceStage::clone() const {
  auto s = std::make_shared<DravoSourceStage>();
  s->collation_ = collation_;
  s->selectIDs_ = selectIDs_;
  s->dbName_ = dbName_;
  s->tableNames_ = tableNames_;
  s->aliasNames_ = aliasNames_;
  s->collectionNames_ = collectionNames_;
  s->isShardedCollection_ = isShardedCollection_;
  s->tableType_ = tableType_;
  s->mappingRegistry_ = mappingRegistry_.copy();
  s->pipeline_ = pipeline_ != nullptr ? pipeline_ : ast::NewPipeline({});
  s->isDual_ = isDual_;
  s->LimitRowCount = LimitRowCount;
  s->uniqueColumns_ = uniqueColumns_;
  s->uniqueKeys_ = uniqueKeys_;
  return s;
}

const std::string& DravoSourceStage::Collection() const {
  // Never destroyed, so the returned reference stays valid even during program exit.
  static const std::string* const kNone = new std::string();
  return collectionNames_.empty() ? *kNone : collectionNames_.front();
}

std::string DravoSourceStage::PipelineString() const {
  std::string out = "[";
  if (pipeline_ != nullptr && !pipeline_->Stages.empty()) {
    std::string text;
    bool ok = true;
    for (size_t i = 0; i < pipeline_->Stages.size(); ++i) {
      if (i > 0) text += ",";
      // One stage without shell text discards the text of the stages before it too, so that the
      // output doesn't mix two forms.
      try {
        dravoast::astprint::ShellPrintStage(&text, pipeline_->Stages[i].get());
      } catch (const InternalFault&) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      // The plain printed form of a pipeline that has no shell text.
      text.clear();
      for (size_t i = 0; i < pipeline_->Stages.size(); ++i) {
        // A stage that can't be printed in this form either shows its error status in place of its
        // text.
        Result<std::string> s = dravoast::astprint::StringErr(pipeline_->Stages[i].get());
        text += fmt::format("  stage {}: '{}'\n", i + 1, s.ok() ? *s : s.status().ToString());
      }
    }
    out += text;
  }
  out += "]";
  return out;
}

}  // namespace dravo::evaluator
