/*
 * Builds the SQL catalog from the schema, the collection metadata and the variables, and writes
 * the CREATE statements that describe its tables and databases. Build starts with a new catalog
 * and fills it in order: the schema's databases, the foreign keys between their tables, then the
 * information schema and mysql databases. Each table gets a collation, translated from its
 * collection's settings through a language tag. Namespaces that are not visible are left out and
 * only flagged on the catalog. A locale that cannot be used falls back to the default collation,
 * while other collation errors end the build.
 */
#include "evaluator/catalog/build.h"

#include <fmt/format.h>

#include <algorithm>

#include "collation/collation.h"
#include "evaluator/catalog/builder.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/sqlquote.h"
#include "log/log.h"
#include "schema/database.h"
#include "schema/schema.h"
#include "schema/table.h"

namespace dravo::catalog {

values::NamedSQLValue ValueCreators::Null(std::string_view name) const {
  return {std::string(name), values::NewSQLNull(kind)};
}
values::NamedSQLValue ValueCreators::Str(std::string_view name, std::string_view text) const {
  return {std::string(name), values::NewSQLVarchar(kind, text)};
}
values::NamedSQLValue ValueCreators::Int(std::string_view name, int64_t i) const {
  return {std::string(name), values::NewSQLInt64(kind, i)};
}
values::NamedSQLValue ValueCreators::Uint(std::string_view name,
                                          std::optional<uint64_t> u) const {
  // An absent number becomes SQL NULL, which keeps it distinct from a present 0.
  if (!u.has_value()) return Null(name);
  return {std::string(name), values::NewSQLUint64(kind, *u)};
}

ValueCreators GetValueCreators(const variable::Container& variables) {
  ValueCreators v;
  // Only the exact text "mysql" selects the MySQL kind; any other setting gives the Dravo kind.
  v.kind = variables.GetString("type_conversion_mode") == "mysql" ? values::MySQLValueKind
                                                                  : values::DravoSQLValueKind;
  return v;
}

namespace {

// Whether a text is a run of BCP 47 subtags (3 to 8 letters or digits each, joined by
// "-"), as a Unicode extension value must be.
bool IsExtensionValue(std::string_view v) {
  if (v.empty()) return false;
  size_t start = 0;
  // The bound includes the size so that a trailing hyphen is caught: for "abc-" the second round
  // starts at 4, finds a subtag of length 0 and fails. For "abc" the start moves to 4, past the
  // size 3, and the loop ends.
  while (start <= v.size()) {
    size_t end = v.find('-', start);
    if (end == std::string_view::npos) end = v.size();
    const size_t len = end - start;
    if (len < 3 || len > 8) return false;
    for (size_t i = start; i < end; ++i) {
      const char c = v[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

// The flags go into the tag even when false, so the tag states them instead of leaving them to the
// locale's defaults.
std::string_view BoolText(bool b) { return b ? "true" : "false"; }

// The database's locale as a language tag: "en_US" is en-US.
std::string LocaleTag(std::string_view locale) {
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

// Joins the locale and a Unicode extension made of key and value pairs. Locale en_US with strength
// 2, the flags false and the texts empty gives
// en-US-u-kb-false-kc-false-kk-false-kn-false-ks-level2.
Result<std::string> CollationLanguageTag(const CollectionCollation& c) {
  std::string tag = LocaleTag(c.Locale);
  std::string ext;
  auto add = [&ext](std::string_view key, std::string_view value) {
    ext += "-";
    ext += key;
    ext += "-";
    ext += value;
  };
  // This value must be left out before the check below: "ignorable" has 9 letters, one more than a
  // subtag may have, so IsExtensionValue would refuse it and the translation would fail.
  if (!c.Alternate.empty() && c.Alternate != "non-ignorable") {
    if (!IsExtensionValue(c.Alternate)) {
      return NewError(fmt::format(
          "unable to translate alternate ({}): language: tag is not well-formed", c.Alternate));
    }
    add("ka", c.Alternate);
  }
  add("kb", BoolText(c.Backwards));
  add("kc", BoolText(c.CaseLevel));
  if (!c.CaseFirst.empty()) {
    if (!IsExtensionValue(c.CaseFirst)) {
      return NewError(fmt::format(
          "unable to translate caseFirst ({}): language: tag is not well-formed", c.CaseFirst));
    }
    add("kf", c.CaseFirst);
  }
  add("kk", BoolText(c.Normalization));
  add("kn", BoolText(c.NumericOrdering));
  if (!c.MaxVariable.empty()) {
    if (!IsExtensionValue(c.MaxVariable)) {
      return NewError(fmt::format(
          "unable to translate maxVariable ({}): language: tag is not well-formed", c.MaxVariable));
    }
    add("kv", c.MaxVariable);
  }
  if (c.Strength > 0) {
    // Strengths count from 1 and the array from 0, so strength 3 reads entry 2, level3. The last
    // name is cut to "identic" to fit the limit of 8 characters. A strength outside 1 to 5 adds no
    // key.
    static constexpr std::string_view kLevels[] = {"level1", "level2", "level3", "level4",
                                                   "identic"};
    if (c.Strength <= 5) add("ks", kLevels[c.Strength - 1]);
  }
  return tag + "-u" + ext;
}

// A null pointer in a successful result means byte-wise comparison, so a caller must test for it
// before using the collation, as TableCollation does.
Result<std::shared_ptr<const collation::Collation>> CollationFromDravoDB(
    const CollectionCollation& c) {
  // "simple" is the database's byte-wise comparison.
  if (c.Locale == "simple") return std::shared_ptr<const collation::Collation>();
  {
    // The locale alone must be a well-formed tag.
    Result<std::shared_ptr<const collation::Collation>> plain =
        collation::NewCollation(LocaleTag(c.Locale), "utf8", 8);
    // TableCollation recognises this failure by the opening words of the message. If they change
    // here without changing there, an unusable locale fails the whole build instead of giving a
    // warning.
    if (!plain.ok()) {
      return NewError(
          fmt::format("unable to translate locale ({}): {}", c.Locale, plain.status().ToString()));
    }
  }
  DRAVO_ASSIGN_OR_RETURN(std::string tag, CollationLanguageTag(c));
  return collation::NewCollation(tag, "utf8", 8);
}

namespace {

using internal::BuilderPtr;
using internal::CatalogBuilder;

// The pointer is built on an empty owner, so it refers to the default collation without owning it
// and will not delete it.
std::shared_ptr<const collation::Collation> DefaultCollation() {
  return std::shared_ptr<const collation::Collation>(std::shared_ptr<void>(),
                                                     &collation::Default());
}

// The catalog collation of a collection: its own when it has a usable one; the binary
// default, with a warning, when its locale is not one we can use, so that one odd
// collection does not lock its users out of SQL.
Result<std::shared_ptr<const collation::Collation>> TableCollation(const CollectionInfo& info,
                                                                   std::string_view database,
                                                                   std::string_view table,
                                                                   const log::Logger& lg) {
  if (!info.Collation) return DefaultCollation();
  Result<std::shared_ptr<const collation::Collation>> c = CollationFromDravoDB(*info.Collation);
  if (!c.ok()) {
    const std::string message = c.status().ToString();
    // Searching backwards from position 0 can match only at the start of the text, which makes
    // this a prefix test. Errors about alternate, caseFirst or maxVariable do not match and go on
    // to the error below.
    if (message.rfind("unable to translate locale", 0) == 0) {
      lg.Warnf(log::kAlways, "collection {}.{}: {}; its table compares bytes instead",
               textfmt::Quote(database), textfmt::Quote(table), message);
      return DefaultCollation();
    }
    return mysqlerrors::Newf(mysqlerrors::ErUnknownCollation,
                             "unable to translate DravoDB's collation for %q.%q: %v",
                             std::string(database), std::string(table), c.status());
  }
  // A "simple" locale arrives here as null; replacing it means that a successful return carries a
  // collation that can be dereferenced.
  if (*c == nullptr) return DefaultCollation();
  return std::move(c).value();
}

// Walks the schema's databases and tables in sorted order and adds those that are visible and
// whose collection exists. The first error returns at once and leaves the catalog partly filled.
Status BuildFromSchema(CatalogBuilder& b, SQLCatalog& catalog, const schema::Schema& schema,
                       const log::Logger& lg) {
  const Context& ctx = *Context::Background();
  for (const std::shared_ptr<schema::Database>& sdb : schema.DatabasesSorted()) {
    if (!b.info.IsVisibleDatabase(sdb->Name())) {
      catalog.SetAuthRestrictedNamespaces();
      continue;
    }
    std::shared_ptr<SQLDatabase> db;
    // A database already in the catalog is extended; only a missing one is added. The cast is
    // unchecked and relies on the catalog's databases being SQLDatabase objects.
    if (Result<DatabasePtr> found = catalog.Database(ctx, sdb->Name()); found.ok()) {
      db = std::static_pointer_cast<SQLDatabase>(std::move(found).value());
    } else {
      DRAVO_ASSIGN_OR_RETURN(db, catalog.AddDatabase(sdb->Name()));
    }
    const DatabaseInfo* dbinfo = b.info.FindDatabase(sdb->Name());
    // The database has been added by now, so without collection metadata it remains in the catalog
    // with no tables added from the schema.
    if (dbinfo == nullptr) continue;
    for (const std::shared_ptr<schema::Table>& st : sdb->TablesSorted()) {
      if (!b.info.IsVisibleCollection(sdb->Name(), st->DravoName())) {
        catalog.SetAuthRestrictedNamespaces();
        continue;
      }
      auto coll = dbinfo->Collections.find(st->DravoName());
      // A table whose collection is missing is skipped without the restricted flag, because
      // nothing was hidden for lack of access.
      if (coll == dbinfo->Collections.end() || !coll->second.Exists) continue;
      const CollectionInfo& ci = coll->second;
      DRAVO_ASSIGN_OR_RETURN(auto table_collation,
                             TableCollation(ci, sdb->Name(), st->SQLName(), lg));
      DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<DravoTable> table,
                             NewDravoTable(sdb->Name(), *st, ci.IsView ? "VIEW" : "BASE TABLE",
                                           std::move(table_collation), b.writeMode, false));
      table->SetSharded(ci.IsSharded);
      // In write mode the indexes in the collection metadata are not copied to the table.
      if (!b.writeMode) {
        std::map<std::string, ColumnPtr> by_path;
        for (const ColumnPtr& c : table->Columns()) by_path[c->DravoName] = c;
        // Numbers the unique indexes of one table that are kept: test.t gets test_t_1_UNIQUE, then
        // test_t_2_UNIQUE. Indexes that are skipped or not unique use up no number.
        int counter = 1;
        for (const CollectionIndex& ix : ci.Indexes) {
          std::optional<Index> index = AddColumnToIndex(ix, by_path);
          if (!index) continue;
          if (ix.Unique) {
            index->constraintName =
                fmt::format("{}_{}_{}_UNIQUE", sdb->Name(), st->SQLName(), counter++);
            index->unique = true;
          }
          table->MutableIndexes().push_back(std::move(*index));
        }
      }
      // The table is moved away here, so its collation, sharding and indexes have to be set before
      // this call.
      DRAVO_RETURN_IF_ERROR(db->AddTable(std::move(table)));
    }
  }
  // This has to wait until the tables are added, since a key needs both the child and its parent
  // in the catalog.
  internal::AddForeignKeys(catalog);
  return Status::OK();
}

}  // namespace

Result<std::shared_ptr<SQLCatalog>> Build(const schema::Schema& schema,
                                          std::shared_ptr<variable::Container> variables, Info info,
                                          bool write_mode, const log::Logger* lg) {
  std::shared_ptr<SQLCatalog> catalog = New("def", false);
  auto builder = std::make_shared<CatalogBuilder>();
  builder->catalog = catalog;
  builder->info = std::move(info);
  builder->variables = std::move(variables);
  builder->writeMode = write_mode;
  // Without a logger from the caller, warnings go to the global one.
  const log::Logger& logger = lg != nullptr ? *lg : *log::GlobalLogger();
  DRAVO_RETURN_IF_ERROR(BuildFromSchema(*builder, *catalog, schema, logger));
  DRAVO_RETURN_IF_ERROR(internal::BuildInformationSchemaDatabase(builder, *catalog));
  DRAVO_RETURN_IF_ERROR(internal::BuildMySQLDatabase(*catalog));
  return catalog;
}

// ---- Foreign keys ----

namespace internal {
namespace {

// A table without a pipeline counts as 0 unwinds and so sorts among the possible parents.
size_t NumUnwinds(const dravoast::ast::Pipeline* pipeline) {
  if (pipeline == nullptr) return 0;
  size_t n = 0;
  for (const dravoast::ast::StagePtr& s : pipeline->Stages) {
    if (s->Is<dravoast::ast::UnwindStage>()) ++n;
  }
  return n;
}

// True when the child has the parent's paths, in the same order, plus exactly one more. Parent [a]
// accepts child [a, a.b] but not [a, a.b, a.b.c]. A parent without unwinds accepts a child with
// one.
bool IsUnwoundFrom(const std::vector<std::string>& child, const std::vector<std::string>& parent) {
  if (child.size() != parent.size() + 1) return false;
  return std::equal(parent.begin(), parent.end(), child.begin());
}

}  // namespace

// Links each table that unwinds an array to the tables one unwind above it, within the same
// database and collection. The keys are derived from the pipelines alone.
void AddForeignKeys(SQLCatalog& catalog) {
  for (const DatabasePtr& dbp : catalog.Databases(*Context::Background())) {
    auto* db = static_cast<SQLDatabase*>(dbp.get());
    std::vector<TablePtr>& tables = db->MutableTables();
    auto unwinds = [](const TablePtr& t) -> size_t {
      const DravoTable* dt = t->as<DravoTable>();
      return dt == nullptr ? 0 : NumUnwinds(dt->Pipeline().get());
    };
    // Parents have fewer unwinds than their children, so sorting by that count puts them into the
    // group before a child looks for them. The sort is stable and works on the database's own
    // list, so the new order remains, with ties as they were.
    std::stable_sort(tables.begin(), tables.end(),
                     [&](const TablePtr& a, const TablePtr& b) { return unwinds(a) < unwinds(b); });
    // collection -> table name -> unwind paths, of the tables visited so far
    std::map<std::string, std::vector<std::pair<std::string, UnwindPaths>>> group;
    for (const TablePtr& tp : tables) {
      DravoTable* t = tp->as<DravoTable>();
      if (t == nullptr) continue;
      auto& members = group[t->Collection()];
      members.emplace_back(t->Name(), GetUnwindPaths(t->Pipeline().get()));
      const UnwindPaths& mine = members.back().second;
      // The table is itself a member by now, but it cannot match: its path list is not one longer
      // than itself.
      for (const auto& [parent_name, parent] : members) {
        if (!IsUnwoundFrom(mine.unwindPaths, parent.unwindPaths)) continue;
        ForeignKey fk;
        if (Result<ColumnPtr> id = t->Column(kDravoPrimaryKey); id.ok()) {
          fk.columns.push_back(*id);
          fk.localToForeignColumn[(*id)->Name] = std::string(kDravoPrimaryKey);
        }
        bool complete = true;
        // Pairs the index columns of the shared paths, as each table names them. The lookups by
        // path rely on the prefix test above, which ensures that the child has the parent's paths.
        // A parent without unwinds skips the loop, leaving only the primary key column.
        for (const std::string& path : parent.unwindPaths) {
          const std::string& local = mine.pathAliases.at(path);
          const std::string& foreign = parent.pathAliases.at(path);
          Result<ColumnPtr> col = t->Column(local);
          // A child whose index field is not among its columns cannot name the key's
          // columns; the key is left out rather than half made.
          if (!col.ok()) {
            complete = false;
            break;
          }
          fk.localToForeignColumn[(*col)->Name] = foreign;
          fk.columns.push_back(*col);
        }
        // The mapping is empty when the parent has no unwinds and the child has no primary key
        // column; such a key would have no columns.
        if (!complete || fk.localToForeignColumn.empty()) continue;
        // In database test, a child t_a of table t gives fk_test_t_a_to_t_1.
        fk.constraintName = fmt::format("fk_{}_{}_to_{}_1", db->Name(), t->Name(), parent_name);
        fk.foreignDatabase = db->Name();
        fk.foreignTable = parent_name;
        t->MutableForeignKeys().push_back(std::move(fk));
      }
    }
  }
}

}  // namespace internal

// ---- CREATE texts ----

namespace {

// Names and comments go through MySQL's own quoting, so that a name or comment of any
// content stays one identifier or one literal when the text is replayed into MySQL.
std::string QuotedList(const Columns& columns) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ",";
    out += textfmt::SQLQuotedIdentifier(columns[i]->Name);
  }
  return out;
}

}  // namespace

// Collects columns, keys and constraints as separate items and joins them at the end, so that the
// last one carries no comma whichever optional parts are present.
std::string GenerateCreateTable(const Table& table, uint64_t max_varchar_length) {
  const bool base = table.Type() == "BASE TABLE";
  const collation::Collation& c = table.Collation();
  std::vector<std::string> items;
  for (const ColumnPtr& col : table.Columns()) {
    // A column without a type is written as a polymorphic one.
    const std::string type = TranslateColumnType(
        col->ColumnType ? col->ColumnType->EvalType : types::EvalPolymorphic, max_varchar_length);
    std::string line = "  " + textfmt::SQLQuotedIdentifier(col->Name) + " " + type;
    // Only text columns take a collation, and they are recognised by the start of the translated
    // type.
    if (type.rfind("varchar", 0) == 0) line += " COLLATE " + std::string(c.Name());
    line += col->Nullable ? " DEFAULT NULL" : " NOT NULL";
    if (!col->Comments.empty()) line += " COMMENT " + textfmt::SQLStringLiteral(col->Comments);
    items.push_back(std::move(line));
  }
  if (!table.PrimaryKeys().empty()) {
    items.push_back("  PRIMARY KEY (" + QuotedList(table.PrimaryKeys()) + ")");
  }
  for (const Index& index : table.Indexes()) {
    // Unique is tested first, so an index that is both unique and full-text is written as a UNIQUE
    // KEY.
    const std::string kind = index.unique ? "UNIQUE KEY" : index.fullText ? "FULLTEXT KEY" : "KEY";
    items.push_back("  " + kind + " " + textfmt::SQLQuotedIdentifier(index.constraintName) + " (" +
                    QuotedList(index.columns) + ")");
  }
  for (const ForeignKey& fk : table.ForeignKeys()) {
    std::string refs;
    // SQL pairs the two column lists of a foreign key by position, so the referenced names are
    // looked up in the order of fk.columns and not in that of the map.
    for (size_t i = 0; i < fk.columns.size(); ++i) {
      if (i > 0) refs += ",";
      auto found = fk.localToForeignColumn.find(fk.columns[i]->Name);
      refs += textfmt::SQLQuotedIdentifier(found == fk.localToForeignColumn.end() ? std::string() : found->second);
    }
    items.push_back("  CONSTRAINT " + textfmt::SQLQuotedIdentifier(fk.constraintName) + " FOREIGN KEY (" +
                    QuotedList(fk.columns) + ") REFERENCES " + textfmt::SQLQuotedIdentifier(fk.foreignTable) + " (" +
                    refs + ") ON DELETE CASCADE ON UPDATE CASCADE");
  }
  // Any type other than BASE TABLE, views included, is written as a temporary table with the
  // MEMORY engine.
  std::string out = base ? "CREATE TABLE " : "CREATE TEMPORARY TABLE ";
  out += textfmt::SQLQuotedIdentifier(table.Name()) + " (\n";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",\n";
    out += items[i];
  }
  out += "\n)";
  out += base ? " ENGINE=DravoDB" : " ENGINE=MEMORY";
  out += " DEFAULT CHARSET=" + std::string(c.CharsetName()) + " COLLATE=" + std::string(c.Name());
  if (!table.Comments().empty()) out += " COMMENT=" + textfmt::SQLStringLiteral(table.Comments());
  return out;
}

std::string GenerateCreateDatabase(std::string_view database, std::string_view modifier) {
  std::string out = "CREATE DATABASE ";
  // The modifier goes into a conditional comment, which MySQL executes and other parsers skip. An
  // empty modifier adds nothing.
  if (!modifier.empty()) out += "/*!32312 " + std::string(modifier) + "*/ ";
  out += textfmt::SQLQuotedIdentifier(database);
  out += " /*!40100 DEFAULT CHARACTER SET utf8 */";
  return out;
}

}  // namespace dravo::catalog
