// The generated tables of INFORMATION_SCHEMA and mysql. Each read walks its source
// lazily on the reader's thread: rows are made from the catalog as it is when the
// reader asks for them, one table's rows at a time, so no table is held whole and no
// task or queue outlives a read.

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>

#include "collation/collation.h"
#include "evaluator/catalog/build.h"
#include "evaluator/catalog/builder.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/variable/container.h"

namespace dravo::catalog::internal {
namespace {

constexpr std::string_view kInformationSchemaDatabase = "information_schema";
constexpr std::string_view kSystemView = "SYSTEM VIEW";

using Decls = std::vector<DynamicColumnDeclaration>;
using NamedValues = std::vector<values::NamedSQLValue>;

// Declarations of columns that are all strings.
Decls Strings(std::initializer_list<std::string_view> names) {
  Decls decls;
  for (std::string_view n : names) decls.push_back({std::string(n), types::EvalString});
  return decls;
}

Row NewInfoRow(std::string_view alias, NamedValues values) {
  return evaluator::NewNamedRow(kInformationSchemaDatabase, alias, std::move(values));
}

// One read's walk over a source: `fill` appends the rows of the next unit (a database,
// a table, a character set ...) and returns false when there is none left.
using UnitFiller = std::function<bool(std::vector<Row>&)>;

RowIterPtr UnitRows(UnitFiller fill) {
  struct State {
    UnitFiller fill;
    std::vector<Row> pending;
    size_t next = 0;
  };
  auto state = std::make_shared<State>();
  state->fill = std::move(fill);
  return evaluator::NewGeneratorRowIter([state](Row* row) {
    while (state->next >= state->pending.size()) {
      state->pending.clear();
      state->next = 0;
      if (!state->fill(state->pending)) return false;
    }
    *row = std::move(state->pending[state->next++]);
    return true;
  });
}

// The catalog a read walks, or nullptr when it is gone (the read then gives no rows).
std::shared_ptr<SQLCatalog> CatalogOf(const BuilderPtr& b) { return b->catalog.lock(); }

// Rows per database of the catalog, in catalog order.
using DatabaseRows = std::function<void(const SQLCatalog&, const Database&, std::vector<Row>&)>;
RowIterPtr WalkDatabases(const BuilderPtr& b, DatabaseRows rows) {
  std::shared_ptr<SQLCatalog> cat = CatalogOf(b);
  if (cat == nullptr) return evaluator::NewEmptyRowIter("");
  size_t db_index = 0;
  return UnitRows([cat, db_index, rows](std::vector<Row>& out) mutable {
    const auto& dbs = cat->Databases(*Context::Background());
    if (db_index >= dbs.size()) return false;
    rows(*cat, *dbs[db_index++], out);
    return true;
  });
}

// Rows per table of every database, databases in catalog order, tables in list order.
using TableRows =
    std::function<void(const SQLCatalog&, const Database&, const Table&, std::vector<Row>&)>;
RowIterPtr WalkTables(const BuilderPtr& b, TableRows rows) {
  std::shared_ptr<SQLCatalog> cat = CatalogOf(b);
  if (cat == nullptr) return evaluator::NewEmptyRowIter("");
  size_t db_index = 0;
  size_t table_index = 0;
  return UnitRows([cat, db_index, table_index, rows](std::vector<Row>& out) mutable {
    const Context& ctx = *Context::Background();
    const auto& dbs = cat->Databases(ctx);
    while (db_index < dbs.size()) {
      const auto& tables = dbs[db_index]->Tables(ctx);
      if (table_index < tables.size()) {
        rows(*cat, *dbs[db_index], *tables[table_index++], out);
        return true;
      }
      ++db_index;
      table_index = 0;
    }
    return false;
  });
}

// Rows per entry of a fixed list.
template <typename T, typename MakeRow>
RowIterPtr WalkList(std::span<const T> list, MakeRow make) {
  size_t index = 0;
  return UnitRows([list, index, make](std::vector<Row>& out) mutable {
    if (index >= list.size()) return false;
    out.push_back(make(list[index++]));
    return true;
  });
}

Status AddGenerated(Database& d, std::string name, const Decls& decls, RowGenerator generator) {
  auto t = NewDynamicTable(name, std::string(kSystemView), std::move(generator));
  t->AddColumns(name, decls);
  return d.AddTable(std::move(t));
}

// A table that always reads empty holds nothing of its connection, so one table of each
// name serves every catalog. The names and declarations are this file's constants.
Status AddEmpty(Database& d, std::string name, const Decls& decls) {
  static std::mutex mu;
  static auto* tables = new std::map<std::string, TablePtr, std::less<>>();  // never destroyed
  TablePtr t;
  {
    std::lock_guard lock(mu);
    TablePtr& shared = (*tables)[name];
    if (shared == nullptr) {
      auto made = NewDynamicTable(name, std::string(kSystemView), [](std::string_view alias) {
        return evaluator::NewEmptyRowIter(alias);
      });
      made->AddColumns(name, decls);
      shared = std::move(made);
    }
    t = shared;
  }
  return d.AddTable(std::move(t));
}

// ---- SCHEMATA, TABLES, COLUMNS ----

Status AddSchemataTable(const BuilderPtr& b, Database& d) {
  return AddGenerated(
      d, "SCHEMATA",
      Strings({"CATALOG_NAME", "SCHEMA_NAME", "DEFAULT_CHARACTER_SET_NAME",
               "DEFAULT_COLLATION_NAME", "SQL_PATH"}),
      [b](std::string_view alias) {
        const ValueCreators v = GetValueCreators(*b->variables);
        std::string a(alias);
        return WalkDatabases(
            b, [v, a](const SQLCatalog& cat, const Database& db, std::vector<Row>& out) {
              out.push_back(NewInfoRow(
                  a, {v.Str("CATALOG_NAME", cat.Name), v.Str("SCHEMA_NAME", db.Name()),
                      v.Str("DEFAULT_CHARACTER_SET_NAME", collation::DefaultCharset().Name()),
                      v.Str("DEFAULT_COLLATION_NAME", collation::Default().Name()),
                      v.Str("SQL_PATH", "")}));
            });
      });
}

Status AddTablesTable(const BuilderPtr& b, Database& d) {
  using types::EvalDatetime;
  using types::EvalString;
  using types::EvalUint64;
  const Decls decls = {
      {"TABLE_CATALOG", EvalString},   {"TABLE_SCHEMA", EvalString},
      {"TABLE_NAME", EvalString},      {"TABLE_TYPE", EvalString},
      {"ENGINE", EvalString},          {"VERSION", EvalUint64},
      {"ROW_FORMAT", EvalString},      {"TABLE_ROWS", EvalUint64},
      {"AVG_ROW_LENGTH", EvalUint64},  {"DATA_LENGTH", EvalUint64},
      {"MAX_DATA_LENGTH", EvalUint64}, {"INDEX_LENGTH", EvalUint64},
      {"DATA_FREE", EvalUint64},       {"AUTO_INCREMENT", EvalUint64},
      {"CREATE_TIME", EvalDatetime},   {"UPDATE_TIME", EvalDatetime},
      {"CHECK_TIME", EvalDatetime},    {"TABLE_COLLATION", EvalString},
      {"CHECKSUM", EvalUint64},        {"CREATE_OPTIONS", EvalString},
      {"TABLE_COMMENT", EvalString},
  };
  return AddGenerated(d, "TABLES", decls, [b](std::string_view alias) {
    const ValueCreators v = GetValueCreators(*b->variables);
    std::string a(alias);
    return WalkTables(b, [v, a](const SQLCatalog& cat, const Database& db, const Table& t,
                                std::vector<Row>& out) {
      // VERSION and AUTO_INCREMENT are declared unsigned integers, and drivers read
      // them as numbers: the tables have neither, so both are NULL, not a text.
      out.push_back(NewInfoRow(a, {v.Str("TABLE_CATALOG", cat.Name),
                                   v.Str("TABLE_SCHEMA", db.Name()),
                                   v.Str("TABLE_NAME", t.Name()),
                                   v.Str("TABLE_TYPE", t.Type()),
                                   v.Str("ENGINE", ""),
                                   v.Null("VERSION"),
                                   v.Str("ROW_FORMAT", ""),
                                   v.Null("TABLE_ROWS"),
                                   v.Null("AVG_ROW_LENGTH"),
                                   v.Null("DATA_LENGTH"),
                                   v.Null("MAX_DATA_LENGTH"),
                                   v.Null("INDEX_LENGTH"),
                                   v.Null("DATA_FREE"),
                                   v.Null("AUTO_INCREMENT"),
                                   v.Null("CREATE_TIME"),
                                   v.Null("UPDATE_TIME"),
                                   v.Null("CHECK_TIME"),
                                   v.Str("TABLE_COLLATION", t.Collation().Name()),
                                   v.Null("CHECKSUM"),
                                   v.Null("CREATE_OPTIONS"),
                                   v.Str("TABLE_COMMENT", t.Comments())}));
    });
  });
}

// The sizes MySQL reports for a column of the type (what JDBC's COLUMN_SIZE and
// DECIMAL_DIGITS are made of): characters and bytes of a text, digits and scale of a
// number, fractional digits of a datetime; absent where the type has none.
struct ColumnSizes {
  std::optional<uint64_t> chars, octets, precision, scale, datetime_precision;
};
ColumnSizes SizesOf(types::EvalType t, uint64_t max_varchar_length, uint8_t bytes_per_char) {
  ColumnSizes z;
  switch (t) {
    case types::EvalString:
    case types::EvalObjectID:
      z.chars = t == types::EvalObjectID ? 24 : (max_varchar_length == 0 ? 65535 : max_varchar_length);
      z.octets = *z.chars * bytes_per_char;
      break;
    case types::EvalDouble:
    case types::EvalArrNumeric:
      z.precision = 22;
      break;
    case types::EvalInt64:
      z.precision = 19;
      z.scale = 0;
      break;
    case types::EvalUint64:
      z.precision = 20;
      z.scale = 0;
      break;
    case types::EvalBoolean:
      z.precision = 3;
      z.scale = 0;
      break;
    case types::EvalDecimal128:
      z.precision = 65;
      z.scale = 20;
      break;
    case types::EvalDatetime:
      z.datetime_precision = 0;
      break;
    case types::EvalTimestamp:
      z.datetime_precision = 6;
      break;
    default:
      break;
  }
  return z;
}

Status AddColumnsTable(const BuilderPtr& b, Database& d) {
  using types::EvalInt64;
  using types::EvalString;
  using types::EvalUint64;
  const Decls decls = {
      {"TABLE_CATALOG", EvalString},
      {"TABLE_SCHEMA", EvalString},
      {"TABLE_NAME", EvalString},
      {"COLUMN_NAME", EvalString},
      {"ORDINAL_POSITION", EvalInt64},
      {"COLUMN_DEFAULT", EvalString},
      {"IS_NULLABLE", EvalString},
      {"DATA_TYPE", EvalString},
      {"CHARACTER_MAXIMUM_LENGTH", EvalUint64},
      {"CHARACTER_OCTET_LENGTH", EvalUint64},
      {"NUMERIC_PRECISION", EvalUint64},
      {"NUMERIC_SCALE", EvalUint64},
      {"DATETIME_PRECISION", EvalUint64},
      {"CHARACTER_SET_NAME", EvalString},
      {"COLLATION_NAME", EvalString},
      {"COLUMN_TYPE", EvalString},
      {"COLUMN_KEY", EvalString},
      {"EXTRA", EvalString},
      {"PRIVILEGES", EvalString},
      {"COLUMN_COMMENT", EvalString},
      {"GENERATION_EXPRESSION", EvalString},
  };
  return AddGenerated(d, "COLUMNS", decls, [b](std::string_view alias) {
    const ValueCreators v = GetValueCreators(*b->variables);
    std::string a(alias);
    std::shared_ptr<variable::Container> vars = b->variables;
    return WalkTables(b, [v, a, vars](const SQLCatalog& cat, const Database& db, const Table& t,
                                      std::vector<Row>& out) {
      int64_t position = 1;
      uint8_t bytes_per_char = 1;
      if (Result<const collation::Charset*> cs = collation::GetCharset(t.Collation().CharsetName());
          cs.ok()) {
        bytes_per_char = std::max<uint8_t>(1, (*cs)->MaxLen());
      }
      for (const ColumnPtr& c : t.Columns()) {
        const types::EvalType eval_type =
            c->ColumnType ? c->ColumnType->EvalType : types::EvalPolymorphic;
        const uint64_t max_varchar = vars->GetUint64("dravodb_max_varchar_length");
        const std::string type_text = TranslateColumnType(eval_type, max_varchar);
        const ColumnSizes z = SizesOf(eval_type, max_varchar, bytes_per_char);
        const std::string data_type = type_text.substr(0, type_text.find('('));
        out.push_back(NewInfoRow(a, {v.Str("TABLE_CATALOG", cat.Name),
                                     v.Str("TABLE_SCHEMA", db.Name()),
                                     v.Str("TABLE_NAME", t.Name()),
                                     v.Str("COLUMN_NAME", c->Name),
                                     v.Int("ORDINAL_POSITION", position++),
                                     v.Null("COLUMN_DEFAULT"),
                                     v.Str("IS_NULLABLE", c->Nullable ? "YES" : "NO"),
                                     v.Str("DATA_TYPE", data_type),
                                     v.Uint("CHARACTER_MAXIMUM_LENGTH", z.chars),
                                     v.Uint("CHARACTER_OCTET_LENGTH", z.octets),
                                     v.Uint("NUMERIC_PRECISION", z.precision),
                                     v.Uint("NUMERIC_SCALE", z.scale),
                                     v.Uint("DATETIME_PRECISION", z.datetime_precision),
                                     v.Str("CHARACTER_SET_NAME", t.Collation().CharsetName()),
                                     v.Str("COLLATION_NAME", t.Collation().Name()),
                                     v.Str("COLUMN_TYPE", type_text),
                                     v.Str("COLUMN_KEY", GetIndexKey(*c, t)),
                                     v.Str("EXTRA", ""),
                                     v.Str("PRIVILEGES", "select"),
                                     v.Str("COLUMN_COMMENT", c->Comments),
                                     v.Str("GENERATION_EXPRESSION", "")}));
      }
    });
  });
}

// ---- Character sets, collations, variables ----

Status AddCharsetTable(const BuilderPtr& b, Database& d) {
  Decls decls = Strings({"CHARACTER_SET_NAME", "DEFAULT_COLLATE_NAME", "DESCRIPTION"});
  decls.push_back({"MAXLEN", types::EvalInt64});
  return AddGenerated(d, "CHARACTER_SETS", decls, [b](std::string_view alias) {
    const ValueCreators v = GetValueCreators(*b->variables);
    std::string a(alias);
    return WalkList(collation::Charsets(), [v, a](const collation::Charset* cs) {
      return NewInfoRow(a,
                        {v.Str("CHARACTER_SET_NAME", cs->Name()),
                         v.Str("DEFAULT_COLLATE_NAME", cs->DefaultCollationName()),
                         v.Str("DESCRIPTION", cs->Description()), v.Int("MAXLEN", cs->MaxLen())});
    });
  });
}

Status AddCollationTable(const BuilderPtr& b, Database& d) {
  const Decls decls = {{"COLLATION_NAME", types::EvalString},
                       {"CHARACTER_SET_NAME", types::EvalString},
                       {"ID", types::EvalInt64},
                       {"IS_DEFAULT", types::EvalString},
                       {"IS_COMPILED", types::EvalString},
                       {"SORTLEN", types::EvalInt64}};
  return AddGenerated(d, "COLLATIONS", decls, [b](std::string_view alias) {
    const ValueCreators v = GetValueCreators(*b->variables);
    std::string a(alias);
    return WalkList(collation::Collations(), [v, a](const collation::Collation* c) {
      return NewInfoRow(
          a, {v.Str("COLLATION_NAME", c->Name()), v.Str("CHARACTER_SET_NAME", c->CharsetName()),
              v.Int("ID", c->ID()), v.Str("IS_DEFAULT", c->Default() ? "Yes" : "No"),
              v.Str("IS_COMPILED", "Yes"), v.Int("SORTLEN", c->SortLen())});
    });
  });
}

Status AddCollationCharacterSetApplicabilityTable(const BuilderPtr& b, Database& d) {
  return AddGenerated(
      d, "COLLATION_CHARACTER_SET_APPLICABILITY", Strings({"COLLATION_NAME", "CHARACTER_SET_NAME"}),
      [b](std::string_view alias) {
        const ValueCreators v = GetValueCreators(*b->variables);
        std::string a(alias);
        return WalkList(collation::Collations(), [v, a](const collation::Collation* c) {
          return NewInfoRow(a, {v.Str("COLLATION_NAME", c->Name()),
                                v.Str("CHARACTER_SET_NAME", c->CharsetName())});
        });
      });
}

Status AddVariableTable(const BuilderPtr& b, Database& d, std::string name, variable::Scope scope,
                        variable::Kind kind) {
  return AddGenerated(
      d, std::move(name), Strings({"VARIABLE_NAME", "VARIABLE_VALUE"}),
      [b, scope, kind](std::string_view alias) {
        const ValueCreators v = GetValueCreators(*b->variables);
        std::string a(alias);
        // One listing per read: a snapshot of the values when the read starts.
        auto listing = std::make_shared<NamedValues>(b->variables->List(scope, kind));
        return WalkList(
            std::span<const values::NamedSQLValue>(*listing),
            [v, a, listing](const values::NamedSQLValue& e) {
              return NewInfoRow(a, {v.Str("VARIABLE_NAME", e.Name), {"VARIABLE_VALUE", e.Value}});
            });
      });
}

Status AddVariableTables(const BuilderPtr& b, Database& d) {
  DRAVO_RETURN_IF_ERROR(
      AddVariableTable(b, d, "GLOBAL_VARIABLES", variable::GlobalScope, variable::SystemKind));
  DRAVO_RETURN_IF_ERROR(
      AddVariableTable(b, d, "GLOBAL_STATUS", variable::GlobalScope, variable::StatusKind));
  DRAVO_RETURN_IF_ERROR(
      AddVariableTable(b, d, "SESSION_VARIABLES", variable::SessionScope, variable::SystemKind));
  return AddVariableTable(b, d, "SESSION_STATUS", variable::SessionScope, variable::StatusKind);
}

// ---- Key and constraint tables ----

enum class KeyTable { kKeyColumnUsage, kReferentialConstraints, kStatistics, kTableConstraints };

constexpr std::string_view kPKConstraintName = "PRIMARY";
constexpr std::string_view kPKConstraintType = "PRIMARY KEY";
constexpr std::string_view kUniqueKeyConstraint = "UNIQUE";
constexpr std::string_view kDefaultIndexType = "BTREE";

// The names a key row reports besides its own values.
struct KeyPosition {
  std::string_view catalog;
  std::string_view database;
  std::string_view table;
};

// One row of a key column. `constraint` names the key, `index_name` is what STATISTICS
// reports as INDEX_NAME, `position` the column's place in the key; a foreign key gives
// its key and referenced column.
struct KeyColumn {
  std::string_view constraint;
  std::string_view index_name;
  std::string_view column;
  int64_t position;
  const ForeignKey* fk = nullptr;
  std::string_view referenced_column;
};

Row KeyUsageRow(const ValueCreators& v, std::string_view alias, const KeyPosition& k,
                const KeyColumn& c) {
  const bool fk = c.fk != nullptr;
  return NewInfoRow(
      alias,
      {v.Str("CONSTRAINT_CATALOG", k.catalog), v.Str("CONSTRAINT_SCHEMA", k.database),
       v.Str("CONSTRAINT_NAME", c.constraint), v.Str("TABLE_CATALOG", k.catalog),
       v.Str("TABLE_SCHEMA", k.database), v.Str("TABLE_NAME", k.table),
       v.Str("COLUMN_NAME", c.column), v.Int("ORDINAL_POSITION", c.position),
       fk ? v.Int("POSITION_IN_UNIQUE_CONSTRAINT", c.position)
          : v.Null("POSITION_IN_UNIQUE_CONSTRAINT"),
       fk ? v.Str("REFERENCED_TABLE_SCHEMA", c.fk->foreignDatabase)
          : v.Null("REFERENCED_TABLE_SCHEMA"),
       fk ? v.Str("REFERENCED_TABLE_NAME", c.fk->foreignTable) : v.Null("REFERENCED_TABLE_NAME"),
       fk ? v.Str("REFERENCED_COLUMN_NAME", c.referenced_column)
          : v.Null("REFERENCED_COLUMN_NAME")});
}

Row StatisticsRow(const ValueCreators& v, std::string_view alias, const KeyPosition& k,
                  const KeyColumn& c) {
  return NewInfoRow(
      alias,
      {v.Str("TABLE_CATALOG", k.catalog), v.Str("TABLE_SCHEMA", k.database),
       v.Str("TABLE_NAME", k.table), v.Int("NON_UNIQUE", c.fk != nullptr ? 1 : 0),
       v.Str("INDEX_SCHEMA", k.database), v.Str("INDEX_NAME", c.index_name),
       v.Int("SEQ_IN_INDEX", c.position), v.Str("COLUMN_NAME", c.column), v.Str("COLLATION", "A"),
       v.Int("CARDINALITY", 0), v.Null("SUB_PART"), v.Null("PACKED"), v.Str("NULLABLE", "YES"),
       v.Str("INDEX_TYPE", kDefaultIndexType), v.Str("COMMENT", ""), v.Str("INDEX_COMMENT", "")});
}

Row TableConstraintRow(const ValueCreators& v, std::string_view alias, const KeyPosition& k,
                       std::string_view constraint, std::string_view type) {
  return NewInfoRow(alias,
                    {v.Str("CONSTRAINT_CATALOG", k.catalog), v.Str("CONSTRAINT_SCHEMA", k.database),
                     v.Str("CONSTRAINT_NAME", constraint), v.Str("TABLE_SCHEMA", k.database),
                     v.Str("TABLE_NAME", k.table), v.Str("CONSTRAINT_TYPE", type)});
}

Row ReferentialConstraintRow(const ValueCreators& v, std::string_view alias, const KeyPosition& k,
                             const ForeignKey& fk) {
  return NewInfoRow(
      alias,
      {v.Str("CONSTRAINT_CATALOG", k.catalog), v.Str("CONSTRAINT_SCHEMA", k.database),
       v.Str("CONSTRAINT_NAME", fk.constraintName), v.Str("UNIQUE_CONSTRAINT_CATALOG", k.catalog),
       v.Str("UNIQUE_CONSTRAINT_SCHEMA", k.database),
       v.Str("UNIQUE_CONSTRAINT_NAME", kPKConstraintName), v.Str("MATCH_OPTION", "NONE"),
       v.Str("UPDATE_RULE", "CASCADE"), v.Str("DELETE_RULE", "CASCADE"),
       v.Str("TABLE_NAME", k.table), v.Str("REFERENCED_TABLE_NAME", fk.foreignTable)});
}

// The row of one key column in a table that lists every column of a key.
Row ColumnRow(KeyTable which, const ValueCreators& v, std::string_view alias, const KeyPosition& k,
              const KeyColumn& c) {
  return which == KeyTable::kStatistics ? StatisticsRow(v, alias, k, c)
                                        : KeyUsageRow(v, alias, k, c);
}

// The rows of one table: its primary key, then its unique indexes, then its foreign
// keys.
void KeyRows(KeyTable which, const ValueCreators& v, std::string_view alias, const SQLCatalog& cat,
             const Database& db, const Table& t, std::vector<Row>& out) {
  const KeyPosition k{cat.Name, db.Name(), t.Name()};
  const bool per_column = which == KeyTable::kStatistics || which == KeyTable::kKeyColumnUsage;

  const Columns& pks = t.PrimaryKeys();
  if (which == KeyTable::kTableConstraints && !pks.empty()) {
    out.push_back(TableConstraintRow(v, alias, k, kPKConstraintName, kPKConstraintType));
  } else if (per_column) {
    int64_t p = 1;
    for (const ColumnPtr& c : pks) {
      out.push_back(ColumnRow(which, v, alias, k,
                              {kPKConstraintName, kPKConstraintName, c->Name, p++, nullptr, {}}));
    }
  }

  const DravoTable* dt = t.as<DravoTable>();
  if (dt == nullptr) return;

  int n = 0;
  for (const Index& index : dt->Indexes()) {
    if (!index.unique) continue;
    ++n;
    const std::string name =
        std::string(db.Name()) + "_" + t.Name() + "_" + std::to_string(n) + "_UNIQUE";
    if (which == KeyTable::kTableConstraints) {
      out.push_back(TableConstraintRow(v, alias, k, name, kUniqueKeyConstraint));
    } else if (per_column) {
      int64_t p = 1;
      for (const ColumnPtr& c : index.columns) {
        // STATISTICS names a unique index's rows after their own columns.
        out.push_back(ColumnRow(which, v, alias, k, {name, c->Name, c->Name, p++, nullptr, {}}));
      }
    }
  }

  for (const ForeignKey& fk : dt->ForeignKeys()) {
    if (fk.columns.empty()) continue;
    if (which == KeyTable::kTableConstraints) {
      out.push_back(TableConstraintRow(v, alias, k, fk.constraintName, "FOREIGN KEY"));
      continue;
    }
    if (which == KeyTable::kReferentialConstraints) {
      out.push_back(ReferentialConstraintRow(v, alias, k, fk));
      continue;
    }
    int64_t p = 1;
    for (const ColumnPtr& c : fk.columns) {
      auto ref = fk.localToForeignColumn.find(c->Name);
      const std::string_view referenced =
          ref == fk.localToForeignColumn.end() ? std::string_view() : ref->second;
      out.push_back(
          ColumnRow(which, v, alias, k,
                    {fk.constraintName, fk.constraintName, c->Name, p++, &fk, referenced}));
    }
  }
}

Status AddKeyTable(const BuilderPtr& b, Database& d, std::string name, KeyTable which,
                   const Decls& decls) {
  return AddGenerated(d, std::move(name), decls, [b, which](std::string_view alias) {
    const ValueCreators v = GetValueCreators(*b->variables);
    std::string a(alias);
    return WalkTables(
        b, [v, a, which](const SQLCatalog& cat, const Database& db, const Table& t,
                         std::vector<Row>& out) { KeyRows(which, v, a, cat, db, t, out); });
  });
}

Status AddKeyColumnUsageTable(const BuilderPtr& b, Database& d) {
  Decls decls = Strings({"CONSTRAINT_CATALOG", "CONSTRAINT_SCHEMA", "CONSTRAINT_NAME",
                         "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"});
  decls.push_back({"ORDINAL_POSITION", types::EvalInt64});
  decls.push_back({"POSITION_IN_UNIQUE_CONSTRAINT", types::EvalInt64});
  for (std::string_view n :
       {"REFERENCED_TABLE_SCHEMA", "REFERENCED_TABLE_NAME", "REFERENCED_COLUMN_NAME"}) {
    decls.push_back({std::string(n), types::EvalString});
  }
  return AddKeyTable(b, d, "KEY_COLUMN_USAGE", KeyTable::kKeyColumnUsage, decls);
}

Status AddReferentialConstraintsTable(const BuilderPtr& b, Database& d) {
  return AddKeyTable(b, d, "REFERENTIAL_CONSTRAINTS", KeyTable::kReferentialConstraints,
                     Strings({"CONSTRAINT_CATALOG", "CONSTRAINT_SCHEMA", "CONSTRAINT_NAME",
                              "UNIQUE_CONSTRAINT_CATALOG", "UNIQUE_CONSTRAINT_SCHEMA",
                              "UNIQUE_CONSTRAINT_NAME", "MATCH_OPTION", "UPDATE_RULE",
                              "DELETE_RULE", "TABLE_NAME", "REFERENCED_TABLE_NAME"}));
}

Status AddStatisticsTable(const BuilderPtr& b, Database& d) {
  Decls decls = Strings({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"});
  decls.push_back({"NON_UNIQUE", types::EvalBoolean});
  decls.push_back({"INDEX_SCHEMA", types::EvalString});
  decls.push_back({"INDEX_NAME", types::EvalString});
  decls.push_back({"SEQ_IN_INDEX", types::EvalInt64});
  for (const DynamicColumnDeclaration& rest :
       Strings({"COLUMN_NAME", "COLLATION", "CARDINALITY", "SUB_PART", "PACKED", "NULLABLE",
                "INDEX_TYPE", "COMMENT", "INDEX_COMMENT"})) {
    decls.push_back(rest);
  }
  return AddKeyTable(b, d, "STATISTICS", KeyTable::kStatistics, decls);
}

Status AddTableConstraintsTable(const BuilderPtr& b, Database& d) {
  return AddKeyTable(b, d, "TABLE_CONSTRAINTS", KeyTable::kTableConstraints,
                     Strings({"CONSTRAINT_CATALOG", "CONSTRAINT_SCHEMA", "CONSTRAINT_NAME",
                              "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_TYPE"}));
}

// ---- The tables that always read empty ----

const Decls& ColumnPrivilegesDecls() {
  static const Decls d = Strings({"GRANTEE", "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                  "COLUMN_NAME", "PRIVILEGE_TYPE", "IS_GRANTABLE"});
  return d;
}

}  // namespace

Status BuildInformationSchemaDatabase(const BuilderPtr& b, SQLCatalog& catalog) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<SQLDatabase> db,
                         catalog.AddDatabase("INFORMATION_SCHEMA"));
  Database& d = *db;
  DRAVO_RETURN_IF_ERROR(AddCharsetTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddCollationTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddCollationCharacterSetApplicabilityTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddColumnsTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "COLUMN_PRIVILEGES", ColumnPrivilegesDecls()));
  DRAVO_RETURN_IF_ERROR(AddEmpty(
      d, "ENGINES", Strings({"ENGINE", "SUPPORT", "COMMENT", "TRANSACTIONS", "XA", "SAVEPOINTS"})));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "EVENTS",
                                 Strings({"EVENT_CATALOG",
                                          "EVENT_SCHEMA",
                                          "EVENT_NAME",
                                          "DEFINER",
                                          "TIME_ZONE",
                                          "EVENT_BODY",
                                          "EVENT_DEFINITION",
                                          "EVENT_TYPE",
                                          "EXECUTE_AT",
                                          "INTERVAL_VALUE",
                                          "INTERVAL_FIELD",
                                          "SQL_MODE",
                                          "STARTS",
                                          "ENDS",
                                          "STATUS",
                                          "ON_COMPLETION",
                                          "CREATED",
                                          "LAST_ALTERED",
                                          "LAST_EXECUTED",
                                          "EVENT_COMMENT",
                                          "ORIGINATOR",
                                          "CHARACTER_SET_CLIENT",
                                          "COLLATION_CONNECTION",
                                          "DATABASE_COLLATION"})));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "FILES",
                                 Strings({"FILE_ID",
                                          "FILE_NAME",
                                          "FILE_TYPE",
                                          "TABLESPACE_NAME",
                                          "TABLE_CATALOG",
                                          "TABLE_SCHEMA",
                                          "TABLE_NAME",
                                          "LOGFILE_GROUP_NAME",
                                          "LOGFILE_GROUP_NUMBER",
                                          "ENGINE",
                                          "FULLTEXT_KEYS",
                                          "DELETED_ROWS",
                                          "UPDATE_COUNT",
                                          "FREE_EXTENTS",
                                          "TOTAL_EXTENTS",
                                          "EXTENT_SIZE",
                                          "INITIAL_SIZE",
                                          "MAXIMUM_SIZE",
                                          "AUTOEXTEND_SIZE",
                                          "CREATION_TIME",
                                          "LAST_UPDATE_TIME",
                                          "LAST_ACCESS_TIME",
                                          "RECOVER_TIME",
                                          "TRANSACTION_COUNTER",
                                          "VERSION",
                                          "ROW_FORMAT",
                                          "TABLE_ROWS",
                                          "AVG_ROW_LENGTH",
                                          "DATA_LENGTH",
                                          "MAX_DATA_LENGTH",
                                          "INDEX_LENGTH",
                                          "DATA_FREE",
                                          "CREATE_TIME",
                                          "UPDATE_TIME",
                                          "CHECK_TIME",
                                          "CHECKSUM",
                                          "STATUS",
                                          "EXTRA"})));
  DRAVO_RETURN_IF_ERROR(AddKeyColumnUsageTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "ndb_transid_mysql_connection_map",
                                 Strings({"mysql_connection_id", "node_id", "ndb_transid"})));
  DRAVO_RETURN_IF_ERROR(AddEmpty(
      d, "PARAMETERS",
      Strings({"SPECIFIC_CATALOG", "SPECIFIC_SCHEMA", "SPECIFIC_NAME", "ORDINAL_POSITION",
               "PARAMETER_MODE", "PARAMETER_NAME", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH",
               "CHARACTER_OCTET_LENGTH", "NUMERIC_PRECISION", "NUMERIC_SCALE", "DATETIME_PRECISION",
               "CHARACTER_SET_NAME", "COLLATION_NAME", "DTD_IDENTIFIER", "ROUTINE_TYPE"})));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "PARTITIONS",
                                 Strings({"TABLE_CATALOG",
                                          "TABLE_SCHEMA",
                                          "TABLE_NAME",
                                          "PARTITION_NAME",
                                          "SUBPARTITION_NAME",
                                          "PARTITION_ORDINAL_POSITION",
                                          "SUBPARTITION_ORDINAL_POSITION",
                                          "PARTITION_METHOD",
                                          "SUBPARTITION_METHOD",
                                          "PARTITION_EXPRESSION",
                                          "SUBPARTITION_EXPRESSION",
                                          "PARTITION_DESCRIPTION",
                                          "TABLE_ROWS",
                                          "AVG_ROW_LENGTH",
                                          "DATA_LENGTH",
                                          "MAX_DATA_LENGTH",
                                          "INDEX_LENGTH",
                                          "DATA_FREE",
                                          "CREATE_TIME",
                                          "UPDATE_TIME",
                                          "CHECK_TIME",
                                          "CHECKSUM",
                                          "PARTITION_COMMENT",
                                          "NODEGROUP",
                                          "TABLESPACE_NAME"})));
  DRAVO_RETURN_IF_ERROR(
      AddEmpty(d, "PLUGINS",
               Strings({"PLUGIN_NAME", "PLUGIN_VERSION", "PLUGIN_STATUS", "PLUGIN_TYPE",
                        "PLUGIN_TYPE_VERSION", "PLUGIN_LIBRARY", "PLUGIN_LIBRARY_VERSION",
                        "PLUGIN_AUTHOR", "PLUGIN_DESCRIPTION", "PLUGIN_LICENSE", "LOAD_OPTION"})));
  DRAVO_RETURN_IF_ERROR(AddEmpty(
      d, "PROFILING",
      Strings({"QUERY_ID", "SEQ", "STATE", "DURATION", "CPU_USER", "CPU_SYSTEM",
               "CONTEXT_VOLUNTARY", "CONTEXT_INVOLUNTARY", "BLOCK_OPS_IN", "BLOCK_OPS_OUT",
               "MESSAGES_SENT", "MESSAGES_RECEIVED", "PAGE_FAULTS_MAJOR", "PAGE_FAULTS_MINOR",
               "SWAPS", "SOURCE_FUNCTION", "SOURCE_FILE", "SOURCE_LINE"})));
  DRAVO_RETURN_IF_ERROR(AddReferentialConstraintsTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "ROUTINES",
                                 Strings({"SPECIFIC_NAME",
                                          "ROUTINE_CATALOG",
                                          "ROUTINE_SCHEMA",
                                          "ROUTINE_NAME",
                                          "ROUTINE_TYPE",
                                          "DATA_TYPE",
                                          "CHARACTER_MAXIMUM_LENGTH",
                                          "CHARACTER_OCTET_LENGTH",
                                          "NUMERIC_PRECISION",
                                          "NUMERIC_SCALE",
                                          "DATETIME_PRECISION",
                                          "CHARACTER_SET_NAME",
                                          "COLLATION_NAME",
                                          "DTD_IDENTIFIER",
                                          "ROUTINE_BODY",
                                          "ROUTINE_DEFINITION",
                                          "EXTERNAL_NAME",
                                          "EXTERNAL_LANGUAGE",
                                          "PARAMETER_STYLE",
                                          "IS_DETERMINISTIC",
                                          "SQL_DATA_ACCESS",
                                          "SQL_PATH",
                                          "SECURITY_TYPE",
                                          "CREATED",
                                          "LAST_ALTERED",
                                          "SQL_MODE",
                                          "ROUTINE_COMMENT",
                                          "DEFINER",
                                          "CHARACTER_SET_CLIENT",
                                          "COLLATION_CONNECTION",
                                          "DATABASE_COLLATION"})));
  DRAVO_RETURN_IF_ERROR(AddSchemataTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddEmpty(
      d, "SCHEMA_PRIVILEGES",
      Strings({"GRANTEE", "TABLE_CATALOG", "TABLE_SCHEMA", "PRIVILEGE_TYPE", "IS_GRANTABLE"})));
  DRAVO_RETURN_IF_ERROR(AddStatisticsTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddTablesTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddEmpty(
      d, "TABLESPACES",
      Strings({"TABLESPACE_NAME", "ENGINE", "TABLESPACE_TYPE", "LOGFILE_GROUP_NAME", "EXTENT_SIZE",
               "AUTOEXTEND_SIZE", "MAXIMUM_SIZE", "NODEGROUP_ID", "TABLESPACE_COMMENT"})));
  DRAVO_RETURN_IF_ERROR(AddTableConstraintsTable(b, d));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "TABLE_PRIVILEGES",
                                 Strings({"GRANTEE", "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                          "PRIVILEGE_TYPE", "IS_GRANTABLE"})));
  DRAVO_RETURN_IF_ERROR(AddEmpty(d, "TRIGGERS",
                                 Strings({"TRIGGER_CATALOG",
                                          "TRIGGER_SCHEMA",
                                          "TRIGGER_NAME",
                                          "EVENT_MANIPULATION",
                                          "EVENT_OBJECT_CATALOG",
                                          "EVENT_OBJECT_SCHEMA",
                                          "EVENT_OBJECT_TABLE",
                                          "ACTION_ORDER",
                                          "ACTION_CONDITION",
                                          "ACTION_STATEMENT",
                                          "ACTION_ORIENTATION",
                                          "ACTION_TIMING",
                                          "ACTION_REFERENCE_OLD_TABLE",
                                          "ACTION_REFERENCE_NEW_TABLE",
                                          "ACTION_REFERENCE_OLD_ROW",
                                          "ACTION_REFERENCE_NEW_ROW",
                                          "CREATED",
                                          "SQL_MODE",
                                          "DEFINER",
                                          "CHARACTER_SET_CLIENT",
                                          "COLLATION_CONNECTION",
                                          "DATABASE_COLLATION"})));
  DRAVO_RETURN_IF_ERROR(
      AddEmpty(d, "USER_PRIVILEGES",
               Strings({"GRANTEE", "TABLE_CATALOG", "PRIVILEGE_TYPE", "IS_GRANTABLE"})));
  DRAVO_RETURN_IF_ERROR(
      AddEmpty(d, "VIEWS",
               Strings({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "VIEW_DEFINITION",
                        "CHECK_OPTION", "IS_UPDATABLE", "DEFINER", "SECURITY_TYPE",
                        "CHARACTER_SET_CLIENT", "COLLATION_CONNECTION"})));
  return AddVariableTables(b, d);
}

Status BuildMySQLDatabase(SQLCatalog& catalog) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<SQLDatabase> db, catalog.AddDatabase("mysql"));
  Decls decls =
      Strings({"db", "name", "type", "specific_name", "language", "sql_data_access",
               "is_deterministic", "security_type", "param_list", "returns", "body", "definer"});
  decls.push_back({"created", types::EvalDatetime});
  decls.push_back({"modified", types::EvalDatetime});
  for (const DynamicColumnDeclaration& rest :
       Strings({"sql_mode", "comment", "character_set_client", "collation_connection",
                "db_collation", "body_utf8"})) {
    decls.push_back(rest);
  }
  return AddEmpty(*db, "proc", decls);
}

}  // namespace dravo::catalog::internal
