/*
 * Plans small SQL join statements on a fixture and compares the text of each plan with an expected
 * one. In that text a pipeline is its collection followed by its stages, and stages left in memory
 * stand before it, separated by " > ". Planning also leaves the reasons for failed pushdowns in
 * the global g_failures, so a test that wants them reads them right after Shape. The planned
 * statements are also run through the fixture's row comparison, so a shape that reads well but
 * gives other rows still fails. One test goes round the planner and calls the choice of the lookup
 * equality directly, on hand-built sources and columns.
 */
#include "evaluator/pushdown/visitor/join.h"

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/pushdown/visitor/pushdown_test_util.h"

namespace dravo::evaluator {
namespace {

// Flattens the failures of all stages into one list of texts and drops the stage each came from.
// Duplicates stay in the list, so a text recorded twice is expected twice in
// RecordsWhyJoinsStayInMemory.
std::vector<std::string> JoinFailureTexts() {
  std::vector<std::string> out;
  // An unset g_failures means that nothing was recorded. It must be tested before the loop, since
  // an empty optional may not be dereferenced.
  if (!g_failures) return out;
  for (const auto& [stage, list] : *g_failures) {
    for (const PushdownFailurePtr& f : list) out.push_back(f->Error());
  }
  // Sorting makes the result independent of the order in which the stages are held, so a caller
  // can compare it element by element.
  std::sort(out.begin(), out.end());
  return out;
}

// Each shape is the plan before the pipeline optimizer; every query's rows on the peer
// equal the rows of the same plan evaluated in memory.
void CheckJoins(PushdownFixture& f, const std::vector<Golden>& cases) {
  for (const Golden& c : cases) {
    // Shape both returns the plan's text and leaves the failures of this statement in g_failures,
    // which is why the check of g_failures below follows it and comes before the rows are
    // compared.
    const std::string got = f.Shape(c.sql);
    EXPECT_EQ(got, c.shape) << c.sql;
    // The cases given to this helper must be pushed down without any recorded failure. A join
    // expected to stay in memory needs its own loop, as in UncorrelatedForeignSidesAreReadOnce.
    // The failure texts are added to the message to show which stage refused.
    EXPECT_TRUE(!g_failures.has_value())
        << c.sql << ": " << ::testing::PrintToString(JoinFailureTexts());
    f.SameRows(c.sql, c.ordered);
  }
}

// A $lookup by local and foreign field pairs null or missing with null or missing, and an array
// with its elements, where SQL equality does neither. The $filter after it keeps a pair only if
// neither value is an array and both are equal. Null is handled by join kind: an inner join drops
// documents with a null x by a $match before the lookup, while a left join must keep them, so it
// empties the joined array instead. That $project is an inclusion, so it has to name every field
// of the local side that later stages read.
TEST(JoinPushdownTest, LookupOnOneEquality) {
  // Where a further condition goes depends on the join kind. For the inner join it is a plain
  // $match after the $unwind. For the left join it filters the joined array before the $unwind:
  // with "jl.z = 2", a document whose z is 1 ends with an empty array, and
  // preserveNullAndEmptyArrays still gives it one row with v NULL. A $match after the $unwind
  // would lose that row.
  PushdownFixture f;
  // RIGHT JOIN is planned as a left join with the sides exchanged, so the pipeline starts at jr
  // and jl is looked up. Column q lives in the field "p.q", and the lookup uses that path.
  // Constant conditions need no lookup: ON FALSE reads no table and matches nothing, and LEFT JOIN
  // ON NULL is the plain jl pipeline, whose "$__joined_jr.v" names a field no stage makes and so
  // comes out as NULL.
  CheckJoins(f, {
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON jl.x = jr.y",
                     R"j(test.jl [{"$match":{"x":{"$ne":null}}},{"$lookup":{"from":"jr","localField":"x","foreignField":"y","as":"__joined_jr"}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$x"}]},{"$not":[{"$isArray":"$$this.y"}]},{"$eq":["$$this.y","$x"]}]}}}}},{"$unwind":"$__joined_jr"},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON jr.y = jl.x",
                     R"j(test.jl [{"$match":{"x":{"$ne":null}}},{"$lookup":{"from":"jr","localField":"x","foreignField":"y","as":"__joined_jr"}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$x"}]},{"$not":[{"$isArray":"$$this.y"}]},{"$eq":["$$this.y","$x"]}]}}}}},{"$unwind":"$__joined_jr"},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.x = jr.y",
                     R"j(test.jl [{"$lookup":{"from":"jr","localField":"x","foreignField":"y","as":"__joined_jr"}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$x"}]},{"$not":[{"$isArray":"$$this.y"}]},{"$eq":["$$this.y","$x"]}]}}}}},{"$project":{"__joined_jr":{"$cond":{"if":{"$lte":["$x",{"$literal":null}]},"then":[],"else":"$__joined_jr"}},"_id":{"$numberInt":"1"},"p.q":{"$numberInt":"1"},"x":{"$numberInt":"1"},"z":{"$numberInt":"1"}}},{"$unwind":{"path":"$__joined_jr","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl RIGHT JOIN jr ON jl.x = jr.y",
                     R"j(test.jr [{"$lookup":{"from":"jl","localField":"y","foreignField":"x","as":"__joined_jl"}},{"$addFields":{"__joined_jl":{"$filter":{"input":"$__joined_jl","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$y"}]},{"$not":[{"$isArray":"$$this.x"}]},{"$eq":["$$this.x","$y"]}]}}}}},{"$project":{"__joined_jl":{"$cond":{"if":{"$lte":["$y",{"$literal":null}]},"then":[],"else":"$__joined_jl"}},"_id":{"$numberInt":"1"},"v":{"$numberInt":"1"},"y":{"$numberInt":"1"}}},{"$unwind":{"path":"$__joined_jl","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_jl_DOT_z":"$__joined_jl.z","test_DOT_jr_DOT_v":"$v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON jl.x = jr.y AND jl.z > 1",
                     R"j(test.jl [{"$match":{"x":{"$ne":null}}},{"$lookup":{"from":"jr","localField":"x","foreignField":"y","as":"__joined_jr"}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$x"}]},{"$not":[{"$isArray":"$$this.y"}]},{"$eq":["$$this.y","$x"]}]}}}}},{"$unwind":"$__joined_jr"},{"$match":{"z":{"$gt":{"$numberLong":"1"}}}},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.x = jr.y AND jr.v > 5",
                     R"j(test.jl [{"$lookup":{"from":"jr","localField":"x","foreignField":"y","as":"__joined_jr"}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$x"}]},{"$not":[{"$isArray":"$$this.y"}]},{"$eq":["$$this.y","$x"]}]}}}}},{"$project":{"__joined_jr":{"$cond":{"if":{"$lte":["$x",{"$literal":null}]},"then":[],"else":"$__joined_jr"}},"_id":{"$numberInt":"1"},"p.q":{"$numberInt":"1"},"x":{"$numberInt":"1"},"z":{"$numberInt":"1"}}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$let":{"vars":{"left":{"$numberLong":"5"},"right":"$$this.v"},"in":{"$cond":{"if":{"$or":[{"$lte":["$$left",null]},{"$lte":["$$right",null]}]},"then":null,"else":{"$lt":["$$left","$$right"]}}}}}}}}},{"$unwind":{"path":"$__joined_jr","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.x = jr.y AND jl.z = 2",
                     R"j(test.jl [{"$lookup":{"from":"jr","localField":"x","foreignField":"y","as":"__joined_jr"}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$x"}]},{"$not":[{"$isArray":"$$this.y"}]},{"$eq":["$$this.y","$x"]}]}}}}},{"$project":{"__joined_jr":{"$cond":{"if":{"$lte":["$x",{"$literal":null}]},"then":[],"else":"$__joined_jr"}},"_id":{"$numberInt":"1"},"p.q":{"$numberInt":"1"},"x":{"$numberInt":"1"},"z":{"$numberInt":"1"}}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$let":{"vars":{"left":"$z","right":{"$numberLong":"2"}},"in":{"$cond":{"if":{"$or":[{"$lte":["$$left",null]},{"$lte":["$$right",null]}]},"then":null,"else":{"$eq":["$$left","$$right"]}}}}}}}}},{"$unwind":{"path":"$__joined_jr","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.q, jr.v FROM jl JOIN jr ON jl.q = jr.v", R"j(test.jl [{"$match":{"p.q":{"$ne":null}}},{"$lookup":{"from":"jr","localField":"p.q","foreignField":"v","as":"__joined_jr"}},{"$addFields":{"__joined_jr":{"$filter":{"input":"$__joined_jr","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$p.q"}]},{"$not":[{"$isArray":"$$this.v"}]},{"$eq":["$$this.v","$p.q"]}]}}}}},{"$unwind":"$__joined_jr"},{"$project":{"test_DOT_jl_DOT_q":"$p.q","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON FALSE",
                     R"j(INFORMATION_SCHEMA.DUAL [{"$match":{"$expr":false}},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON NULL",
                     R"j(test.jl [{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
                });
}

// Conditions without a column equality need the $lookup form with "let" and a pipeline. In
// aggregation expressions null sorts below numbers, so with z null and v 7 the test z < v would be
// true, where SQL says NULL. For that reason each comparison is joined with a "greater than null"
// test on both operands. The inner join starts from jr and looks up jl, whereas the left and right
// joins must start from the side whose rows are all kept.
TEST(JoinPushdownTest, ExpressiveLookup) {
  // The sub-pipeline sees local fields only through variables named "local_table__" plus the
  // field, with a dot written as "_DOT_". Each use gets a variable of its own: the condition that
  // reads jl.z three times declares local_table__z, local_table__z_0 and local_table__z_1.
  PushdownFixture f;
  // The sum jl.z + 5 carries a BIGINT range check. A result of 9.223372036854776E+18 or more makes
  // $toLong convert the error text, which fails and so reports that text. At the lower end the
  // bound itself is accepted unless the result is a double, the type $add moves to when a long
  // overflows. The extra test against null is needed there because null also compares as less than
  // the bound.
  CheckJoins(
      f,
      {
          {"SELECT jl.z, jr.v FROM jl JOIN jr ON jl.z < jr.v",
           R"j(test.jr [{"$lookup":{"from":"jl","let":{"local_table__v":"$v"},"pipeline":[{"$match":{"$expr":{"$and":[{"$lt":["$z","$$local_table__v"]},{"$gt":["$z",null]},{"$gt":["$$local_table__v",null]}]}}}],"as":"__joined_jl"}},{"$unwind":"$__joined_jl"},{"$project":{"test_DOT_jl_DOT_z":"$__joined_jl.z","test_DOT_jr_DOT_v":"$v","_id":{"$numberInt":"0"}}}])j"},
          {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.z < jr.v AND jl.z + 5 > jr.v AND jl.z <> "
           "3",
           R"j(test.jl [{"$lookup":{"from":"jr","let":{"local_table__z":"$z","local_table__z_0":"$z","local_table__z_1":"$z"},"pipeline":[{"$match":{"$expr":{"$and":[{"$and":[{"$lt":["$$local_table__z","$v"]},{"$gt":["$$local_table__z",null]},{"$gt":["$v",null]}]},{"$and":[{"$lt":["$v",{"$let":{"vars":{"left":"$$local_table__z","right":{"$numberLong":"5"}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}]},{"$gt":["$v",null]},{"$gt":[{"$let":{"vars":{"left":"$$local_table__z","right":{"$numberLong":"5"}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}},null]}]},{"$and":[{"$ne":["$$local_table__z",{"$numberLong":"3"}]},{"$gt":["$$local_table__z",null]},{"$gt":[{"$numberLong":"3"},null]}]}]}}}],"as":"__joined_jr"}},{"$unwind":{"path":"$__joined_jr","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
          {"SELECT jl.q, jr.v FROM jl LEFT JOIN jr ON jl.q < jr.v",
           R"j(test.jl [{"$lookup":{"from":"jr","let":{"local_table__p_DOT_q":"$p.q"},"pipeline":[{"$match":{"$expr":{"$and":[{"$lt":["$$local_table__p_DOT_q","$v"]},{"$gt":["$$local_table__p_DOT_q",null]},{"$gt":["$v",null]}]}}}],"as":"__joined_jr"}},{"$unwind":{"path":"$__joined_jr","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_jl_DOT_q":"$p.q","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"},
          {"SELECT jl.z, jr.v FROM jl RIGHT JOIN jr ON jl.z < jr.v",
           R"j(test.jr [{"$lookup":{"from":"jl","let":{"local_table__v":"$v"},"pipeline":[{"$match":{"$expr":{"$and":[{"$lt":["$z","$$local_table__v"]},{"$gt":["$z",null]},{"$gt":["$$local_table__v",null]}]}}}],"as":"__joined_jl"}},{"$unwind":{"path":"$__joined_jl","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_jl_DOT_z":"$__joined_jl.z","test_DOT_jr_DOT_v":"$v","_id":{"$numberInt":"0"}}}])j"},
      });
}

// A foreign side that no local column selects would be copied whole into every local
// document: unless it has a few rows at most, the join runs in memory over both
// pipelines, each run once. The translate tool, whose pipeline is the whole answer, keeps
// the lookup.
TEST(JoinPushdownTest, UncorrelatedForeignSidesAreReadOnce) {
  PushdownFixture f;
  // Only the start of the shape is compared. That is enough to tell the two outcomes apart,
  // because in-memory stages are written first, while a join pushed down whole starts with its
  // collection.
  struct Case {
    std::string sql;
    std::string shape_prefix;
  };
  // The join stage comes directly above the jl pipeline, so neither side has been copied into the
  // other.
  const std::string in_memory = "ProjectStage > JoinStage > test.jl";
  // "ON jr.v > 1" counts as uncorrelated too, since it names no column of jl and every jl document
  // would receive the same array. The last two sides are bounded by the statement itself, two rows
  // by LIMIT 2 and one row by SELECT 7, so copying them is accepted.
  const std::vector<Case> cases = {
      {"SELECT jl.z, jr.v FROM jl, jr", in_memory},
      {"SELECT jl.z, jr.v FROM jl CROSS JOIN jr", in_memory},
      {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jr.v > 1", in_memory},
      {"SELECT jl.z, d.v FROM jl, (SELECT v FROM jr ORDER BY v LIMIT 2) d",
       R"j(test.jl [{"$lookup":{"from":"jr","pipeline":[{"$sort")j"},
      {"SELECT jl.z, d.c FROM jl, (SELECT 7 AS c) d", "test.jl [{\"$lookup\""},
  };
  for (const Case& c : cases) {
    const std::string shape = f.Shape(c.sql);
    EXPECT_EQ(shape.substr(0, c.shape_prefix.size()), c.shape_prefix) << c.sql << "\n" << shape;
    f.SameRows(c.sql);
  }
  // The setting goes on a fixture of its own, before anything is planned on it, so the cases above
  // keep the default. With it the same comma join becomes a lookup with an empty sub-pipeline,
  // which copies every jr document into every jl document.
  PushdownFixture alone;
  alone.pcfg.pushDownCopiedSubqueryValues = true;
  CheckJoins(
      alone,
      {{"SELECT jl.z, jr.v FROM jl, jr",
        R"j(test.jl [{"$lookup":{"from":"jr","pipeline":[],"as":"__joined_jr"}},{"$unwind":"$__joined_jr"},{"$project":{"test_DOT_jl_DOT_z":"$z","test_DOT_jr_DOT_v":"$__joined_jr.v","_id":{"$numberInt":"0"}}}])j"}});
}

// o_items, o_tags and o_lines are tables over arrays inside the documents of o, so an equality on
// _id joins a document with itself and no lookup is needed. For an inner join with o_items the
// $unwind alone is the join, since it drops documents without items. For a left join the $unwind
// preserves them, and _id_0 holds the array table's own _id, NULL when items is missing, null or
// empty. _id_0 has to be computed before the $unwind, which replaces the array by a single
// element.
TEST(JoinPushdownTest, SelfJoinMerging) {
  // A further condition on an inner join is tested twice. With items [{q:1},{q:5}] and q > 2, the
  // $elemMatch lets the document through because of q 5, and the $match after the $unwind then
  // removes the row of q 1. The first test only spares documents the work; the second one decides
  // the rows.
  PushdownFixture f;
  // For a left join a failing element is replaced by a __leftjoin_exclude marker rather than
  // removed: [{q:1},{q:5}] becomes [marker, {q:5}], so q 5 still unwinds with index 1 and not 0.
  // The marker rows are dropped after the $unwind. If every element is marked, the array is set to
  // [] first, so that the document keeps its one row of NULLs. Two different arrays are two
  // $unwind stages, so 2 items and 3 tags of a document give 6 rows.
  CheckJoins(
      f, {
             {"SELECT o.c, o_items.s FROM o JOIN o_items ON o._id = o_items._id",
              R"j(test.o [{"$unwind":{"path":"$items","includeArrayIndex":"items_idx"}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_o_items_DOT_s":"$items.s","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT o.c, o_items.s FROM o LEFT JOIN o_items ON o._id = o_items._id",
              R"j(test.o [{"$addFields":{"_id_0":{"$cond":[{"$or":[{"$lte":["$items",null]},{"$eq":["$items",[]]}]},null,"$_id"]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_o_items_DOT_s":"$items.s","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT o.c, o_items.s FROM o JOIN o_items ON o._id = o_items._id AND o_items.q > 2",
              R"j(test.o [{"$match":{"items":{"$elemMatch":{"q":{"$gt":{"$numberLong":"2"}}}}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx"}},{"$match":{"items.q":{"$gt":{"$numberLong":"2"}}}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_o_items_DOT_s":"$items.s","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT o.c, o_items.s, o_items.q FROM o LEFT JOIN o_items ON o._id = o_items._id "
              "AND "
              "o_items.q > 2",
              R"j(test.o [{"$addFields":{"items":{"$let":{"vars":{"mapped":{"$map":{"input":{"$cond":[{"$isArray":"$items"},"$items",{"$cond":{"if":{"$lte":["$items",null]},"then":[],"else":["$items"]}}]},"as":"this","in":{"$cond":[{"$let":{"vars":{"left":{"$numberLong":"2"},"right":"$$this.q"},"in":{"$cond":{"if":{"$or":[{"$lte":["$$left",null]},{"$lte":["$$right",null]}]},"then":null,"else":{"$lt":["$$left","$$right"]}}}}},"$$this",{"__leftjoin_exclude":true}]}}}},"in":{"$cond":[{"$gt":[{"$size":{"$filter":{"input":"$$mapped","as":"this","cond":{"$ne":["$$this.__leftjoin_exclude",true]}}}},{"$numberInt":"0"}]},"$$mapped",[]]}}}}},{"$addFields":{"_id_0":{"$cond":[{"$or":[{"$lte":["$items",null]},{"$eq":["$items",[]]}]},null,"$_id"]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$match":{"items.__leftjoin_exclude":{"$ne":true}}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_o_items_DOT_s":"$items.s","test_DOT_o_items_DOT_q":"$items.q","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT o_items.s, o_tags.tag FROM o_items JOIN o_tags ON o_items._id = o_tags._id",
              R"j(test.o [{"$unwind":{"path":"$items","includeArrayIndex":"items_idx"}},{"$unwind":{"path":"$tags","includeArrayIndex":"tags_idx"}},{"$project":{"test_DOT_o_items_DOT_s":"$items.s","test_DOT_o_tags_DOT_tag":"$tags","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT a.s, b.q FROM o_items a JOIN o_items b ON a._id = b._id AND a.items_idx = "
              "b.items_idx",
              R"j(test.o [{"$unwind":{"path":"$items","includeArrayIndex":"items_idx"}},{"$project":{"test_DOT_a_DOT_s":"$items.s","test_DOT_b_DOT_q":"$items.q","_id":{"$numberInt":"0"}}}])j"},
             // The key a left join filled with NULL still decides a later join on it: a
             // document without items meets no row of x.
             {"SELECT a.c, b.s, x.c AS xc FROM o a LEFT JOIN o_items b ON a._id = b._id JOIN o x "
              "ON "
              "b._id = x._id",
              R"j(test.o [{"$addFields":{"_id_0":{"$cond":[{"$or":[{"$lte":["$items",null]},{"$eq":["$items",[]]}]},null,"$_id"]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$match":{"$expr":{"$and":[{"$eq":["$_id_0","$_id"]},{"$gt":["$_id_0",null]},{"$gt":["$_id",null]}]}}},{"$project":{"test_DOT_a_DOT_c":"$c","test_DOT_b_DOT_s":"$items.s","test_DOT_x_DOT_c":"$c","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT a.c, b.s, x.c AS xc FROM o a LEFT JOIN o_items b ON a._id = b._id LEFT JOIN "
              "o x "
              "ON b._id = x._id",
              R"j(test.o [{"$addFields":{"_id_0":{"$cond":[{"$or":[{"$lte":["$items",null]},{"$eq":["$items",[]]}]},null,"$_id"]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$lookup":{"from":"o","localField":"_id_0","foreignField":"_id","as":"__joined_x"}},{"$addFields":{"__joined_x":{"$filter":{"input":"$__joined_x","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$_id_0"}]},{"$not":[{"$isArray":"$$this._id"}]},{"$eq":["$$this._id","$_id_0"]}]}}}}},{"$project":{"__joined_x":{"$cond":{"if":{"$lte":["$_id_0",{"$literal":null}]},"then":[],"else":"$__joined_x"}},"_id":{"$numberInt":"1"},"c":{"$numberInt":"1"},"_id_0":{"$numberInt":"1"},"items_idx":{"$numberInt":"1"},"items.q":{"$numberInt":"1"},"items.s":{"$numberInt":"1"}}},{"$unwind":{"path":"$__joined_x","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_a_DOT_c":"$c","test_DOT_b_DOT_s":"$items.s","test_DOT_x_DOT_c":"$__joined_x.c","_id":{"$numberInt":"0"}}}])j"},
             // Missing or null items make a row of o_lines, an empty array (or one
             // holding an empty array) none: the merge keeps the filter (inner) or
             // nulls by it (left).
             {"SELECT o.c, l._id AS lid, l.items_idx, l.s FROM o JOIN o_lines l ON o._id = l._id",
              R"j(test.o [{"$match":{"items":{"$ne":[]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_l_DOT__id":"$_id","test_DOT_l_DOT_items_idx":"$items_idx","test_DOT_l_DOT_s":"$items.s","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT o.c, l._id AS lid, l.items_idx, l.s FROM o LEFT JOIN o_lines l ON o._id = "
              "l._id",
              R"j(test.o [{"$addFields":{"_id_0":{"$cond":[{"$or":[{"$eq":["$items",[]]},{"$cond":[{"$isArray":"$items"},{"$in":[[],"$items"]},false]}]},null,"$_id"]},"items":{"$cond":[{"$or":[{"$eq":["$items",[]]},{"$cond":[{"$isArray":"$items"},{"$in":[[],"$items"]},false]}]},[],"$items"]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_l_DOT__id":"$_id_0","test_DOT_l_DOT_items_idx":"$items_idx","test_DOT_l_DOT_s":"$items.s","_id":{"$numberInt":"0"}}}])j"},
             // A further condition sees a missing or null array as one row of its own,
             // and the documents the filter drops as none.
             {"SELECT o.c, l.s FROM o LEFT JOIN o_lines l ON o._id = l._id AND l.s = 'a'", R"j(test.o [{"$addFields":{"items":{"$cond":[{"$or":[{"$eq":["$items",[]]},{"$cond":[{"$isArray":"$items"},{"$in":[[],"$items"]},false]}]},[],{"$let":{"vars":{"mapped":{"$map":{"input":{"$cond":[{"$isArray":"$items"},"$items",["$items"]]},"as":"this","in":{"$cond":[{"$let":{"vars":{"left":"$$this.s","right":"a"},"in":{"$cond":{"if":{"$or":[{"$lte":["$$left",null]},{"$lte":["$$right",null]}]},"then":null,"else":{"$eq":["$$left","$$right"]}}}}},"$$this",{"__leftjoin_exclude":true}]}}}},"in":{"$cond":[{"$gt":[{"$size":{"$filter":{"input":"$$mapped","as":"this","cond":{"$ne":["$$this.__leftjoin_exclude",true]}}}},{"$numberInt":"0"}]},{"$cond":[{"$isArray":"$items"},"$$mapped","$items"]},[]]}}}]}}},{"$addFields":{"_id_0":{"$cond":[{"$eq":["$items",[]]},null,"$_id"]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$match":{"items.__leftjoin_exclude":{"$ne":true}}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_l_DOT_s":"$items.s","_id":{"$numberInt":"0"}}}])j"},
             {"SELECT l.s, o.c FROM o_lines l LEFT JOIN o ON l._id = o._id",
              R"j(test.o [{"$match":{"items":{"$ne":[]}}},{"$unwind":{"path":"$items","includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_l_DOT_s":"$items.s","test_DOT_o_DOT_c":"$c","_id":{"$numberInt":"0"}}}])j"},
         });
}

// A table joined with its own filtered array table under a further condition is one
// pipeline, with the table's rows: a document whose items are missing or null is a row
// the condition tests, one whose items are empty (or hold an empty array) has none.
TEST(JoinPushdownTest, SelfJoinMergingWithFurtherCondition) {
  // The expected rows show what the documents hold. Document 0 has the elements a and b, document
  // 3 has a alone, and documents 2 and 4 give o_lines one row without an index. Documents 1 and 5
  // give o_lines no row. Document 5 still gives o_items a row at index 1, so the two array tables
  // must not be taken for each other.
  PushdownFixture f;
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  // Both ids are selected because lid is what tells a matched row from one filled with NULL. Under
  // "l.s IS NULL", document 2 gives lid=2, as its own row passed the condition, while document 0
  // gives lid=NULL, as a and b both failed; items_idx and s are NULL in both rows.
  const std::string cols = "SELECT o._id, l._id AS lid, l.items_idx, l.s ";
  // The RIGHT JOIN with its sides exchanged must give the same six rows as the first statement. A
  // condition on o alone is also tested per row: o.c = 1 holds for documents 0 and 2, so 0 keeps
  // both its elements and 2 its single row, and the others are filled with NULL. In "l.items_idx >
  // 0 OR o.c = 3", document 3 matches at index 0 through o.c, and document 0 only at index 1.
  const std::vector<Case> cases = {
      {cols + "FROM o LEFT JOIN o_lines l ON o._id = l._id AND l.s = 'a'",
       {"_id=0 lid=0 items_idx=0 s=a", "_id=1 lid=NULL items_idx=NULL s=NULL",
        "_id=2 lid=NULL items_idx=NULL s=NULL", "_id=3 lid=3 items_idx=0 s=a",
        "_id=4 lid=NULL items_idx=NULL s=NULL", "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      {cols + "FROM o_lines l RIGHT JOIN o ON o._id = l._id AND l.s = 'a'",
       {"_id=0 lid=0 items_idx=0 s=a", "_id=1 lid=NULL items_idx=NULL s=NULL",
        "_id=2 lid=NULL items_idx=NULL s=NULL", "_id=3 lid=3 items_idx=0 s=a",
        "_id=4 lid=NULL items_idx=NULL s=NULL", "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      {cols + "FROM o LEFT JOIN o_lines l ON o._id = l._id AND l.s IS NULL",
       {"_id=0 lid=NULL items_idx=NULL s=NULL", "_id=1 lid=NULL items_idx=NULL s=NULL",
        "_id=2 lid=2 items_idx=NULL s=NULL", "_id=3 lid=NULL items_idx=NULL s=NULL",
        "_id=4 lid=4 items_idx=NULL s=NULL", "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      {cols + "FROM o LEFT JOIN o_lines l ON o._id = l._id AND (l.s = 'b' OR o.c < 2)",
       {"_id=0 lid=0 items_idx=0 s=a", "_id=0 lid=0 items_idx=1 s=b",
        "_id=1 lid=NULL items_idx=NULL s=NULL", "_id=2 lid=2 items_idx=NULL s=NULL",
        "_id=3 lid=NULL items_idx=NULL s=NULL", "_id=4 lid=NULL items_idx=NULL s=NULL",
        "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      {cols + "FROM o LEFT JOIN o_lines l ON l._id = o._id AND o.c = 1",
       {"_id=0 lid=0 items_idx=0 s=a", "_id=0 lid=0 items_idx=1 s=b",
        "_id=1 lid=NULL items_idx=NULL s=NULL", "_id=2 lid=2 items_idx=NULL s=NULL",
        "_id=3 lid=NULL items_idx=NULL s=NULL", "_id=4 lid=NULL items_idx=NULL s=NULL",
        "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      {cols + "FROM o JOIN o_lines l ON o._id = l._id AND l.s = 'a'",
       {"_id=0 lid=0 items_idx=0 s=a", "_id=3 lid=3 items_idx=0 s=a"}},
      // The index field is the element's position; a missing or null array's row has
      // none.
      {cols + "FROM o LEFT JOIN o_lines l ON o._id = l._id AND l.items_idx > 0",
       {"_id=0 lid=0 items_idx=1 s=b", "_id=1 lid=NULL items_idx=NULL s=NULL",
        "_id=2 lid=NULL items_idx=NULL s=NULL", "_id=3 lid=NULL items_idx=NULL s=NULL",
        "_id=4 lid=NULL items_idx=NULL s=NULL", "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      {cols + "FROM o LEFT JOIN o_lines l ON o._id = l._id AND l.items_idx IS NULL",
       {"_id=0 lid=NULL items_idx=NULL s=NULL", "_id=1 lid=NULL items_idx=NULL s=NULL",
        "_id=2 lid=2 items_idx=NULL s=NULL", "_id=3 lid=NULL items_idx=NULL s=NULL",
        "_id=4 lid=4 items_idx=NULL s=NULL", "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      {cols + "FROM o LEFT JOIN o_lines l ON o._id = l._id AND (l.items_idx > 0 OR o.c = 3)",
       {"_id=0 lid=0 items_idx=1 s=b", "_id=1 lid=NULL items_idx=NULL s=NULL",
        "_id=2 lid=NULL items_idx=NULL s=NULL", "_id=3 lid=3 items_idx=0 s=a",
        "_id=4 lid=NULL items_idx=NULL s=NULL", "_id=5 lid=NULL items_idx=NULL s=NULL"}},
      // The same over the array table that has no rows for a missing array.
      {"SELECT o._id, i._id AS iid, i.items_idx, i.q FROM o LEFT JOIN o_items i ON o._id = i._id "
       "AND i.items_idx = 1",
       {"_id=0 iid=0 items_idx=1 q=5", "_id=1 iid=NULL items_idx=NULL q=NULL",
        "_id=2 iid=NULL items_idx=NULL q=NULL", "_id=3 iid=NULL items_idx=NULL q=NULL",
        "_id=4 iid=NULL items_idx=NULL q=NULL", "_id=5 iid=5 items_idx=1 q=2"}},
  };
  for (const Case& c : cases) {
    const std::string shape = f.Shape(c.sql);
    // A join that is not merged can end as a lookup or as a stage in memory, so both have to be
    // ruled out. The rows alone would not show the difference.
    EXPECT_EQ(shape.find("$lookup"), std::string::npos) << c.sql << "\n" << shape;
    EXPECT_EQ(shape.find("JoinStage"), std::string::npos) << c.sql << "\n" << shape;
    f.SameRowsOnBothRoads(c.sql, c.want);
  }
}

// Builds a source of one table in database "test" whose alias, table and collection share one
// name. The three lists are parallel and hold one entry each. Column must be given the same name
// as its table for the column to count as belonging to this source.
std::shared_ptr<DravoSourceStage> Source(const std::string& alias) {
  auto s = std::make_shared<DravoSourceStage>();
  s->dbName_ = "test";
  s->aliasNames_ = {alias};
  s->tableNames_ = {alias};
  s->collectionNames_ = {alias};
  return s;
}

// Makes an int64 column of database "test". The remaining arguments are the same for every column,
// so the cases differ by table and column name alone.
ExprPtr Column(const std::string& table, const std::string& column) {
  return NewSQLColumnExpr(1, "test", table, column, types::EvalInt64, "int", false, true);
}

// Keeps the operands in the order given, which matters here: one case differs from another only by
// having its sides exchanged.
ExprPtr Cmp(ComparisonOp op, ExprPtr l, ExprPtr r) {
  return std::make_shared<SQLComparisonExpr>(op, std::move(l), std::move(r));
}

TEST(JoinPushdownTest, ChoosesTheLookupEquality) {
  const auto a = Source("a");
  const auto b = Source("b");
  struct Case {
    ExprPtr criterion;
    std::string want;  // the local and foreign column and the rest, or the error
  };
  // A constant operand: an equality with it is no use for a lookup, which needs a column on both
  // sides.
  const ExprPtr five =
      std::make_shared<SQLValueExpr>(values::NewSQLInt64(values::DravoSQLValueKind, 5));
  // In the AND case the first equality has both columns in a, so it cannot join the tables. The
  // search goes on to a.z = b.w, and a.x = a.y is handed back as the remaining predicate. The
  // failing cases each have a different cause: no equality, an operand that is not a column, a
  // column outside the foreign tables, and one outside the local tables. The message names the
  // operand at fault.
  const std::vector<Case> cases = {
      {Cmp(EQ, Column("a", "x"), Column("b", "y")), "test.a.x test.b.y -"},
      {Cmp(EQ, Column("b", "y"), Column("a", "x")), "test.a.x test.b.y -"},
      {NewSQLAndExpr({Cmp(EQ, Column("a", "x"), Column("a", "y")),
                      Cmp(EQ, Column("a", "z"), Column("b", "w"))}),
       "test.a.z test.b.w test.a.x = test.a.y"},
      {Cmp(LT, Column("a", "x"), Column("b", "y")),
       "join criteria cannot be pushed down 'test.a.x < test.b.y': no column equality comparison "
       "found"},
      {Cmp(EQ, Column("a", "x"), five),
       "join criteria cannot be pushed down 'test.a.x = 5': 5 is not a sql column "
       "(*evaluator.SQLValueExpr)"},
      {Cmp(EQ, Column("a", "x"), Column("a", "y")),
       "join criteria cannot be pushed down 'test.a.x = test.a.y': test.a.y not within foreign "
       "tables [\"b\"]"},
      {Cmp(EQ, Column("b", "x"), Column("c", "y")),
       "join criteria cannot be pushed down 'test.b.x = test.c.y': test.b.x not within local "
       "tables [\"a\"]"},
  };
  for (const Case& c : cases) {
    Result<lookupInfo> r = getLocalAndForeignColumns(*a, *b, c.criterion);
    // Success and failure are folded into one string, so a case expecting columns also fails, with
    // the reason shown, when an error comes back. The remaining predicate is null when the
    // equality was the whole condition, and is then written as "-".
    std::string got = !r.ok() ? r.status().ToString()
                              : r->localColumn->String() + " " + r->foreignColumn->String() + " " +
                                    (r->remainingPredicate ? r->remainingPredicate->String() : "-");
    EXPECT_EQ(got, c.want) << c.criterion->String();
  }
  // Two row counts multiply, so 2 and 3 give 6. A count of -1 is a marker and not a number: the
  // pair of -1 and -1 must stay -1, where plain multiplication would give 1.
  EXPECT_EQ(MergedLimitRowCount(2, 3), 6);
  EXPECT_EQ(MergedLimitRowCount(-1, 1), -1);
  EXPECT_EQ(MergedLimitRowCount(-1, -1), -1);
  EXPECT_EQ(MergedLimitRowCount(1, 1), 1);
}

TEST(JoinPushdownTest, RecordsWhyJoinsStayInMemory) {
  // Version 3.4.0 lies below the 3.6 that the lookup with a sub-pipeline requires. As "jl.z <
  // jr.v" has no equality for the other kind of lookup either, the join has to stay in memory.
  PushdownFixture f({3, 4, 0});
  const std::string sql = "SELECT jl.z, jr.v FROM jl JOIN jr ON jl.z < jr.v";
  // Each side is still a pipeline of its own and is cut down to the one column the statement
  // reads.
  EXPECT_EQ(
      f.Shape(sql),
      R"j(ProjectStage > JoinStage > test.jl [{"$project":{"test_DOT_jl_DOT_z":"$z"}}] > test.jr [{"$project":{"test_DOT_jr_DOT_v":"$v"}}])j");
  // The failures are those of the Shape call just above. ElementsAre fixes both number and order:
  // the equality text is recorded twice and must appear twice, and sorting puts "cannot" before
  // "unable" and JoinStage before ProjectStage. The last text shows the effect going upwards,
  // since a stage cannot be pushed down over a source that was not.
  EXPECT_THAT(
      JoinFailureTexts(),
      ElementsAre("failed to push down JoinStage: cannot push down expressive $lookup to DravoDB < "
                  "3.6.",
                  "failed to push down JoinStage: unable to get local and foreign columns. "
                  "error=join criteria cannot be pushed down 'test.jl.z < test.jr.v': no column "
                  "equality comparison found",
                  "failed to push down JoinStage: unable to get local and foreign columns. "
                  "error=join criteria cannot be pushed down 'test.jl.z < test.jr.v': no column "
                  "equality comparison found",
                  "failed to push down ProjectStage: unable to push down source stage."));
  f.SameRows(sql);

  // Switched off, a self join becomes a lookup.
  PushdownFixture g;
  // This has to be set before the statement is planned, and on a new fixture, because the first
  // one is tied to the older version.
  g.pcfg.pushDownSelfJoins = false;
  const std::string self = "SELECT o.c, o_items.s FROM o JOIN o_items ON o._id = o_items._id";
  // The lookup brings in the whole document of o again, so two $unwind stages are needed: one for
  // the joined array and one for the items inside the joined document. The index field carries the
  // "__joined_o_items_" prefix, which keeps it apart from fields of the local document.
  EXPECT_EQ(
      g.Shape(self),
      R"j(test.o [{"$match":{"_id":{"$ne":null}}},{"$lookup":{"from":"o","localField":"_id","foreignField":"_id","as":"__joined_o_items"}},{"$addFields":{"__joined_o_items":{"$filter":{"input":"$__joined_o_items","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$_id"}]},{"$not":[{"$isArray":"$$this._id"}]},{"$eq":["$$this._id","$_id"]}]}}}}},{"$unwind":"$__joined_o_items"},{"$unwind":{"path":"$__joined_o_items.items","includeArrayIndex":"__joined_o_items_items_idx"}},{"$project":{"test_DOT_o_DOT_c":"$c","test_DOT_o_items_DOT_s":"$__joined_o_items.items.s","_id":{"$numberInt":"0"}}}])j");
  g.SameRows(self);
  // The main table on the right of a left join with another condition: the array of
  // the left side is not the right side's.
  const std::string left =
      "SELECT o.c, o_items.s FROM o_items LEFT JOIN o ON o._id = o_items._id AND o.c > 1";
  PushdownFixture h;
  // Here the rows of o_items are the ones to keep, so the items are unwound first and o is looked
  // up for each of them. The test o.c > 1 filters the joined array before its $unwind. Document 0,
  // whose c is 1, therefore keeps its o_items rows, with o.c NULL.
  EXPECT_EQ(
      h.Shape(left),
      R"j(test.o [{"$unwind":{"path":"$items","includeArrayIndex":"items_idx"}},{"$lookup":{"from":"o","localField":"_id","foreignField":"_id","as":"__joined_o"}},{"$addFields":{"__joined_o":{"$filter":{"input":"$__joined_o","as":"this","cond":{"$and":[{"$not":[{"$isArray":"$_id"}]},{"$not":[{"$isArray":"$$this._id"}]},{"$eq":["$$this._id","$_id"]}]}}}}},{"$project":{"__joined_o":{"$cond":{"if":{"$lte":["$_id",{"$literal":null}]},"then":[],"else":"$__joined_o"}},"_id":{"$numberInt":"1"},"items_idx":{"$numberInt":"1"},"items.q":{"$numberInt":"1"},"items.s":{"$numberInt":"1"}}},{"$addFields":{"__joined_o":{"$filter":{"input":"$__joined_o","as":"this","cond":{"$let":{"vars":{"left":{"$numberLong":"1"},"right":"$$this.c"},"in":{"$cond":{"if":{"$or":[{"$lte":["$$left",null]},{"$lte":["$$right",null]}]},"then":null,"else":{"$lt":["$$left","$$right"]}}}}}}}}},{"$unwind":{"path":"$__joined_o","preserveNullAndEmptyArrays":true}},{"$project":{"test_DOT_o_DOT_c":"$__joined_o.c","test_DOT_o_items_DOT_s":"$items.s","_id":{"$numberInt":"0"}}}])j");
  h.SameRows(left);
}

// A subquery in the rest of a left join's condition is not translated for the
// joined array (its lookups would have to run per element); the subquery runs in
// memory with its own plans, wherever the join then goes.
TEST(JoinPushdownTest, LeftJoinConditionWithASubquery) {
  PushdownFixture f;
  // Only the rows are compared, so the plan is free to change. The NOT IN belongs to the ON
  // condition: a jl row that fails it must still appear, with v NULL, and is not dropped as it
  // would be under WHERE.
  f.SameRows(
      "SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.x = jr.y AND jl.z NOT IN (SELECT jr.v FROM "
      "jr)");
}

// A side that groups (a derived table, a CTE read twice) is never the sub-pipeline of a
// correlated lookup, which the database would run again for every document of the
// other side: the join stays in memory over the two pipelines, each run once, and a
// correlated subquery over a grouped CTE runs in memory, by key, over the CTE's
// pipeline run once.
TEST(JoinPushdownTest, AggregatedSidesAreComputedOnce) {
  PushdownFixture f;
  struct Case {
    std::string sql;
    std::string in_memory;  // the stages left above the pipelines
  };
  // The second statement joins two readings of one CTE on their counts rather than on the group
  // key. The third has no join at all: its subquery depends on w1.s, and the filter that compares
  // w1.n with it is the stage left in memory.
  const std::vector<Case> cases = {
      {"SELECT a.k, a.n, b.m FROM (SELECT x AS k, COUNT(*) AS n FROM jl GROUP BY x) a JOIN "
       "(SELECT y AS k, SUM(v) AS m FROM jr GROUP BY y) b ON a.k = b.k",
       "ProjectStage > JoinStage > test.jl [{\"$group\""},
      {"WITH w AS (SELECT z AS k, COUNT(*) AS n FROM jl GROUP BY z) SELECT y.k, z.n FROM w y "
       "JOIN w z ON y.n = z.n",
       "ProjectStage > JoinStage > test.jl [{\"$group\""},
      {"WITH w AS (SELECT x AS k, z AS s, COUNT(*) AS n FROM jl GROUP BY x, z) SELECT w1.k FROM w "
       "w1 WHERE w1.n >= (SELECT MAX(n) FROM w w2 WHERE w2.s = w1.s)",
       "ProjectStage > FilterStage > test.jl [{\"$group\""},
  };
  for (const Case& c : cases) {
    const std::string shape = f.Shape(c.sql);
    // The needle includes the quotes, so it finds the "let" of a correlated lookup but not the
    // "$let" expression, which may appear in a pipeline for other reasons.
    EXPECT_THAT(shape, Not(HasSubstr("\"let\""))) << c.sql;
    EXPECT_EQ(shape.substr(0, c.in_memory.size()), c.in_memory) << c.sql << "\n" << shape;
    f.SameRows(c.sql);
  }
}

// The statement planned as the server plans it, the optimizer's passes included.
struct OptimizedPushdown {
  // The configuration is a member beside the fixture because the fixture refers to it by pointer,
  // so it has to live as long as statements are planned. A copy of this struct would hold a
  // fixture that still points at the first one's configuration; use it in place, as the tests here
  // do.
  PushdownFixture f;
  OptimizerConfig o;
  explicit OptimizedPushdown(procutil::Version version = {4, 4, 0}) : f(version) {
    // Set in the body, when both members exist, and so before a test can plan anything through f.
    f.qcfg.oCfg = &o;
  }
};

// A side of at most one row (a grouping without keys or by constants) is copied into
// each document: a scalar subquery of an aggregate without GROUP BY is one lookup run once,
// and a DISTINCT of constants over a cross join, whose sides the optimizer reduces to a
// row each, is one pipeline.
TEST(JoinPushdownTest, OneRowSidesAreLookedUp) {
  // An aggregate without GROUP BY gives one row even when its WHERE leaves nothing. COUNT(*) must
  // then come out as 0 and not as NULL, and the row comparison at the end of the loop is what
  // checks that.
  OptimizedPushdown o;
  struct Case {
    std::string sql, shape_prefix;
  };
  // The row count of a pipeline gives the DISTINCT's rows.
  const std::string one_pipeline =
      R"j(ProjectStage > RowGeneratorStage > test.jl [{"$group":{"_id":{"group_key_0":{"$literal":true}}}},{"$lookup":{"from":"jr","pipeline":[{"$group":{"_id":{"group_key_0":{"$literal":true}}}}],"as":"__joined_jr"}},{"$unwind":"$__joined_jr"})j";
  // For the DISTINCT cases each side is grouped by a literal and so shrinks to one document at
  // most before it is joined; the cross join then has one row instead of the product of the table
  // sizes. The three-table statement shares the prefix because its first two sides are planned in
  // the same way.
  const std::vector<Case> cases = {
      {"SELECT jl.z, (SELECT MAX(jr.v) FROM jr) AS m FROM jl", R"j(test.jl [{"$lookup")j"},
      {"SELECT jl.z, (SELECT COUNT(*) FROM jr WHERE jr.v > 100) AS m FROM jl",
       R"j(test.jl [{"$lookup")j"},
      {"SELECT DISTINCT 1 FROM jl, jr", one_pipeline},
      {"SELECT DISTINCT 1, 'k' FROM jl, jr, o", one_pipeline},
  };
  for (const auto& [sql, prefix] : cases) {
    const std::string shape = o.f.Shape(sql);
    EXPECT_EQ(shape.substr(0, prefix.size()), prefix) << sql << "\n" << shape;
    // Without "let" the sub-pipeline depends on nothing in the outer document, which is the
    // condition for running it once.
    EXPECT_THAT(shape, Not(HasSubstr("\"let\""))) << sql;
    // A RowGeneratorStage may stand above the pipeline without counting as a failure: the whole
    // join below it was pushed down.
    EXPECT_TRUE(!g_failures.has_value()) << sql << ": " << ::testing::PrintToString(JoinFailureTexts());
    o.f.SameRows(sql);
  }
}

// A join on a key unique in the table it adds stays a lookup on that key whatever else
// the statement filters: the added table's filter follows the lookup, and a subquery
// on the first table runs after the join has dropped the rows it drops (a server that
// meets its values by an equality lookup; before that the subquery is hashed in memory).
TEST(JoinPushdownTest, KeyedJoinWithFiltersStaysALookupOnItsKey) {
  // The version is given explicitly because the place of the subquery depends on it; the default
  // of OptimizedPushdown is 4.4.0.
  OptimizedPushdown o({5, 0, 0});
  PushdownFixture& f = o.f;
  // The comma join has no ON condition. Its key, jr.y = jl._id, has to be taken out of a WHERE
  // that also filters jl and tests jr against a subquery.
  const std::string sql =
      "SELECT jr.v, jl.z FROM jr, jl WHERE jr.y = jl._id AND jl.z > 1 AND jr.v NOT IN (SELECT "
      "u.d FROM u)";
  const std::string got = f.Shape(sql);
  EXPECT_THAT(got, HasSubstr(R"("localField":"y","foreignField":"_id")")) << got;
  // "local_table__" begins the variable names of a lookup with a sub-pipeline, as in
  // ExpressiveLookup. Its absence shows that the filters did not turn the keyed lookup into one.
  EXPECT_THAT(got, Not(HasSubstr("local_table__"))) << got;
  // The order of stages is checked by position in the text: the lookup into u must stand after the
  // $unwind that drops the jr rows without a partner in jl.
  const size_t unwind = got.find(R"({"$unwind":"$__joined_jl"})");
  const size_t subquery = got.find(R"("from":"u")");
  // Both positions are asserted before they are compared. npos is the largest size_t, so a plan
  // without the subquery's lookup would otherwise pass the comparison below.
  ASSERT_NE(unwind, std::string::npos) << got;
  ASSERT_NE(subquery, std::string::npos) << got;
  EXPECT_GT(subquery, unwind) << got;
  f.SameRows(sql);
}

// An inner join that looks the added table up by "_id" drops the documents whose local
// value is an array before the lookup (the lookup would pair the array with its
// elements) and leaves the joined document as the lookup gave it; other foreign fields
// and left joins keep the exact test after the lookup.
TEST(JoinPushdownTest, LookupByIdNeedsNoTestAfterIt) {
  PushdownFixture f;
  const std::string by_id = "SELECT jr.v, jl.z FROM jr JOIN jl ON jr.y = jl._id";
  const std::string got = f.Shape(by_id);
  // The expected text runs from the $match into the $lookup, so it also proves that the array test
  // comes directly before it. A y of [1, 2] would otherwise be paired with the documents whose _id
  // is 1 and 2.
  EXPECT_THAT(
      got,
      HasSubstr(
          R"({"$match":{"$expr":{"$not":[{"$isArray":"$y"}]}}},{"$lookup":{"from":"jl","localField":"y","foreignField":"_id")"))
      << got;
  EXPECT_THAT(got, Not(HasSubstr("$filter"))) << got;
  f.SameRows(by_id);
  // Two joins that still need the $filter. The left join may not drop a document with an array in
  // y, because that row must come out with NULL. In the second the foreign field is jr.y and not
  // _id, so the foreign value can itself be an array and can only be tested after the lookup.
  for (const char* sql : {"SELECT jr.v, jl.z FROM jr LEFT JOIN jl ON jr.y = jl._id",
                          "SELECT jl.z, jr.v FROM jl JOIN jr ON jl.x = jr.y"}) {
    EXPECT_THAT(f.Shape(sql), HasSubstr("$filter")) << sql;
    f.SameRows(sql);
  }
}

// A comma-joined table equated with a table of a LEFT JOIN beside it is looked up on
// that equality, never joined to every document.
TEST(JoinPushdownTest, CommaJoinBesideALeftJoinIsLookedUpOnItsKey) {
  // The optimizer's passes are needed here, because the key linking jr to jl stands in the WHERE
  // clause and not in a join condition.
  OptimizedPushdown o;
  PushdownFixture& f = o.f;
  const std::string sql =
      "SELECT jl.z, jr.v, u.d FROM jl LEFT JOIN u ON jl.x = u.a, jr WHERE jl.z = jr.y";
  const std::string got = f.Shape(sql);
  // An empty sub-pipeline is how a lookup without any condition is written, as in
  // UncorrelatedForeignSidesAreReadOnce; it would attach all of jr to each document and leave the
  // equality to a later filter.
  EXPECT_THAT(got, Not(HasSubstr(R"("pipeline":[])"))) << got;
  // The equality has to reach jl through the LEFT JOIN with u. It may do so because z belongs to
  // jl, the side whose rows that join keeps, so no z is filled with NULL by it.
  EXPECT_THAT(got, HasSubstr(R"("localField":"z","foreignField":"y")")) << got;
  f.SameRows(sql);
}

}  // namespace
}  // namespace dravo::evaluator
