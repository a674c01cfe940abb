/*
 * Turns the sampled document schema of one collection into relational tables, along with the
 * aggregation stages that reshape documents to fit them. Map creates the root table and walks the
 * schema recursively through mappingContext: scalars become columns, nested objects add columns
 * with dotted paths to the same table, and arrays get child tables with an $unwind stage. Where a
 * field holds both documents and other values, a projection splits it into separate fields.
 * Contexts are passed by copy but share name maps and counters, so the order in which fields are
 * visited affects the names and tables that result.
 */
#include "schema/mapping/mapping.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "internal/textfmt/quote.h"
#include "schema/mapping/polymorphic.h"
#include "schema/table.h"

namespace dravo::mapping {

namespace {

using primitive::A;
using primitive::Any;
using primitive::D;
using schemadravo::kArray;
using schemadravo::kGeoPoint;
using schemadravo::kObject;
using textfmt::Quote;

using NameMap = std::map<std::string, std::string>;
using NameSet = std::set<std::string>;

// A property with one of its dominant schemas. A conflicting property yields two of these in a
// row, the object schema second.
struct namedSchema {
  std::string name;
  std::shared_ptr<Schema> schema;
};

D One(std::string key, Any value) { return D{primitive::E(std::move(key), std::move(value))}; }
// Builds an operator with two operands: Pair("$eq", x, y) gives {$eq: [x, y]}.
Any Pair(std::string op, Any a, Any b) { return One(std::move(op), A{std::move(a), std::move(b)}); }
Any Cond(Any c, Any t, Any f) { return One("$cond", A{std::move(c), std::move(t), std::move(f)}); }
// The aggregation operator $type needs server 3.4, so its uses stay behind isAtLeastVersion34.
Any TypeOf(const std::string& v) { return One("$type", v); }

// The pointer refers into the map and stays valid while other entries are added, as std::map does
// not move its nodes.
const std::string* Lookup(const NameMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

// One position being mapped. Copies share the name maps and sets of their table (and
// the counters of the run) but take the seen-field list as it stands.
class mappingContext {
 public:
  std::string collectionName;
  std::shared_ptr<log::Logger> logger;
  std::shared_ptr<schema::Database> db;
  std::shared_ptr<schema::Table> table;
  // Dotted document path of this position; empty at the root of the collection.
  std::string path;
  std::string uuidSubtype3Encoding;
  // Set on reaching "_id" and copied into everything below it, so the column for "_id.a" belongs
  // to the primary key as well.
  bool inPrimaryKey = false;
  // Set when a property or the array items have two dominant schemas. Contexts copied afterwards
  // inherit it, and mapArraySchema then unwinds without losing documents that have no array.
  bool hasConflict = false;
  SchemataHeuristic heuristic;
  // Counts arrays lying directly inside arrays: -1 until the first such step, then 0, 1 and so on.
  int64_t nestedArrayDepth = -1;
  std::shared_ptr<int64_t> numCollectionTables;
  // Owned by the caller, who can pass the same counter to several Map calls to share one global
  // limit. It must outlive the run.
  int64_t* numTotalTables = nullptr;
  bool isAtLeastVersion34 = false;
  // Maps a document path to the generated field that replaced it.
  std::shared_ptr<NameMap> dravoNames;
  // Maps a path to a generated field or a path below one, so that deeper paths can be rewritten
  // too.
  std::shared_ptr<NameMap> dravoNamePrefixes;
  std::vector<std::string> seenFields;
  // Paths that already have a column in this table, used to add each one once.
  std::shared_ptr<NameSet> uniqueColumns;
  // Field names taken in this table, real and generated, which getUniqueFieldName has to avoid.
  std::shared_ptr<NameSet> uniqueFields;
  int64_t maxNestedTableDepth = 0;
  int64_t maxNumTablesPerCollection = 0;
  int64_t maxNumGlobalTables = 0;
  bool isCaseSensitive = false;

  mappingContext copy() const { return *this; }

  // Steps down one level. If the current path has a generated prefix, the new path gets one too:
  // with a.b known as a_DOT_b, the subpath c is recorded as a_DOT_b.c. That entry goes into the
  // shared map, so other contexts of the table see it although this method is const.
  mappingContext withSubpath(const std::string& sub) const {
    mappingContext n = copy();
    n.path = path.empty() ? sub : path + "." + sub;
    if (const std::string* prefix = Lookup(*dravoNamePrefixes, path)) {
      (*dravoNamePrefixes)[n.path] = *prefix + "." + sub;
    }
    if (n.path == "_id") n.inPrimaryKey = true;
    return n;
  }
  mappingContext scalarContext(const std::string& name) const { return withSubpath(name); }
  mappingContext objectContext(const std::string& name) const { return withSubpath(name); }
  mappingContext nestedArrayContext() const {
    mappingContext n = copy();
    ++n.nestedArrayDepth;
    return n;
  }

  // The field that stands for a path: its generated name, else its generated prefix,
  // else the path itself.
  std::string fieldOf(const std::string& p) const {
    if (const std::string* n = Lookup(*dravoNames, p)) return *n;
    if (const std::string* n = Lookup(*dravoNamePrefixes, p)) return *n;
    return p;
  }
  // Unlike fieldOf, this ignores generated prefixes, so a path below a generated field comes back
  // unchanged.
  std::string nameOf(const std::string& p) const {
    if (const std::string* n = Lookup(*dravoNames, p)) return *n;
    return p;
  }

  // For a and b this tries a_DOT_b, then a_DOT_b_0, a_DOT_b_1 and so on. The chosen name is
  // reserved at once in the set shared by the table.
  std::string getUniqueFieldName(const std::string& prefix, const std::string& name) {
    const std::string first = prefix + "_DOT_" + name;
    std::string candidate = first;
    for (int64_t i = 0; uniqueFields->count(candidate) != 0; ++i) {
      candidate = first + "_" + std::to_string(i);
    }
    uniqueFields->insert(candidate);
    return candidate;
  }

  // Callers read element 0 unchecked and treat element 1 as the object schema. The heuristic must
  // therefore return at least one schema, even for the empty Schemata that mapArraySchema passes
  // for an array without items.
  std::vector<std::shared_ptr<Schema>> getDominantSchemas(Schemata& schemata) const {
    std::vector<std::shared_ptr<Schema>> dominant = heuristic(schemata);
    if (schemata.Schemas.size() > 1) {
      std::string types;
      for (const auto& [t, s] : schemata.Schemas) {
        if (!types.empty()) types += ", ";
        types += Quote(t);
      }
      if (dominant.size() == 1) {
        logger->Warnf(log::kDev, "table {}: multiple types at field path {}: [{}] - using {}",
                      Quote(table->SQLName()), Quote(path), types, Quote(dominant[0]->BSONType));
      } else {
        logger->Warnf(log::kDev,
                      "table {}: multiple types at field path {}: [{}] - using object conflict "
                      "resolution for {} and object",
                      Quote(table->SQLName()), Quote(path), types, Quote(dominant[0]->BSONType));
      }
    }
    return dominant;
  }

  // Yields v unless it is a document. Older servers are asked by BSON order instead of type:
  // documents sort from {} up to, but not including, []. So 5 is below {} and is kept, while {x:
  // 1} lies in between and is replaced by the empty value.
  Any buildIfNotObject(const std::string& v) const {
    if (isAtLeastVersion34) return Cond(Pair("$eq", TypeOf(v), std::string(kObject)), Any(), v);
    return Cond(Pair("$or", Pair("$lt", v, D{}), Pair("$gte", v, A{})), v, Any());
  }
  // The counterpart of buildIfNotObject: yields w when v is a document. Here w is typically a
  // field inside v.
  Any buildIfObject(const std::string& v, const std::string& w) const {
    if (isAtLeastVersion34) return Cond(Pair("$eq", TypeOf(v), std::string(kObject)), w, Any());
    return Cond(Pair("$and", Pair("$gte", v, D{}), Pair("$lt", v, A{})), w, Any());
  }
  // On older servers the test again uses BSON order, where arrays lie between [] and false.
  Any buildIfNotArray(const std::string& v) const {
    if (isAtLeastVersion34) return Cond(Pair("$ne", TypeOf(v), std::string(kArray)), v, Any());
    return Cond(Pair("$or", Pair("$lt", v, A{}), Pair("$gte", v, false)), v, Any());
  }

  // Carries, for an older server's $project, every field the pipeline has produced so
  // far that the projection does not already name.
  void addTransitiveProjections(NameSet& projected, D& members) const {
    // Walks from the newest field back to the oldest.
    for (auto it = seenFields.rbegin(); it != seenFields.rend(); ++it) {
      const std::string entry = fieldOf(*it);
      if (projected.count(entry) != 0) continue;
      bool is_prefix = false;
      for (const std::string& p : projected) {
        // $project refuses a field named together with one of its own subfields, so an entry
        // already covered by a projected prefix is left out.
        if (bsonutil::IsPrefix(p, entry)) {
          is_prefix = true;
          break;
        }
      }
      if (is_prefix) continue;
      members.emplace_back(entry, true);
      projected.insert(entry);
    }
  }

  // Returns nothing when there is nothing to compute, so no stage is added. $addFields keeps the
  // other fields of a document, whereas $project drops those it does not name; that is why the
  // older form has to list them.
  std::optional<D> projectionStage(NameSet& projected, D members) const {
    if (members.empty()) return std::nullopt;
    if (isAtLeastVersion34) return One("$addFields", std::move(members));
    addTransitiveProjections(projected, members);
    return One("$project", std::move(members));
  }

  // Splits the position p (document path `at`) of a scalar/document conflict into the
  // scalar and one generated field per property of the document.
  void addConflictMembers(const std::string& p, const std::string& at, const Schema& object,
                          NameSet& projected, D& members) {
    // With a holding 5 in one document and {b: 1} in another, the first gives a = 5 and an empty
    // a_DOT_b, the second an empty a and a_DOT_b = 1. Expressions in a stage read the incoming
    // document, so replacing a here does not disturb the members taken from it below.
    members.emplace_back(p, buildIfNotObject("$" + p));
    projected.insert(p);
    if (!object.Properties) return;
    for (const auto& [q, unused] : *object.Properties) {
      const std::string f = getUniqueFieldName(p, q);
      const std::string sub = at.empty() ? q : at + "." + q;
      (*dravoNames)[sub] = f;
      (*dravoNamePrefixes)[sub] = f;
      members.emplace_back(f, buildIfObject("$" + p, "$" + p + "." + q));
      // Recorded as seen so that later $project stages carry the generated field along.
      seenFields.push_back(f);
      projected.insert(f);
    }
  }

  // Picks the dominant schemas of each property and collects the projection they need. It also
  // changes this context: a conflict sets hasConflict and registers generated names, so the
  // children must be derived after this call.
  Status getProjectAndSchemasForProperties(const Schema& s, const std::vector<std::string>& names,
                                           std::optional<D>& stage, std::vector<namedSchema>& out) {
    D members;
    NameSet projected;
    for (const std::string& name : names) {
      mappingContext d = withSubpath(name);
      const std::string p = nameOf(d.path);
      std::vector<std::shared_ptr<Schema>> dominant = d.getDominantSchemas(*s.Properties->at(name));
      out.push_back({name, dominant[0]});
      if (dominant.size() == 1) {
        // Within nested arrays a renamed field may already hold a value from an outer level. That
        // value is kept if it sorts above null; otherwise the plain path is read, unless it holds
        // an array.
        if (nestedArrayDepth >= 0 && p != d.path) {
          members.emplace_back(
              p, Cond(Pair("$gt", "$" + p, Any()), "$" + p, buildIfNotArray("$" + d.path)));
          projected.insert(p);
        }
        continue;
      }
      hasConflict = true;
      out.push_back({name, dominant[1]});
      addConflictMembers(p, d.path, *dominant[1], projected, members);
    }
    stage = projectionStage(projected, std::move(members));
    return Status::OK();
  }

  Status mapObjectSchema(const Schema& s) {
    std::vector<std::string> names;
    if (s.Properties) {
      for (const auto& [name, unused] : *s.Properties) {
        // A field path cannot address such names: a dot would read as nesting and a leading $ as
        // an operator or variable.
        if (name.empty() || name.find('.') != std::string::npos || name[0] == '$') continue;
        names.push_back(name);
      }
    }
    // Longer names come first, and equal lengths in descending order: ab, c, b. The order depends
    // on the names alone, which matters because arrays use up the table limits in this order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      if (a.size() != b.size()) return a.size() > b.size();
      return a > b;
    });
    // All real names are reserved before any is generated, so a generated field cannot take the
    // name of a sibling visited later.
    for (const std::string& name : names) {
      mappingContext d = withSubpath(name);
      seenFields.push_back(d.path);
      uniqueFields->insert(d.path);
    }
    std::optional<D> stage;
    std::vector<namedSchema> named;
    DRAVO_RETURN_IF_ERROR(getProjectAndSchemasForProperties(s, names, stage, named));
    // Added before the children are mapped, because their stages in this table may read the
    // generated fields.
    if (stage) DRAVO_RETURN_IF_ERROR(table->AddPipelineStage(*stage));
    for (const namedSchema& n : named) {
      const Schema& ns = *n.schema;
      // A geo point is an array too, but it becomes a single column through the scalar branch.
      if (ns.BSONType == kArray && ns.SpecialType != kGeoPoint) {
        std::optional<mappingContext> ac;
        DRAVO_RETURN_IF_ERROR(arrayContext(n.name, ac));
        // An empty context means that a table limit was reached; the array is then left out
        // without an error.
        if (ac) DRAVO_RETURN_IF_ERROR(ac->mapArraySchema(ns));
      } else if (ns.BSONType == kObject) {
        DRAVO_RETURN_IF_ERROR(objectContext(n.name).mapObjectSchema(ns));
      } else {
        // Lists every type sampled for the property, not just the dominant one.
        DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> types,
                               getTypeNames(*s.Properties->at(n.name)));
        DRAVO_RETURN_IF_ERROR(scalarContext(n.name).mapScalarSchema(*n.schema, std::move(types)));
      }
    }
    return Status::OK();
  }

  // Creates the child table for an array and a context that maps into it. It leaves out empty and
  // returns OK when a limit forbids another table.
  Status arrayContext(const std::string& name, std::optional<mappingContext>& out) const {
    mappingContext n = withSubpath(name);
    int64_t ancestors = 0;
    std::shared_ptr<schema::Table> root = n.table;
    while (root->Parent() != nullptr) {
      root = root->Parent();
      ++ancestors;
    }
    // The root has no ancestors, so a limit of 1 allows arrays of the root table but none inside
    // those, and a limit of 0 allows no array tables.
    if (ancestors == maxNestedTableDepth) {
      logger->Warnf(log::kDev,
                    "cannot map path {} - field {} has reached configured nested table limit "
                    "\"{}\"",
                    Quote(n.path), Quote(root->SQLName()), maxNestedTableDepth);
      return Status::OK();
    }
    if (*numTotalTables >= maxNumGlobalTables ||
        *numCollectionTables >= maxNumTablesPerCollection) {
      return Status::OK();
    }
    ++*numTotalTables;
    ++*numCollectionTables;
    // The full path is joined to the name of the root table: path a.b in collection c becomes
    // c_a_b, however deep the parent table is.
    std::string sql_name = n.path;
    std::replace(sql_name.begin(), sql_name.end(), '.', '_');
    DRAVO_ASSIGN_OR_RETURN(
        std::shared_ptr<schema::Table> child,
        schema::NewTableWithUnwindPath(*logger, root->SQLName() + "_" + sql_name,
                                       n.table->DravoName(), {}, {}, n.path, isCaseSensitive));
    // The child starts from the names known so far but gets its own copies, so what it adds does
    // not reach its parent or sibling tables. The two table counters stay shared.
    n.dravoNames = std::make_shared<NameMap>(*dravoNames);
    n.dravoNamePrefixes = std::make_shared<NameMap>(*dravoNamePrefixes);
    n.uniqueColumns = std::make_shared<NameSet>(*uniqueColumns);
    n.uniqueFields = std::make_shared<NameSet>(*uniqueFields);
    DRAVO_RETURN_IF_ERROR(child->SetParent(table));
    db->AddTable(*logger, child);
    n.table = child;
    logger->Debugf(log::kDev, "mapped new table {} for array at field path {}",
                   Quote(child->SQLName()), Quote(n.path));
    out = std::move(n);
    return Status::OK();
  }

  Status getProjectAndSchemaForItems(Schemata& items, const std::string& index_name,
                                     std::optional<D>& stage,
                                     std::vector<std::shared_ptr<Schema>>& dominant) {
    // Without a conflict the elements need no projection, and stage stays empty.
    dominant = getDominantSchemas(items);
    if (dominant.size() == 1) return Status::OK();
    hasConflict = true;
    D members;
    NameSet projected;
    // On older servers $project would drop the array index. It is not in seenFields yet, since
    // mapArraySchema adds it after this call, so it has to be named here.
    if (!isAtLeastVersion34) {
      members.emplace_back(index_name, true);
      projected.insert(index_name);
    }
    addConflictMembers(nameOf(path), path, *dominant[1], projected, members);
    stage = projectionStage(projected, std::move(members));
    return Status::OK();
  }

  // Maps the elements of the array at path into the current table. An array directly inside
  // another stays in the same table and adds one more index column and $unwind.
  Status mapArraySchema(const Schema& array) {
    // The array a gets a_idx; an array directly inside it gets a_idx_1, and the next level
    // a_idx_2.
    std::string index_name = path + "_idx";
    if (nestedArrayDepth >= 0) index_name += "_" + std::to_string(nestedArrayDepth + 1);
    Schemata empty;
    Schemata& items = array.Items != nullptr ? *array.Items : empty;
    std::optional<D> stage;
    std::vector<std::shared_ptr<Schema>> dominant;
    DRAVO_RETURN_IF_ERROR(getProjectAndSchemaForItems(items, index_name, stage, dominant));
    // Returns before the index column and the $unwind are added, as there is nothing to show for
    // such elements.
    if (dominant.size() == 1 && schemadravo::IsUnmappableType(dominant[0]->BSONType)) {
      return Status::OK();
    }
    seenFields.push_back(index_name);
    // The index joins the primary key, because the rows unwound from one document share its _id.
    table->AddColumn(*logger,
                     schema::NewColumnWithSampledTypes(index_name, schema::kSQLInt, index_name,
                                                       schema::kDravoInt, {}),
                     true);
    const std::string a = fieldOf(path);
    if (hasConflict) {
      // With a conflict, $unwind preserves documents whose field is null or missing, and it would
      // preserve empty arrays as well. This removes the empty arrays first.
      DRAVO_RETURN_IF_ERROR(table->AddPipelineStage(One("$match", One(a, One("$ne", A{})))));
    }
    D unwind{{"path", "$" + a},
             {"includeArrayIndex", index_name},
             {"preserveNullAndEmptyArrays", hasConflict}};
    DRAVO_RETURN_IF_ERROR(table->AddPipelineStage(One("$unwind", std::move(unwind))));
    // Has to follow $unwind, since its conditions test the single elements and not the whole
    // array.
    if (stage) DRAVO_RETURN_IF_ERROR(table->AddPipelineStage(*stage));
    for (const std::shared_ptr<Schema>& s : dominant) {
      if (s->BSONType == kArray) {
        DRAVO_RETURN_IF_ERROR(nestedArrayContext().mapArraySchema(*s));
      } else if (s->BSONType == kObject) {
        // After $unwind the element sits at the path of the array itself, so this context is used
        // without a subpath.
        DRAVO_RETURN_IF_ERROR(mapObjectSchema(*s));
      } else {
        DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> types, getTypeNames(items));
        DRAVO_RETURN_IF_ERROR(mapScalarSchema(*s, std::move(types)));
      }
    }
    return Status::OK();
  }

  // Adds a column for the current path. Types that cannot be mapped are logged and skipped, so one
  // odd field does not fail the collection.
  Status mapScalarSchema(Schema& s, std::vector<std::string> sampled_types) {
    if (schemadravo::IsUnmappableType(s.BSONType)) {
      logger->Warnf(log::kDev, "table {}, column {} has unsupported type {}, will not map",
                    Quote(table->SQLName()), Quote(path), Quote(s.BSONType));
      return Status::OK();
    }
    if (s.BSONType == schemadravo::kNull) {
      logger->Warnf(log::kDev, "table {}, column {} has inferred type NULL: mapping as varchar",
                    Quote(table->SQLName()), Quote(path));
      // Changes the schema object itself, so whoever else holds it sees "string" from now on.
      s.BSONType = "string";
    }
    // A path reached a second time, such as a scalar found at several array levels, keeps its
    // first column.
    if (!uniqueColumns->insert(path).second) return Status::OK();
    DRAVO_ASSIGN_OR_RETURN(
        std::shared_ptr<schema::Column> column,
        newColumn(path, fieldOf(path), s, uuidSubtype3Encoding, std::move(sampled_types)));
    // newColumn returns null for binary data that is not a UUID; such a field gets no column and
    // no error.
    if (column != nullptr) table->AddColumn(*logger, std::move(column), inPrimaryKey);
    return Status::OK();
  }
};

}  // namespace

// Gathers the settings without checking them; Map does that. The table counter is kept as a
// pointer and must stay alive until Map has run.
SchemaMappingConfig NewSchemaMappingConfig(
    std::shared_ptr<schema::Database> database, std::shared_ptr<schemadravo::Schema> schema,
    std::string collection_name, bool pre_join, std::string uuid_subtype3_encoding,
    procutil::Version version, const log::Logger& lg, std::string mode, int64_t* total_tables,
    int64_t max_nested_table_depth, int64_t max_num_tables_per_collection,
    int64_t max_num_global_tables, bool is_case_sensitive) {
  SchemaMappingConfig cfg;
  cfg.CollectionName = std::move(collection_name);
  cfg.Database = std::move(database);
  cfg.mode = std::move(mode);
  cfg.Logger = log::NewComponentLogger(fmt::format("{:<10} [mapping]", "SCHEMA"), lg);
  cfg.MaxNestedTableDepth = max_nested_table_depth;
  cfg.MaxNumTablesPerCollection = max_num_tables_per_collection;
  cfg.MaxNumGlobalTables = max_num_global_tables;
  cfg.PreJoin = pre_join;
  cfg.Schema = std::move(schema);
  cfg.UUIDSubtype3Encoding = std::move(uuid_subtype3_encoding);
  cfg.Version = std::move(version);
  cfg.CurrentNumTotalTables = total_tables;
  cfg.isCaseSensitive = is_case_sensitive;
  return cfg;
}

Status Map(const SchemaMappingConfig& cfg) {
  // A missing part is a programming error and throws, while problems with the data or settings
  // come back as a Status.
  if (cfg.Database == nullptr || cfg.Schema == nullptr || cfg.Logger == nullptr ||
      cfg.CurrentNumTotalTables == nullptr) {
    throw InternalFault("schema mapping configuration is incomplete");
  }
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<schema::Table> root,
                         schema::NewTable(*cfg.Logger, cfg.CollectionName, cfg.CollectionName, {},
                                          {}, {}, option::String(), cfg.isCaseSensitive));
  DRAVO_ASSIGN_OR_RETURN(SchemataHeuristic heuristic, GetHeuristic(cfg.mode));
  mappingContext c;
  c.collectionName = cfg.CollectionName;
  c.logger = cfg.Logger;
  c.db = cfg.Database;
  c.table = root;
  c.uuidSubtype3Encoding = cfg.UUIDSubtype3Encoding;
  c.heuristic = std::move(heuristic);
  // Starts at 1 for the root table, so a limit of 1 per collection leaves no room for array
  // tables.
  c.numCollectionTables = std::make_shared<int64_t>(1);
  c.numTotalTables = cfg.CurrentNumTotalTables;
  c.isAtLeastVersion34 = procutil::VersionAtLeast(cfg.Version, {3, 4, 0});
  c.dravoNames = std::make_shared<NameMap>();
  c.dravoNamePrefixes = std::make_shared<NameMap>();
  c.uniqueColumns = std::make_shared<NameSet>();
  c.uniqueFields = std::make_shared<NameSet>();
  c.maxNestedTableDepth = cfg.MaxNestedTableDepth;
  c.maxNumTablesPerCollection = cfg.MaxNumTablesPerCollection;
  c.maxNumGlobalTables = cfg.MaxNumGlobalTables;
  c.isCaseSensitive = cfg.isCaseSensitive;
  // The root table counts towards the global total but is not itself checked against the limits.
  ++*cfg.CurrentNumTotalTables;
  DRAVO_RETURN_IF_ERROR(c.mapObjectSchema(*cfg.Schema));
  // Child tables were added during the walk, so the root comes after them, and not at all if the
  // walk fails. PostProcess and Validate follow once all tables are in place.
  cfg.Database->AddTable(*cfg.Logger, root);
  DRAVO_RETURN_IF_ERROR(cfg.Database->PostProcess(*cfg.Logger, cfg.PreJoin));
  DRAVO_RETURN_IF_ERROR(cfg.Database->Validate());
  cfg.Logger->Debugf(log::kDev, "mapped new table {}", Quote(cfg.CollectionName));
  return Status::OK();
}

// Returns the type names in the order of the map, and fails at the first key that is not a valid
// type.
Result<std::vector<std::string>> getTypeNames(const Schemata& schemata) {
  std::vector<std::string> names;
  for (const auto& [t, unused] : schemata.Schemas) {
    if (!schemadravo::IsValidType(t)) {
      return NewError(fmt::format("found invalid json schema key: {}", t));
    }
    names.push_back(t);
  }
  return names;
}

// Selects the column type for UUIDs of binary subtype 3, whose byte order depends on the driver
// that wrote them. It is reached just for such fields, so an unknown encoding goes unnoticed until
// one is mapped.
Result<std::string> newDravoUUIDSubtype3(std::string_view encoding) {
  if (encoding == "old") return std::string(schema::kDravoUUIDOld);
  if (encoding == "csharp") return std::string(schema::kDravoUUIDCSharp);
  if (encoding == "java") return std::string(schema::kDravoUUIDJava);
  return NewError(fmt::format("cannot create new column from UUID with encoding '{}'", encoding));
}

// Chooses the SQL and document types of a column from the BSON type, and for binary data and
// arrays from the special type as well. A null pointer in a successful result means that the field
// gets no column.
Result<std::shared_ptr<schema::Column>> newColumn(std::string sql_name, std::string dravo_name,
                                                  const Schema& s,
                                                  std::string_view uuid_subtype3_encoding,
                                                  std::vector<std::string> sampled_types) {
  struct Pairing {
    std::string_view bson, sql, dravo;
  };
  // int and long share one SQL type and differ in the document type.
  static constexpr Pairing kScalars[] = {
      {"int", schema::kSQLInt, schema::kDravoInt},
      {"long", schema::kSQLInt, schema::kDravoInt64},
      {"double", schema::kSQLFloat, schema::kDravoFloat64},
      {"decimal", schema::kSQLDecimal128, schema::kDravoDecimal128},
      {"bool", schema::kSQLBoolean, schema::kDravoBool},
      {"string", schema::kSQLVarchar, schema::kDravoString},
      {"null", schema::kSQLVarchar, schema::kDravoString},
      {"date", schema::kSQLTimestamp, schema::kDravoDate},
      {"objectId", schema::kSQLObjectID, schema::kDravoObjectID},
  };
  // Moves the names and sampled types out of the parameters, so it may run once per call; each use
  // below returns immediately.
  auto make = [&](std::string_view sql, std::string_view dravo) {
    return schema::NewColumnWithSampledTypes(std::move(sql_name), sql, std::move(dravo_name), dravo,
                                             std::move(sampled_types));
  };
  for (const Pairing& p : kScalars) {
    if (s.BSONType == p.bson) return make(p.sql, p.dravo);
  }
  if (s.BSONType == schemadravo::kBinData) {
    if (s.SpecialType == schemadravo::kUUID4) return make(schema::kSQLVarchar, schema::kDravoUUID);
    if (s.SpecialType == schemadravo::kUUID3) {
      DRAVO_ASSIGN_OR_RETURN(std::string dravo, newDravoUUIDSubtype3(uuid_subtype3_encoding));
      return make(schema::kSQLVarchar, dravo);
    }
    return std::shared_ptr<schema::Column>();
  }
  if (s.BSONType == kArray) {
    if (s.SpecialType == kGeoPoint) return make(schema::kSQLArrNumeric, schema::kDravoGeo2D);
    return NewError(fmt::format("cannot create new column from array schema with SpeciaType '{}'",
                                s.SpecialType));
  }
  if (s.BSONType == kObject) return NewError("cannot create new column from object schema");
  // Reached by types missing from the table above; mapScalarSchema filters with IsUnmappableType
  // first, so the two have to agree.
  return NewError(
      fmt::format("cannot create new column: unsupported BSON type {}, check the definition of "
                  "IsUnmappableType",
                  s.BSONType));
}

}  // namespace dravo::mapping
