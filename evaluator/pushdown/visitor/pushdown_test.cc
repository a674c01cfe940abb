/*
 * Runs SQL statements through the pushdown and checks three things: the text of the resulting
 * plan, the rows it gives, and the failures recorded for stages that stay in memory. Most tests
 * build a fixture, optionally for one server version, adjust its configuration, and ask it for the
 * shape of a statement and then for its rows. The shape call also refreshes the global g_failures,
 * so a test has to read that before it asks for another shape. Other tests call the naming,
 * flattening and formatting helpers directly, or run PushdownPlan on a plan they algebrized
 * themselves.
 */
#include "evaluator/pushdown/visitor/pushdown.h"

#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/pushdown/visitor/pushdown_test_util.h"

namespace dravo::evaluator {
namespace {

// A golden text names the stages left in memory, outermost first, and then the source with its
// pipeline; here no stage stands before the source, so the whole statement runs in the database.
// The count without keys wraps its $group in $facet: $group gives no document for an empty input,
// while $facet gives one with an empty "group" array, which $ifNull then replaces by a row whose
// count is 0.
TEST(PushdownTest, FoldsWholeQueriesIntoOnePipeline) {
  PushdownFixture f;
  // For LIMIT 10 OFFSET 1 the $skip must stand before the $limit: the other way round, 10 rows
  // would be taken and one of them dropped, leaving 9. $sort takes field names only, so ORDER BY a
  // + 1 first stores the sum with $addFields, and the later a + 1 term finds that key already in
  // the sort. The second column of SELECT a, a gets the suffix _0, because two columns cannot
  // share one key of a document.
  CheckGoldens(
      f,
      {
          {"SELECT COUNT(*) FROM t",
           R"j(test.t [{"$facet":{"group":[{"$group":{"_id":{},"count(*)":{"$sum":{"$numberInt":"1"}}}}]}},{"$project":{"group":{"$ifNull":[{"$arrayElemAt":["$group",{"$literal":{"$numberInt":"0"}}]},{"_id":{},"count(*)":{"$literal":{"$numberInt":"0"}}}]}}},{"$replaceRoot":{"newRoot":"$group"}},{"$project":{"count(*)":"$count(*)","_id":{"$numberInt":"0"}}}])j"},
          {"SELECT a, b FROM t ORDER BY a DESC, b",
           R"j(test.t [{"$sort":{"a":{"$numberInt":"-1"},"b":{"$numberInt":"1"}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b","_id":{"$numberInt":"0"}}}])j",
           true},
          {"SELECT a FROM t ORDER BY a LIMIT 10 OFFSET 1",
           R"j(test.t [{"$sort":{"a":{"$numberInt":"1"}}},{"$skip":{"$numberLong":"1"}},{"$limit":{"$numberLong":"10"}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j",
           true},
          // The first term on a key decides its direction; a later one adds nothing.
          {"SELECT a, b FROM t ORDER BY a DESC, a, b",
           R"j(test.t [{"$sort":{"a":{"$numberInt":"-1"},"b":{"$numberInt":"1"}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b","_id":{"$numberInt":"0"}}}])j",
           true},
          {"SELECT a, a, b FROM t ORDER BY 1 DESC, 2, 3",
           R"j(test.t [{"$sort":{"a":{"$numberInt":"-1"},"b":{"$numberInt":"1"}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_a_0":"$a","test_DOT_t_DOT_b":"$b","_id":{"$numberInt":"0"}}}])j",
           true},
          {"SELECT a, b FROM t ORDER BY a + 1 DESC, b, a + 1",
           R"j(test.t [{"$addFields":{"test_DOT_t_DOT_a+1":{"$let":{"vars":{"left":"$a","right":{"$numberLong":"1"}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}}},{"$sort":{"test_DOT_t_DOT_a+1":{"$numberInt":"-1"},"b":{"$numberInt":"1"}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b","_id":{"$numberInt":"0"}}}])j",
           true},
          {"SELECT a FROM t WHERE FALSE",
           R"j(INFORMATION_SCHEMA.DUAL [{"$match":{"$expr":false}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j"},
      });
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// The shapes of each server version, before the pipeline optimizer, and the rows they
// give on the peer against the same plan evaluated in memory.
TEST(PushdownTest, ShapesByServerVersion) {
  // The lists pin what changes with the version. The condition on a + ab folds at 4.4.0 and stays
  // in memory at 3.6.0, 3.4.0 and 3.2.0. The unions fold at 4.4.0 and not at 4.3.3. SELECT 1 needs
  // just the number of rows, which $count gives at 4.4.0 and 3.4.0 and a $group gives at 3.2.0;
  // RowGeneratorStage then makes the rows from it. At 3.2.0 the computed sort key and GROUP_CONCAT
  // stay in memory too.
  const std::vector<std::pair<procutil::Version, std::vector<Golden>>> versions =
      {
          {{4, 4, 0},
           {
               {"SELECT 1 FROM t",
                R"j(ProjectStage > RowGeneratorStage > test.t [{"$count":"rowCount"}])j"},
               {"SELECT a FROM t WHERE a = 2 AND a + ab > 10",
                R"j(test.t [{"$match":{"a":{"$eq":{"$numberLong":"2"}}}},{"$match":{"$expr":{"$and":[{"$lt":[{"$numberLong":"10"},{"$let":{"vars":{"left":"$a","right":"$ab"},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}]},{"$gt":[{"$numberLong":"10"},null]},{"$gt":[{"$let":{"vars":{"left":"$a","right":"$ab"},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}},null]}]}}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a, SUM(ab) FROM t GROUP BY a",
                R"j(test.t [{"$group":{"_id":{"group_key_0":{"$ifNull":["$a",{"$literal":null}]}},"sum(test_DOT_t_DOT_ab)_count":{"$sum":{"$cond":{"if":{"$lte":["$ab",null]},"then":{"$numberInt":"0"},"else":{"$numberInt":"1"}}}},"sum(test_DOT_t_DOT_ab)":{"$sum":"$ab"}}},{"$project":{"_id":{"$numberInt":"0"},"test_DOT_t_DOT_a":"$_id.group_key_0","sum(test_DOT_t_DOT_ab)":{"$cond":["$sum(test_DOT_t_DOT_ab)_count","$sum(test_DOT_t_DOT_ab)",{"$literal":null}]}}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_t_DOT_a","test_DOT_sum(test_DOT_t_DOT_ab)":"$sum(test_DOT_t_DOT_ab)","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT COUNT(DISTINCT b) FROM t GROUP BY a",
                R"j(test.t [{"$group":{"_id":{"group_key_0":{"$ifNull":["$a",{"$literal":null}]}},"distinct test_DOT_t_DOT_b":{"$addToSet":"$b"}}},{"$project":{"_id":{"$numberInt":"0"},"count(distinct test_DOT_t_DOT_b)":{"$sum":[{"$map":{"input":"$distinct test_DOT_t_DOT_b","as":"i","in":{"$cond":[{"$lte":["$$i",{"$literal":null}]},{"$literal":{"$numberInt":"0"}},{"$literal":{"$numberInt":"1"}}]}}}]}}},{"$project":{"test_DOT_count(distinct test_DOT_t_DOT_b)":"$count(distinct test_DOT_t_DOT_b)","_id":{"$numberInt":"0"}}}])j",
                false, true},
               {"SELECT a FROM t UNION ALL SELECT a FROM u",
                R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}},{"$unionWith":{"coll":"u","pipeline":[{"$project":{"test_DOT_u_DOT_a":"$a"}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_u_DOT_a"}}]}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_t_DOT_a","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a FROM t UNION SELECT a FROM u",
                R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}},{"$unionWith":{"coll":"u","pipeline":[{"$project":{"test_DOT_u_DOT_a":"$a"}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_u_DOT_a"}}]}},{"$group":{"_id":{"group_key_0":{"$ifNull":["$test_DOT_t_DOT_a",{"$literal":null}]}}}},{"$project":{"test_DOT_t_DOT_a":"$_id.group_key_0","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT * FROM (SELECT a, b FROM t WHERE a > 1) AS d WHERE b = 'x'",
                R"j(test.t [{"$match":{"a":{"$gt":{"$numberLong":"1"}}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b"}},{"$match":{"test_DOT_t_DOT_b":{"$eq":"x"}}},{"$project":{"test_DOT_d_DOT_a":"$test_DOT_t_DOT_a","test_DOT_d_DOT_b":"$test_DOT_t_DOT_b","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a FROM t LIMIT 18446744073709551615",
                R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a FROM t LIMIT 9223372036854775807",
                R"j(test.t [{"$limit":{"$numberLong":"9223372036854775807"}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a, a FROM t",
                R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_a_0":"$a","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a FROM t ORDER BY a + 1",
                R"j(test.t [{"$addFields":{"test_DOT_t_DOT_a+1":{"$let":{"vars":{"left":"$a","right":{"$numberLong":"1"}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}}},{"$sort":{"test_DOT_t_DOT_a+1":{"$numberInt":"1"}}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j",
                true},
               {"SELECT a, GROUP_CONCAT(b) FROM t GROUP BY a",
                R"j(test.t [{"$group":{"_id":{"group_key_0":{"$ifNull":["$a",{"$literal":null}]}},"test_DOT_t_DOT_b":{"$push":"$b"}}},{"$project":{"_id":{"$numberInt":"0"},"test_DOT_t_DOT_a":"$_id.group_key_0","group_concat(test_DOT_t_DOT_b separator \",\")":{"$let":{"vars":{"result":{"$reduce":{"input":"$test_DOT_t_DOT_b","initialValue":{"$literal":null},"in":{"$cond":[{"$eq":["$$value",{"$literal":null}]},{"$cond":[{"$eq":["$$this",{"$literal":null}]},{"$literal":null},"$$this"]},{"$cond":[{"$eq":["$$this",{"$literal":null}]},"$$value",{"$cond":[{"$gte":[{"$strLenCP":"$$value"},{"$literal":{"$numberLong":"1024"}}]},"$$value",{"$concat":["$$value",{"$literal":","},"$$this"]}]}]}]}}}},"in":{"$cond":[{"$eq":["$$result",{"$literal":null}]},{"$literal":null},{"$substrCP":["$$result",{"$literal":{"$numberInt":"0"}},{"$literal":{"$numberLong":"1024"}}]}]}}}}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_t_DOT_a","test_DOT_group_concat(test_DOT_t_DOT_b separator \",\")":"$group_concat(test_DOT_t_DOT_b separator \",\")","_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a + 1, COUNT(*) + 1 FROM t GROUP BY a + 1", R"j(test.t [{"$group":{"_id":{"group_key_0":{"$ifNull":[{"$let":{"vars":{"left":"$a","right":{"$literal":{"$numberLong":"1"}}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$literal":{"$numberDouble":"9.223372036854776E+18"}}]},{"$and":[{"$lte":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$gt":["$$bigint",{"$literal":null}]},{"$or":[{"$lt":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$eq":[{"$type":["$$bigint"]},{"$literal":"double"}]}]}]}]},{"$toLong":[{"$concat":[{"$literal":"BIGINT value is out of range in '"},{"$literal":"("},{"$toString":["$$left"]},{"$literal":" + "},{"$toString":["$$right"]},{"$literal":")"},{"$literal":"'"}]}]},"$$bigint"]}}}}},{"$literal":null}]}},"test_DOT_t_DOT_a":{"$first":"$a"},"count(*)":{"$sum":{"$numberInt":"1"}}}},{"$project":{"test_DOT_t_DOT_a+1":{"$let":{"vars":{"left":"$test_DOT_t_DOT_a","right":{"$literal":{"$numberLong":"1"}}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$literal":{"$numberDouble":"9.223372036854776E+18"}}]},{"$and":[{"$lte":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$gt":["$$bigint",{"$literal":null}]},{"$or":[{"$lt":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$eq":[{"$type":["$$bigint"]},{"$literal":"double"}]}]}]}]},{"$toLong":[{"$concat":[{"$literal":"BIGINT value is out of range in '"},{"$literal":"("},{"$toString":["$$left"]},{"$literal":" + "},{"$toString":["$$right"]},{"$literal":")"},{"$literal":"'"}]}]},"$$bigint"]}}}}},"count(*)+1":{"$let":{"vars":{"left":"$count(*)","right":{"$literal":{"$numberLong":"1"}}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$literal":{"$numberDouble":"9.223372036854776E+18"}}]},{"$and":[{"$lte":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$gt":["$$bigint",{"$literal":null}]},{"$or":[{"$lt":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$eq":[{"$type":["$$bigint"]},{"$literal":"double"}]}]}]}]},{"$toLong":[{"$concat":[{"$literal":"BIGINT value is out of range in '"},{"$literal":"("},{"$toString":["$$left"]},{"$literal":" + "},{"$toString":["$$right"]},{"$literal":")"},{"$literal":"'"}]}]},"$$bigint"]}}}}},"_id":{"$numberInt":"0"}}}])j"},
               {"SELECT a FROM t WHERE a > 1 AND nopushdown(a) = 2",
                R"j(ProjectStage > FilterStage > test.t [{"$match":{"a":{"$gt":{"$numberLong":"1"}}}},{"$project":{"test_DOT_t_DOT_a":"$a"}}])j"},
               {"SELECT a, b FROM t WHERE a > 1 OR b = 'y'",
                R"j(test.t [{"$match":{"$or":[{"a":{"$gt":{"$numberLong":"1"}}},{"b":{"$eq":"y"}}]}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b","_id":{"$numberInt":"0"}}}])j"},
           }},
          {{4, 3, 3},
           {
               {"SELECT a FROM t UNION ALL SELECT a FROM u",
                R"j(ProjectStage > UnionStage > test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}}] > test.u [{"$project":{"test_DOT_u_DOT_a":"$a"}}])j"},
               {"SELECT a FROM t UNION SELECT a FROM u",
                R"j(ProjectStage > GroupByStage > UnionStage > test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}}] > test.u [{"$project":{"test_DOT_u_DOT_a":"$a"}}])j"},
           }},
          {{3, 6, 0},
           {
               {"SELECT a FROM t WHERE a = 2 AND a + ab > 10",
                R"j(ProjectStage > FilterStage > test.t [{"$match":{"a":{"$eq":{"$numberLong":"2"}}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_ab":"$ab"}}])j"},
           }},
          {{3, 4, 0},
           {
               {"SELECT 1 FROM t",
                R"j(ProjectStage > RowGeneratorStage > test.t [{"$count":"rowCount"}])j"},
               {"SELECT a FROM t WHERE a = 2 AND a + ab > 10",
                R"j(ProjectStage > FilterStage > test.t [{"$match":{"a":{"$eq":{"$numberLong":"2"}}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_ab":"$ab"}}])j"},
               // A condition over a missing field is missing, not null, and keeps no row.
               {"SELECT a FROM t WHERE CASE WHEN a > 2 THEN ab END",
                R"j(test.t [{"$addFields":{"__predicate":{"$let":{"vars":{"predicate":{"$cond":[{"$let":{"vars":{"left":{"$numberLong":"2"},"right":"$a"},"in":{"$cond":{"if":{"$or":[{"$lte":["$$left",null]},{"$lte":["$$right",null]}]},"then":null,"else":{"$lt":["$$left","$$right"]}}}}},"$ab",null]}},"in":{"$and":[{"$ne":["$$predicate",false]},{"$ne":["$$predicate",{"$numberInt":"0"}]},{"$ne":["$$predicate","0"]},{"$ne":["$$predicate","-0"]},{"$ne":["$$predicate","0.0"]},{"$ne":["$$predicate","-0.0"]},{"$gt":["$$predicate",null]}]}}}}},{"$match":{"__predicate":{"$eq":true}}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j"},
           }},
          {{3, 2, 0},
           {
               {"SELECT 1 FROM t",
                R"j(ProjectStage > RowGeneratorStage > test.t [{"$group":{"_id":{},"rowCount":{"$sum":{"$numberInt":"1"}}}}])j"},
               {"SELECT a FROM t WHERE a = 2 AND a + ab > 10",
                R"j(ProjectStage > FilterStage > test.t [{"$match":{"a":{"$eq":{"$numberLong":"2"}}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_ab":"$ab"}}])j"},
               {"SELECT a FROM t ORDER BY a + 1", R"j(ProjectStage > OrderByStage > test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}}])j",
                true},
               {"SELECT a, GROUP_CONCAT(b) FROM t GROUP BY a",
                R"j(ProjectStage > GroupByStage > test.t [{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b"}}])j"},
           }},
      };
  // The GROUP_CONCAT golden collects values with $push and joins them in a $reduce that passes
  // over nulls. It applies the limit of 1024 twice: the $reduce stops appending once the text is
  // that long, and $substrCP cuts what the last append added beyond it. A text of 1020 characters
  // plus "," and a value of 10 makes 1031 and is cut to 1024.
  for (const auto& [version, cases] : versions) {
    // The version is given to the constructor, so each list needs a fixture of its own; the same
    // statement may then appear in several lists with a different shape.
    PushdownFixture f(version);
    // In the 4.4.0 goldens a + ab > 10 is written as 10 < a + ab with two more terms that ask for
    // operands above null: null sorts below the numbers, so a null on the left of $lt would
    // otherwise pass as the smaller one. The $ifNull around a group key puts a missing field and a
    // null into the same group. For a > 1 AND nopushdown(a) = 2 the two terms part: the first
    // becomes a $match, the second stays in a FilterStage.
    CheckGoldens(f, cases);
  }
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// Flattens the failures of the last shape call into one list of texts, whatever stage they were
// recorded under. A text recorded under two stages appears twice, so the expected lists must
// repeat it.
std::vector<std::string> FailureTexts() {
  std::vector<std::string> out;
  // An unset g_failures gives an empty list here, so a caller that must tell "no pushdown" from
  // "no failures" has to look at g_failures itself.
  if (!g_failures) return out;
  for (const auto& [stage, list] : *g_failures) {
    for (const PushdownFailurePtr& f : list) out.push_back(f->Error());
  }
  // Sorting frees the expected lists from the order in which the map holds its stages; they are
  // therefore written in alphabetical order.
  std::sort(out.begin(), out.end());
  return out;
}

// Follows a failure from its cause up the plan: the stage or expression that cannot be folded
// records its own reason, while the stages above it report just that their source was not pushed
// down. The rows are compared after the failures were read, to show that a partly folded plan
// still answers correctly.
TEST(PushdownTest, RecordsWhyStagesStayInMemory) {
  // 4.3.3 is one patch below 4.3.4, the version named in the union's failure text further down, so
  // this fixture is the closest one that must refuse a union.
  PushdownFixture f({4, 3, 3});
  // The returned shape is dropped; the call is made for what it leaves in g_failures.
  f.Shape("SELECT a FROM t WHERE nopushdown(a) = 1");
  // Both of these are ASSERTs because the code after them dereferences the optional and the first
  // entry of its map; with an EXPECT the test would go on into an unset value.
  ASSERT_TRUE(g_failures.has_value());
  // The one entry belongs to ProjectStage: the filter that holds the call to nopushdown adds none
  // of its own to the map.
  ASSERT_EQ(g_failures->size(), 1u);
  // This is a reference into g_failures, so it may be used only until the next shape call replaces
  // the failures; the checks on it stand before that.
  const PushdownFailurePtr& first = g_failures->begin()->second.at(0);
  // The text is made of the stage name and the reason, with a full stop added at the end. The JSON
  // form below carries the same two parts as separate fields, without that full stop and with a
  // newline after the object.
  EXPECT_EQ(first->Error(), "failed to push down ProjectStage: unable to push down source stage.");
  EXPECT_EQ(first->MarshalJSON(),
            "{\"name\":\"ProjectStage\",\"reason\":\"unable to push down source stage\"}\n");
  f.SameRows("SELECT a FROM t WHERE nopushdown(a) = 1");

  // When a single select term cannot be translated, the failure names the expression rather than a
  // stage. The plain column b adds nothing to the list.
  f.Shape("SELECT nopushdown(a), b FROM t");
  EXPECT_THAT(FailureTexts(),
              ElementsAre("failed to push down SQLScalarFunctionExpr(nopushdown): no pushdown "
                          "implementation."));
  f.SameRows("SELECT nopushdown(a), b FROM t");

  // The shape has four stages above the two sources, ProjectStage twice, SubquerySourceStage and
  // UnionStage, and the list checked next has one failure for each of them.
  EXPECT_EQ(
      f.Shape("SELECT * FROM (SELECT a FROM t UNION ALL SELECT a FROM u) AS d"),
      R"j(ProjectStage > SubquerySourceStage > ProjectStage > UnionStage > test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}}] > test.u [{"$project":{"test_DOT_u_DOT_a":"$a"}}])j");
  // Only the UnionStage entry tells the cause. The outer and the inner ProjectStage give the same
  // text, which is why it is expected twice.
  EXPECT_THAT(
      FailureTexts(),
      ElementsAre("failed to push down ProjectStage: unable to push down source stage.",
                  "failed to push down ProjectStage: unable to push down source stage.",
                  "failed to push down SubquerySourceStage: unable to push down source stage.",
                  "failed to push down UnionStage: cannot push down union to DravoDB < 4.3.4."));
  f.SameRows("SELECT * FROM (SELECT a FROM t UNION ALL SELECT a FROM u) AS d");

  // Switched off, the plan is left as the algebrizer built it.
  f.pcfg.shouldPushDown = false;
  // "<no pushdown>" in place of a shape tells that no folded plan was seen for this statement,
  // although a > 1 is a condition that folds when the pushdown is on.
  EXPECT_EQ(f.Shape("SELECT a FROM t WHERE a > 1"), "<no pushdown>");
  // The failures are unset rather than empty: a pushdown that is switched off is not reported as
  // one that failed.
  EXPECT_FALSE(g_failures.has_value());
}

// Covers the numbers at the edge of the 64-bit ranges and the texts that cannot serve as document
// keys. The fixture's configuration is changed near the end and stays changed, so a check that
// relies on the row-generator optimization must stand before that point.
TEST(PushdownTest, LimitsAndKeys) {
  PushdownFixture f;
  // 2^64-1 is how MySQL clients say "no limit"; 2^63-1 still fits the pipeline.
  EXPECT_EQ(f.Shape("SELECT a FROM t LIMIT 18446744073709551615"),
            R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j");
  // Dropping the $limit for 2^64-1 must not change the answer, so the rows are compared as well as
  // the shape.
  f.SameRows("SELECT a FROM t LIMIT 18446744073709551615");
  EXPECT_EQ(
      f.Shape("SELECT a FROM t LIMIT 9223372036854775807"),
      R"j(test.t [{"$limit":{"$numberLong":"9223372036854775807"}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j");
  // The algebrizer already answers LIMIT 0 with an empty stage.
  EXPECT_EQ(f.Shape("SELECT a FROM t LIMIT 0"), "EmptyStage");
  // 9223372036854775808 is 2^63, one more than the largest signed 64-bit number. A limit that
  // large could be left out without losing a row, but leaving out an offset would bring back rows
  // that must be skipped, so the whole run ends in an error instead of a plan kept in memory.
  EXPECT_EQ(f.Shape("SELECT a FROM t LIMIT 9223372036854775808, 1"),
            "error: unable to pushdown limit: limit with offset '9223372036854775808' cannot be "
            "pushed down");

  // A key with a NUL byte is refused by the database: that column stays in memory.
  EXPECT_EQ(
      f.Shape("SELECT 'a\\0b', a FROM t"),
      R"j(ProjectStage > test.t [{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j");
  // The failure text ends with the literal itself, including its raw NUL. The byte is added
  // through std::string(1, '\0') because a C string literal converted to std::string would end at
  // it and lose the "b".
  EXPECT_THAT(FailureTexts(),
              ElementsAre("failed to push down ProjectStage: field name holds a NUL byte. expr=a" +
                          std::string(1, '\0') + "b"));
  // The literal is computed in memory above the source while column a still comes from the
  // pipeline; this checks that the two are put together into the right rows.
  f.SameRows("SELECT 'a\\0b', a FROM t");
  // In a value the byte is fine.
  EXPECT_EQ(
      f.Shape("SELECT COUNT(*) FROM t GROUP BY 'a\\0b'"),
      R"j(test.t [{"$group":{"_id":{"group_key_0":{"$literal":"a\u0000b"}},"count(*)":{"$sum":{"$numberInt":"1"}}}},{"$project":{"count(*)":"$count(*)","_id":{"$numberInt":"0"}}}])j");
  f.SameRows("SELECT COUNT(*) FROM t GROUP BY 'a\\0b'");

  // Without the row-generator optimization the literal is projected like any value.
  f.pcfg.allowRowGeneratorOptimization = false;
  // The literal has to be wrapped in $literal here: a bare number as the value of a $project key
  // means "include this field" and would not produce the value 1. The golden for the same
  // statement with the optimization on has a $count and a RowGeneratorStage instead.
  EXPECT_EQ(
      f.Shape("SELECT 1 FROM t"),
      R"j(test.t [{"$project":{"1":{"$literal":{"$numberLong":"1"}},"_id":{"$numberInt":"0"}}}])j");
  f.SameRows("SELECT 1 FROM t");
}

// The format settings belong to the fixture and are changed step by step, so each check depends on
// the assignments above it; a check moved elsewhere may run with another format.
TEST(PushdownTest, OutputFormats) {
  PushdownFixture f;
  f.pcfg.format = "jdbc";
  f.pcfg.formatVersion = 2;
  // Version 2 adds a second $project after the normal one. It packs the columns into one "values"
  // array in select order, so a reader finds them by position and not by name.
  EXPECT_EQ(
      f.Shape("SELECT a, b FROM t"),
      R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b","_id":{"$numberInt":"0"}}},{"$project":{"values":["$test_DOT_t_DOT_a","$test_DOT_t_DOT_b"],"_id":{"$numberInt":"0"}}}])j");
  // In version 1 each element of "values" is a document that describes the column beside its
  // value. For the plain column a the table, its alias and the column name are filled in; for ab +
  // 1 AS total they are null, and "columnAlias" with "total" is what names it. The database and
  // the type are given for both.
  const std::string v1 =
      R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_ab+1":{"$let":{"vars":{"left":"$ab","right":{"$literal":{"$numberLong":"1"}}},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$literal":{"$numberDouble":"9.223372036854776E+18"}}]},{"$and":[{"$lte":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$gt":["$$bigint",{"$literal":null}]},{"$or":[{"$lt":["$$bigint",{"$literal":{"$numberDouble":"-9.223372036854776E+18"}}]},{"$eq":[{"$type":["$$bigint"]},{"$literal":"double"}]}]}]}]},{"$toLong":[{"$concat":[{"$literal":"BIGINT value is out of range in '"},{"$literal":"("},{"$toString":["$$left"]},{"$literal":" + "},{"$toString":["$$right"]},{"$literal":")"},{"$literal":"'"}]}]},"$$bigint"]}}}}},"_id":{"$numberInt":"0"}}},{"$project":{"values":[{"database":{"$literal":"test"},"table":{"$literal":"t"},"tableAlias":{"$literal":"t"},"column":{"$literal":"a"},"columnAlias":{"$literal":"a"},"bsonType":{"$literal":"long"},"value":"$test_DOT_t_DOT_a"},{"database":{"$literal":"test"},"table":{"$literal":null},"tableAlias":{"$literal":null},"column":{"$literal":null},"columnAlias":{"$literal":"total"},"bsonType":{"$literal":"long"},"value":"$test_DOT_t_DOT_ab+1"}],"_id":{"$numberInt":"0"}}}])j";
  // The expected text was written above the settings, but it holds for "odbc" with version 1 only;
  // both assignments must come before the next shape call.
  f.pcfg.format = "odbc";
  f.pcfg.formatVersion = 1;
  const std::string got = f.Shape("SELECT a, ab + 1 AS total FROM t");
  EXPECT_EQ(got, v1);

  // This is the pipeline without a format stage, expected in each case below where the settings do
  // not name a known pair of format and version.
  const std::string plain =
      R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j";
  // An unknown format does not fail the statement: the plan is pushed down as usual and the last
  // $project is left out. The formatting function itself does return an error for the same name,
  // as the naming test further down shows.
  f.pcfg.format = "xml";
  EXPECT_EQ(f.Shape("SELECT a FROM t"), plain);
  f.pcfg.format = "jdbc";
  // An unknown version of a known format is treated like an unknown format: the pipeline ends
  // without the "values" stage.
  f.pcfg.formatVersion = 3;
  EXPECT_EQ(f.Shape("SELECT a FROM t"), plain);
  f.pcfg.formatVersion = 2;
  // With a valid format again, the stage is still left out, because this plan is not fully pushed
  // down. The FilterStage in memory reads the source's rows by their field names, which a "values"
  // array would hide from it.
  EXPECT_EQ(f.Shape("SELECT a FROM t WHERE nopushdown(a) = 1"),
            R"j(ProjectStage > FilterStage > test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}}])j");
}

// Tests the helpers on small inputs without running a statement: first the names, then the merging
// of nested operators, then the empty source and the output formats on a bare source.
TEST(PushdownTest, NamingAndFlattening) {
  // The double underscore stays here because the name holds no character that needs replacing; the
  // name two checks below shows it collapsing.
  EXPECT_EQ(sanitizeLetVarName("local_table__a_DOT_b"), "local_table__a_DOT_b");
  // The upper-case "P" is not a valid first letter and becomes "z". The space and the currency
  // sign after "Price" form one run of other characters and give a single "_", hence "zrice_".
  EXPECT_EQ(sanitizeLetVarName("Price \u20ac"), "zrice_");
  // The space makes the whole name subject to replacement, and then "_" counts as one of the other
  // characters too: both the "__" and the space shrink to one "_" each.
  EXPECT_EQ(sanitizeLetVarName("local_table__my field"), "local_table_my_field");
  // The registry maps two columns of d.t to field names that are already in use, the second with
  // the suffix that would be tried first.
  mappingRegistry r = newMappingRegistry();
  r.registerMapping("d", "t", "a", "__predicate", false);
  r.registerMapping("d", "t", "b", "__predicate_0", false);
  // "__predicate" is taken and so is "__predicate_0", so the search goes on to "__predicate_1".
  EXPECT_EQ(uniqueFieldName("__predicate", {&r}), "__predicate_1");
  EXPECT_EQ(uniqueFieldName("x", {&r}), "x");
  // Here the column is looked up, not the field name: (d, t, a) is mapped, so a suffix is added.
  // These suffixes start at 1, whereas those of uniqueFieldName start at 0.
  EXPECT_EQ(uniqueRegistryName(r, "d", "t", "a"), "a_1");
  EXPECT_EQ(uniqueRegistryName(r, "d", "t", "c"), "c");

  // Turns a plain name into a field reference, which is printed with a "$" before it, as in "$a".
  auto f = [](const char* n) { return astutil::FieldRefFromFieldName(n); };
  // Builds (a or b) or (c and (d and e)): one operator nested in itself on the left, and on the
  // right a different one that is nested in itself as well.
  ast::ExprPtr e =
      ast::NewBinary("$or", ast::NewBinary("$or", f("a"), f("b")),
                     ast::NewBinary("$and", f("c"), ast::NewBinary("$and", f("d"), f("e"))));
  ast::PipelinePtr p =
      flattenBinaryExprs(ast::NewPipeline({ast::NewMatchStage(ast::NewAggExpr(e))}));
  // The inner $or is drawn into the outer one, and the two $and become one list of three. The $and
  // as a whole stays a single member of the $or, since only an operator directly inside the same
  // operator may be merged without changing the meaning.
  EXPECT_EQ(dravoast::astprint::String(p),
            R"j([{"$match":{"$expr":{"$or":["$a","$b",{"$and":["$c","$d","$e"]}]}}}])j");

  // A source with names but without columns or a pipeline; it is used for the empty source and
  // again for the formats, so the fields set here matter to both.
  DravoSourceStage s;
  s.dbName_ = "test";
  s.collectionNames_ = {"t"};
  s.aliasNames_ = {"t"};
  s.selectIDs_ = {1};
  // The database and the collection are replaced while the alias "t" is kept, so the empty source
  // still goes under the name the statement uses.
  std::shared_ptr<DravoSourceStage> empty = createEmptyResultsDravoSourceStage(s);
  EXPECT_EQ(empty->dbName_, "INFORMATION_SCHEMA");
  EXPECT_THAT(empty->collectionNames_, ElementsAre("DUAL"));
  // A row limit of 0 is recorded on the stage in addition to the $match that lets no document
  // through.
  EXPECT_EQ(empty->LimitRowCount, 0);
  EXPECT_THAT(empty->aliasNames_, ElementsAre("t"));
  EXPECT_EQ(dravoast::astprint::String(empty->pipeline_), R"j([{"$match":{"$expr":false}}])j");

  // The format is checked by name before anything is built; the error quotes it so that a
  // misspelled setting can be seen.
  Result<ast::StagePtr> bad = formatPushdownOutput(s, "xml", 1);
  EXPECT_EQ(bad.status().ToString(), "unknown format: \"xml\"");
  bad = formatPushdownOutput(s, "jdbc", 3);
  EXPECT_EQ(bad.status().ToString(), "unknown format version for \"jdbc\": 3");
  // The source has no columns, so a valid format gives a stage with an empty "values" array and
  // not an error.
  Result<ast::StagePtr> none = formatPushdownOutput(s, "odbc", 2);
  // An ASSERT, because the next check dereferences the result.
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(dravoast::astprint::String(*none),
            R"j({"$project":{"values":[],"_id":{"$numberInt":"0"}}})j");
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// A $match before the $unwind keeps documents without a match from being unwound at all. The
// condition has to be repeated after it: a document whose arr is [{b: 1}, {b: 2}] passes the first
// $match for x = 1, is unwound into two rows, and the second row is dropped only by the later
// $match.
TEST(PushdownTest, MatchesBeforeTheUnwind) {
  PushdownFixture f;
  // In the first case y = 2 stays after the $unwind; only the condition on the array's elements is
  // run ahead. The index arr_idx does not exist until $unwind writes it, so a $match placed
  // earlier would find no such field. In the IN case only the positive half of the AND goes first,
  // which may let too many documents through but loses none, as the full condition follows.
  const std::vector<Golden> cases = {
      // Only the elements are read: an "$elemMatch" on the array runs first.
      {"SELECT x, y FROM w WHERE x = 1 AND y = 2",
       R"j(test.w [{"$match":{"arr":{"$elemMatch":{"b":{"$eq":{"$numberLong":"1"}}}}}},{"$unwind":{"path":"$arr","includeArrayIndex":"arr_idx"}},{"$match":{"$and":[{"arr.b":{"$eq":{"$numberLong":"1"}}},{"y":{"$eq":{"$numberLong":"2"}}}]}},{"$project":{"test_DOT_w_DOT_x":"$arr.b","test_DOT_w_DOT_y":"$y","_id":{"$numberInt":"0"}}}])j"},
      // The index is never moved.
      {"SELECT x FROM w WHERE i = 0",
       R"j(test.w [{"$unwind":{"path":"$arr","includeArrayIndex":"arr_idx"}},{"$match":{"arr_idx":{"$eq":{"$numberLong":"0"}}}},{"$project":{"test_DOT_w_DOT_x":"$arr.b","_id":{"$numberInt":"0"}}}])j"},
      // Each element is tested as its row is: a negation moves too.
      {"SELECT x FROM w WHERE x <> 1",
       R"j(test.w [{"$match":{"arr":{"$elemMatch":{"$and":[{"b":{"$ne":{"$numberLong":"1"}}},{"b":{"$ne":null}}]}}}},{"$unwind":{"path":"$arr","includeArrayIndex":"arr_idx"}},{"$match":{"$and":[{"arr.b":{"$ne":{"$numberLong":"1"}}},{"arr.b":{"$ne":null}}]}},{"$project":{"test_DOT_w_DOT_x":"$arr.b","_id":{"$numberInt":"0"}}}])j"},
      // Tested on the whole array, a negation fails for every array holding the
      // value, also where other elements make rows: only positive conditions move.
      {"SELECT tag FROM o_tags WHERE tag <> 'x'",
       R"j(test.o [{"$unwind":{"path":"$tags","includeArrayIndex":"tags_idx"}},{"$match":{"$and":[{"tags":{"$ne":"x"}},{"tags":{"$ne":null}}]}},{"$project":{"test_DOT_o_tags_DOT_tag":"$tags","_id":{"$numberInt":"0"}}}])j"},
      {"SELECT tag FROM o_tags WHERE tag IN ('y', 'z') AND tag <> 'z'",
       R"j(test.o [{"$match":{"$or":[{"tags":{"$eq":"y"}},{"tags":{"$eq":"z"}}]}},{"$unwind":{"path":"$tags","includeArrayIndex":"tags_idx"}},{"$match":{"$and":[{"$or":[{"tags":{"$eq":"y"}},{"tags":{"$eq":"z"}}]},{"$and":[{"tags":{"$ne":"z"}},{"tags":{"$ne":null}}]}]}},{"$project":{"test_DOT_o_tags_DOT_tag":"$tags","_id":{"$numberInt":"0"}}}])j"},
      {"SELECT tag FROM o_tags WHERE tag LIKE 'y%' OR tag = 'z'",
       R"j(test.o [{"$match":{"$or":[{"tags":{"$regex":"^y.*$","$options":"si"}},{"tags":{"$eq":"z"}}]}},{"$unwind":{"path":"$tags","includeArrayIndex":"tags_idx"}},{"$match":{"$or":[{"tags":{"$regex":"^y.*$","$options":"si"}},{"tags":{"$eq":"z"}}]}},{"$project":{"test_DOT_o_tags_DOT_tag":"$tags","_id":{"$numberInt":"0"}}}])j"},
  };
  // The shape shows where the $match stands and the rows show that moving it lost nothing; a
  // condition moved wrongly would show as missing rows here.
  for (const Golden& c : cases) {
    EXPECT_EQ(f.Shape(c.sql), c.shape) << c.sql;
    f.SameRows(c.sql);
  }
  // Three further negations on the array of plain values. For ["x", "y"] a test on the whole array
  // would refuse the document for holding "x", although its element "y" makes a row that NOT IN
  // ('x', 'z') must keep.
  for (const char* negation : {"SELECT tag FROM o_tags WHERE tag NOT IN ('x', 'z')",
                               "SELECT tag FROM o_tags WHERE tag NOT LIKE 'x%'",
                               "SELECT tag FROM o_tags WHERE NOT (tag = 'x' OR tag > 'y')"}) {
    // Only the beginning is compared: when $unwind is the first stage, no $match was put ahead of
    // it, whatever the rest looks like.
    EXPECT_THAT(f.Shape(negation), ::testing::StartsWith(R"j(test.o [{"$unwind")j")) << negation;
    f.SameRows(negation);
  }
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// A union of a number column and a text column is a text column, as in MySQL: pushed
// down, an integer side is converted to its text in the pipeline; a fraction, whose
// text the pipeline language writes otherwise than the server, keeps the union in
// memory. Either way the rows are those of the plan evaluated in memory.
TEST(PushdownTest, UnionOfANumberAndATextIsText) {
  PushdownFixture f;
  struct Case {
    std::string sql;
    std::string shape;
  };
  // The two sides are converted at different places. The first side rewrites its own column with
  // $addFields before the $unionWith; the second does it in the $project that renames its column
  // to the first side's name. "onNull" is null in both, so a NULL stays NULL and does not become a
  // text. For the UNION without ALL the conversion precedes the $group, so the rows are compared
  // as texts.
  const std::vector<Case> cases = {
      {"SELECT a FROM t UNION ALL SELECT b FROM t",
       R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}},{"$addFields":{"test_DOT_t_DOT_a":{"$convert":{"input":"$test_DOT_t_DOT_a","to":"string","onError":null,"onNull":null}}}},{"$unionWith":{"coll":"t","pipeline":[{"$project":{"test_DOT_t_DOT_b":"$b"}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_t_DOT_b"}}]}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_t_DOT_a","_id":{"$numberInt":"0"}}}])j"},
      {"SELECT b FROM t UNION ALL SELECT a FROM u",
       R"j(test.t [{"$project":{"test_DOT_t_DOT_b":"$b"}},{"$unionWith":{"coll":"u","pipeline":[{"$project":{"test_DOT_u_DOT_a":"$a"}},{"$project":{"test_DOT_t_DOT_b":{"$convert":{"input":"$test_DOT_u_DOT_a","to":{"$literal":"string"},"onError":{"$literal":null},"onNull":{"$literal":null}}}}}]}},{"$project":{"test_DOT_t_DOT_b":"$test_DOT_t_DOT_b","_id":{"$numberInt":"0"}}}])j"},
      {"SELECT a FROM t UNION SELECT b FROM t",
       R"j(test.t [{"$project":{"test_DOT_t_DOT_a":"$a"}},{"$addFields":{"test_DOT_t_DOT_a":{"$convert":{"input":"$test_DOT_t_DOT_a","to":"string","onError":null,"onNull":null}}}},{"$unionWith":{"coll":"t","pipeline":[{"$project":{"test_DOT_t_DOT_b":"$b"}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_t_DOT_b"}}]}},{"$group":{"_id":{"group_key_0":{"$ifNull":["$test_DOT_t_DOT_a",{"$literal":null}]}}}},{"$project":{"test_DOT_t_DOT_a":"$_id.group_key_0","_id":{"$numberInt":"0"}}}])j"},
      {"SELECT a / 2 FROM t UNION ALL SELECT b FROM t",
       R"j(ProjectStage > UnionStage > test.t [{"$project":{"test_DOT_t_DOT_a/2":{"$let":{"vars":{"left":"$a","right":{"$literal":{"$numberLong":"2"}}},"in":{"$cond":[{"$eq":["$$right",{"$literal":{"$numberInt":"0"}}]},{"$literal":null},{"$let":{"vars":{"double":{"$divide":["$$left","$$right"]}},"in":{"$cond":[{"$and":[{"$eq":[{"$abs":["$$double"]},{"$literal":{"$numberDouble":"Infinity"}}]},{"$ne":[{"$abs":["$$left"]},{"$literal":{"$numberDouble":"Infinity"}}]},{"$ne":[{"$abs":["$$right"]},{"$literal":{"$numberDouble":"Infinity"}}]}]},{"$toLong":[{"$concat":[{"$literal":"DOUBLE value is out of range in '"},{"$literal":"("},{"$cond":[{"$eq":[{"$type":["$$left"]},{"$literal":"double"}]},{"$concat":[{"$literal":"~"},{"$toString":["$$left"]}]},{"$toString":["$$left"]}]},{"$literal":" / "},{"$cond":[{"$eq":[{"$type":["$$right"]},{"$literal":"double"}]},{"$concat":[{"$literal":"~"},{"$toString":["$$right"]}]},{"$toString":["$$right"]}]},{"$literal":")"},{"$literal":"'"}]}]},"$$double"]}}}]}}}}}] > test.t [{"$project":{"test_DOT_t_DOT_b":"$b"}}])j"},
  };
  for (const Case& c : cases) {
    // The case with a / 2 is expected to keep both sides as sources of their own under a
    // UnionStage in memory; the other three are expected to be one pipeline.
    EXPECT_EQ(f.Shape(c.sql), c.shape) << c.sql;
    f.SameRows(c.sql);
    // The comparison of the rows would also hold if both ways of evaluating gave the column the
    // same wrong type, so the statement is run once more to read the type the result reports.
    Result<std::shared_ptr<QueryResult>> r = ExecuteSQL(Bg(), f.qcfg, c.sql);
    // The result is dereferenced on the next line, so a failed statement has to end the test here.
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    EXPECT_EQ((*r)->Columns.at(0)->ColumnType->EvalType, types::EvalString) << c.sql;
    // The texts keep their letters: a number column would read "x" as 0.
    EXPECT_THAT(f.Rows(c.sql, true), ::testing::Contains(HasSubstr("=x"))) << c.sql;
  }
}

// A union of a truth value and a number is a number column: pushed down, the truth
// value becomes 1 or 0 in the pipeline, so the database orders and aggregates it
// among the numbers (true would come after every number).
TEST(PushdownTest, UnionOfATruthValueAndANumberIsANumber) {
  PushdownFixture f;
  // The second and third statement would show a missing conversion in their rows: with true sorted
  // after the numbers, MAX would pick it over any number from u, and ORDER BY x DESC LIMIT 2 would
  // put the truth values first.
  for (const std::string sql :
       {"SELECT a > 1 AS x FROM t UNION ALL SELECT a FROM u",
        "SELECT MAX(d.x) AS m FROM (SELECT a > 1 AS x FROM t UNION ALL SELECT a FROM u) d",
        "SELECT a > 1 AS x FROM t UNION ALL SELECT a FROM u ORDER BY x DESC LIMIT 2"}) {
    // Only the conversion to "int" is looked for, since it is the one part of these pipelines that
    // the test is about.
    EXPECT_THAT(f.Shape(sql), HasSubstr(R"j("to":"int")j")) << sql;
    f.SameRows(sql, true);
  }
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// An aggregate subquery over DUAL groups its one row; an outer column beside the
// aggregate (in its select list, HAVING or GROUP BY) is read from the outer row, as
// MySQL does, both in memory and pushed down.
TEST(PushdownTest, AggregateSubqueryOverDualReadsOuterColumns) {
  PushdownFixture f;
  // DUAL has one row, so COUNT(*) is 1 and a = 7 gives 8; for a = NULL the sum is NULL. With
  // HAVING t.a > 2 the group is dropped for a = 1, the subquery gives no row and its value is
  // NULL, while a = 3 keeps the group and gives 1. The last case groups by an outer column, which
  // is constant for each outer row, so t.b is simply the b of that row.
  const std::vector<RowsCase> cases = {
      {"SELECT a, (SELECT COUNT(*) + t.a FROM DUAL) AS s FROM t",
       {"a=1 s=2", "a=2 s=3", "a=2 s=3", "a=3 s=4", "a=7 s=8", "a=NULL s=NULL"}},
      {"SELECT a, (SELECT t.a + COUNT(*)) AS s FROM t",
       {"a=1 s=2", "a=2 s=3", "a=2 s=3", "a=3 s=4", "a=7 s=8", "a=NULL s=NULL"}},
      {"SELECT a, (SELECT COUNT(*) FROM DUAL HAVING t.a > 2) AS s FROM t",
       {"a=1 s=NULL", "a=2 s=NULL", "a=2 s=NULL", "a=3 s=1", "a=7 s=1", "a=NULL s=NULL"}},
      {"SELECT a, (SELECT t.b FROM DUAL GROUP BY t.a) AS s FROM t",
       {"a=1 s=x", "a=2 s=x", "a=2 s=y", "a=3 s=z", "a=7 s=x", "a=NULL s=y"}},
  };
  // The expected rows are spelled out and checked both in memory and pushed down, so an error the
  // two share is found too.
  for (const RowsCase& c : cases) f.SameRowsOnBothRoads(c.sql, c.want);
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// SUM(DISTINCT x) of a group without a number, or of no rows, is NULL on both roads,
// as the sum of the rows is.
TEST(PushdownTest, DistinctSumOfNoNumberIsNull) {
  PushdownFixture f;
  // For a = 2 the table has ab = 20 and ab = NULL, and the sum is 20; for a = 3 the only ab is
  // NULL, so the sum is NULL. The last case sets the two aggregates side by side: over the same
  // rows the sum is NULL while the count is 0.
  const std::vector<RowsCase> cases = {
      {"SELECT a, SUM(DISTINCT ab) AS s FROM t GROUP BY a",
       {"a=1 s=10", "a=2 s=20", "a=3 s=NULL", "a=7 s=1", "a=NULL s=5"}},
      {"SELECT SUM(DISTINCT ab) AS s FROM t WHERE a > 100", {"s=NULL"}},
      {"SELECT SUM(DISTINCT ab) AS s, COUNT(DISTINCT ab) AS n FROM t WHERE a = 3", {"s=NULL n=0"}},
  };
  for (const RowsCase& c : cases) f.SameRowsOnBothRoads(c.sql, c.want);
  // The sum of the collected values counts them first, as the sum of the rows does.
  const Golden shape = {
      "SELECT SUM(DISTINCT ab) AS s FROM t GROUP BY a",
      R"j(test.t [{"$group":{"_id":{"group_key_0":{"$ifNull":["$a",{"$literal":null}]}},"distinct test_DOT_t_DOT_ab":{"$addToSet":"$ab"}}},{"$project":{"_id":{"$numberInt":"0"},"sum(distinct test_DOT_t_DOT_ab)":{"$cond":[{"$sum":[{"$map":{"input":"$distinct test_DOT_t_DOT_ab","as":"i","in":{"$cond":[{"$lte":["$$i",{"$literal":null}]},{"$literal":{"$numberInt":"0"}},{"$literal":{"$numberInt":"1"}}]}}}]},{"$sum":"$distinct test_DOT_t_DOT_ab"},{"$literal":null}]}}},{"$project":{"test_DOT_sum(distinct test_DOT_t_DOT_ab)":"$sum(distinct test_DOT_t_DOT_ab)","_id":{"$numberInt":"0"}}}])j"};
  // $addToSet may collect a null, and $sum passes over it and gives 0 when nothing else is there.
  // The $map therefore turns the set [20, null] into [1, 0], whose sum 1 lets the $cond take the
  // real sum of 20; for [null] it is 0, which counts as false and gives null.
  EXPECT_EQ(f.Shape(shape.sql), shape.shape) << shape.sql;
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// A text CASE (COALESCE, IF) folded to its date branch is still a text under an
// aggregate or a grouping: the date's text, not the datetime's text the pipeline's
// value would read as.
TEST(PushdownTest, AFoldedTextCaseStaysAText) {
  // The expected texts have no time part. They would gain one if the folded branch kept its date
  // type and were read back as a datetime.
  PushdownFixture f;
  // The fixture's configuration keeps a pointer to this object, so it has to outlive the last
  // statement run through f.
  const OptimizerConfig folding;
  f.qcfg.oCfg = &folding;
  // In each statement the condition or the first argument is constant, so b is never chosen: 1 = 1
  // holds, and the date given to COALESCE is not NULL. The declared type still comes from both
  // branches and is a text.
  const std::vector<RowsCase> cases = {
      {"SELECT MIN(CASE WHEN 1 = 1 THEN DATE '2024-07-04' ELSE b END) AS m FROM t",
       {"m=2024-07-04"}},
      {"SELECT a, MAX(COALESCE(DATE '2024-07-04', b)) AS m FROM t WHERE a < 3 GROUP BY a",
       {"a=1 m=2024-07-04", "a=2 m=2024-07-04"}},
      {"SELECT b, MIN(IF(1 = 1, DATE '2024-07-04', b)) AS m FROM t GROUP BY b",
       {"b=x m=2024-07-04", "b=y m=2024-07-04", "b=z m=2024-07-04"}},
  };
  for (const RowsCase& c : cases) f.SameRowsOnBothRoads(c.sql, c.want);
  const Golden shape = {
      "SELECT MIN(CASE WHEN 1 = 1 THEN DATE '2024-07-04' ELSE b END) AS m FROM t",
      R"j(test.t [{"$facet":{"group":[{"$group":{"_id":{},"min(2024-07-04)":{"$min":"2024-07-04"}}}]}},{"$project":{"group":{"$ifNull":[{"$arrayElemAt":["$group",{"$literal":{"$numberInt":"0"}}]},{"_id":{},"min(2024-07-04)":{"$literal":null}}]}}},{"$replaceRoot":{"newRoot":"$group"}},{"$project":{"test_DOT_min(case when (1 = 1) then 2024-07-04 else test_DOT_t_DOT_b end)":"$min(2024-07-04)","_id":{"$numberInt":"0"}}}])j"};
  // The accumulator is named after the folded argument, "min(2024-07-04)", and takes the date as a
  // plain string. The last $project gives the column the name made from the CASE as it was
  // written, so folding does not change what the reader of the result sees.
  EXPECT_EQ(f.Shape(shape.sql), shape.shape) << shape.sql;
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// A pushed-down SUM tells a group without a value from a sum of 0 by a count of the
// rows where its argument is not NULL. Arguments NULL on the same rows share that count
// (a COUNT of them too); an argument never NULL needs none in a group with keys, and
// reads the count of rows in a grouping without keys.
TEST(PushdownTest, SumsShareTheirCounts) {
  PushdownFixture f;
  // In the first golden COUNT(ab) has no accumulator of its own and reads the count of SUM(ab),
  // while each BIGINT calculation carries a count for itself. SUM(1) has none, since a group with
  // keys exists only when it has a row. In the second, without keys, SUM(2), COUNT(*) and the sum
  // of IFNULL(ab, 0) all read one count of rows; over no rows the $ifNull document sets it to 0,
  // which turns the sums to NULL.
  const std::vector<Golden> shapes = {
      {"SELECT a, SUM(ab) AS s, SUM(ab * 2) AS d, COUNT(ab) AS n, SUM(ab + a) AS p, "
       "SUM(a + ab) AS q, SUM(1) AS o FROM t GROUP BY a",
       R"j(test.t [{"$group":{"_id":{"group_key_0":{"$ifNull":["$a",{"$literal":null}]}},"sum(test_DOT_t_DOT_ab)_count":{"$sum":{"$cond":{"if":{"$lte":["$ab",null]},"then":{"$numberInt":"0"},"else":{"$numberInt":"1"}}}},"sum(test_DOT_t_DOT_ab)":{"$sum":"$ab"},"sum(test_DOT_t_DOT_ab*2)_count":{"$sum":{"$cond":{"if":{"$lte":[{"$let":{"vars":{"left":"$ab","right":{"$numberLong":"2"}},"in":{"$let":{"vars":{"bigint":{"$multiply":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," * ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}},null]},"then":{"$numberInt":"0"},"else":{"$numberInt":"1"}}}},"sum(test_DOT_t_DOT_ab*2)":{"$sum":{"$let":{"vars":{"left":"$ab","right":{"$numberLong":"2"}},"in":{"$let":{"vars":{"bigint":{"$multiply":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," * ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}},"sum(test_DOT_t_DOT_ab+test_DOT_t_DOT_a)_count":{"$sum":{"$cond":{"if":{"$lte":[{"$let":{"vars":{"left":"$ab","right":"$a"},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}},null]},"then":{"$numberInt":"0"},"else":{"$numberInt":"1"}}}},"sum(test_DOT_t_DOT_ab+test_DOT_t_DOT_a)":{"$sum":{"$let":{"vars":{"left":"$ab","right":"$a"},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}},"sum(test_DOT_t_DOT_a+test_DOT_t_DOT_ab)_count":{"$sum":{"$cond":{"if":{"$lte":[{"$let":{"vars":{"left":"$a","right":"$ab"},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}},null]},"then":{"$numberInt":"0"},"else":{"$numberInt":"1"}}}},"sum(test_DOT_t_DOT_a+test_DOT_t_DOT_ab)":{"$sum":{"$let":{"vars":{"left":"$a","right":"$ab"},"in":{"$let":{"vars":{"bigint":{"$add":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," + ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}},"sum(1)":{"$sum":{"$numberLong":"1"}}}},{"$project":{"_id":{"$numberInt":"0"},"test_DOT_t_DOT_a":"$_id.group_key_0","sum(test_DOT_t_DOT_ab)":{"$cond":["$sum(test_DOT_t_DOT_ab)_count","$sum(test_DOT_t_DOT_ab)",{"$literal":null}]},"sum(test_DOT_t_DOT_ab*2)":{"$cond":["$sum(test_DOT_t_DOT_ab*2)_count","$sum(test_DOT_t_DOT_ab*2)",{"$literal":null}]},"count(test_DOT_t_DOT_ab)":"$sum(test_DOT_t_DOT_ab)_count","sum(test_DOT_t_DOT_ab+test_DOT_t_DOT_a)":{"$cond":["$sum(test_DOT_t_DOT_ab+test_DOT_t_DOT_a)_count","$sum(test_DOT_t_DOT_ab+test_DOT_t_DOT_a)",{"$literal":null}]},"sum(test_DOT_t_DOT_a+test_DOT_t_DOT_ab)":{"$cond":["$sum(test_DOT_t_DOT_a+test_DOT_t_DOT_ab)_count","$sum(test_DOT_t_DOT_a+test_DOT_t_DOT_ab)",{"$literal":null}]},"sum(1)":"$sum(1)"}},{"$project":{"test_DOT_t_DOT_a":"$test_DOT_t_DOT_a","test_DOT_sum(test_DOT_t_DOT_ab)":"$sum(test_DOT_t_DOT_ab)","test_DOT_sum(test_DOT_t_DOT_ab*2)":"$sum(test_DOT_t_DOT_ab*2)","test_DOT_count(test_DOT_t_DOT_ab)":"$count(test_DOT_t_DOT_ab)","test_DOT_sum(test_DOT_t_DOT_ab+test_DOT_t_DOT_a)":"$sum(test_DOT_t_DOT_ab+test_DOT_t_DOT_a)","test_DOT_sum(test_DOT_t_DOT_a+test_DOT_t_DOT_ab)":"$sum(test_DOT_t_DOT_a+test_DOT_t_DOT_ab)","sum(1)":"$sum(1)","_id":{"$numberInt":"0"}}}])j"},
      {"SELECT SUM(ab) AS s, SUM(ab - 1) AS d, SUM(2) AS o, COUNT(*) AS n, SUM(IFNULL(ab, 0)) "
       "AS z FROM t WHERE a > 1",
       R"j(test.t [{"$match":{"a":{"$gt":{"$numberLong":"1"}}}},{"$facet":{"group":[{"$group":{"_id":{},"sum(test_DOT_t_DOT_ab)_count":{"$sum":{"$cond":{"if":{"$lte":["$ab",null]},"then":{"$numberInt":"0"},"else":{"$numberInt":"1"}}}},"sum(test_DOT_t_DOT_ab)":{"$sum":"$ab"},"sum(test_DOT_t_DOT_ab-1)_count":{"$sum":{"$cond":{"if":{"$lte":[{"$let":{"vars":{"left":"$ab","right":{"$numberLong":"1"}},"in":{"$let":{"vars":{"bigint":{"$subtract":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," - ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}},null]},"then":{"$numberInt":"0"},"else":{"$numberInt":"1"}}}},"sum(test_DOT_t_DOT_ab-1)":{"$sum":{"$let":{"vars":{"left":"$ab","right":{"$numberLong":"1"}},"in":{"$let":{"vars":{"bigint":{"$subtract":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," - ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}}},"sum(2)_count":{"$sum":{"$numberInt":"1"}},"sum(2)":{"$sum":{"$numberLong":"2"}},"sum(case when (test_DOT_t_DOT_ab is NULL) then 0 else test_DOT_t_DOT_ab end)":{"$sum":{"$cond":[{"$lte":["$ab",null]},{"$numberLong":"0"},"$ab"]}}}}]}},{"$project":{"group":{"$ifNull":[{"$arrayElemAt":["$group",{"$literal":{"$numberInt":"0"}}]},{"_id":{},"sum(test_DOT_t_DOT_ab)_count":{"$literal":{"$numberInt":"0"}},"sum(test_DOT_t_DOT_ab)":{"$literal":{"$numberInt":"0"}},"sum(test_DOT_t_DOT_ab-1)_count":{"$literal":{"$numberInt":"0"}},"sum(test_DOT_t_DOT_ab-1)":{"$literal":{"$numberInt":"0"}},"sum(2)_count":{"$literal":{"$numberInt":"0"}},"sum(2)":{"$literal":{"$numberInt":"0"}},"sum(case when (test_DOT_t_DOT_ab is NULL) then 0 else test_DOT_t_DOT_ab end)":{"$literal":{"$numberInt":"0"}}}]}}},{"$replaceRoot":{"newRoot":"$group"}},{"$project":{"_id":{"$numberInt":"0"},"sum(test_DOT_t_DOT_ab)":{"$cond":["$sum(test_DOT_t_DOT_ab)_count","$sum(test_DOT_t_DOT_ab)",{"$literal":null}]},"sum(test_DOT_t_DOT_ab-1)":{"$cond":["$sum(test_DOT_t_DOT_ab-1)_count","$sum(test_DOT_t_DOT_ab-1)",{"$literal":null}]},"sum(2)":{"$cond":["$sum(2)_count","$sum(2)",{"$literal":null}]},"count(*)":"$sum(2)_count","sum(case when (test_DOT_t_DOT_ab is NULL) then 0 else test_DOT_t_DOT_ab end)":{"$cond":["$sum(2)_count","$sum(case when (test_DOT_t_DOT_ab is NULL) then 0 else test_DOT_t_DOT_ab end)",{"$literal":null}]}}},{"$project":{"test_DOT_sum(test_DOT_t_DOT_ab)":"$sum(test_DOT_t_DOT_ab)","test_DOT_sum(test_DOT_t_DOT_ab-1)":"$sum(test_DOT_t_DOT_ab-1)","sum(2)":"$sum(2)","count(*)":"$count(*)","test_DOT_sum(case when (test_DOT_t_DOT_ab is NULL) then 0 else test_DOT_t_DOT_ab end)":"$sum(case when (test_DOT_t_DOT_ab is NULL) then 0 else test_DOT_t_DOT_ab end)","_id":{"$numberInt":"0"}}}])j"},
  };
  // Only the shapes are compared here; the same two statements are the first two entries of the
  // row cases below, taken from this list so that the texts cannot drift apart.
  for (const Golden& g : shapes) EXPECT_EQ(f.Shape(g.sql), g.shape) << g.sql;
  // Groups whose argument is NULL or missing on every row (a = 3), or whose operands are
  // NULL on other rows than the sum's (a = NULL: ab + a), and groupings without keys
  // over no rows. A quotient is NULL also where no operand is (ab / 0 for a = 2).
  const std::vector<RowsCase> cases = {
      {shapes[0].sql,
       {"a=1 s=10 d=20 n=1 p=11 q=11 o=1", "a=2 s=20 d=40 n=1 p=22 q=22 o=2",
        "a=3 s=NULL d=NULL n=0 p=NULL q=NULL o=1", "a=7 s=1 d=2 n=1 p=8 q=8 o=1",
        "a=NULL s=5 d=10 n=1 p=NULL q=NULL o=1"}},
      {shapes[1].sql, {"s=21 d=19 o=8 n=4 z=21"}},
      {"SELECT a, COUNT(ab) AS n, COUNT(ab * 2) AS m, COUNT(*) AS r FROM t GROUP BY a",
       {"a=1 n=1 m=1 r=1", "a=2 n=1 m=1 r=2", "a=3 n=0 m=0 r=1", "a=7 n=1 m=1 r=1",
        "a=NULL n=1 m=1 r=1"}},
      {"SELECT SUM(ab) AS s, SUM(ab - 1) AS d, SUM(2) AS o, COUNT(*) AS n, SUM(IFNULL(ab, 0)) "
       "AS z FROM t WHERE a > 100",
       {"s=NULL d=NULL o=NULL n=0 z=NULL"}},
      {"SELECT SUM(ab) AS s, SUM(1) AS o, COUNT(ab) AS n, SUM(IFNULL(ab, 0)) AS z, "
       "SUM(DISTINCT ab) AS t FROM t WHERE a = 3",
       {"s=NULL o=1 n=0 z=0 t=NULL"}},
      {"SELECT a, SUM(ab / (a - 2)) AS s, SUM(IFNULL(ab, 0)) AS z, SUM(COALESCE(ab, a, 1)) AS c, "
       "SUM(-ab) AS m, SUM(ab) + SUM(DISTINCT ab) AS t FROM t GROUP BY a",
       {"a=1 s=-10 z=10 c=10 m=-10 t=20", "a=2 s=NULL z=20 c=22 m=-20 t=40",
        "a=3 s=NULL z=0 c=3 m=NULL t=NULL", "a=7 s=0.2 z=1 c=1 m=-1 t=2",
        "a=NULL s=NULL z=5 c=5 m=-5 t=10"}},
  };
  // For a = 2 the rows have ab = 20 and NULL: SUM(1) is 2 but COUNT(ab) is 1. For a > 1 the ab are
  // 20, NULL, NULL and 1, so SUM(ab) is 21, SUM(ab - 1) is 19 + 0 = 19 and SUM(2) over four rows
  // is 8. In the last case ab / (a - 2) is 10 / -1 = -10 for a = 1 and 1 / 5 = 0.2 for a = 7, and
  // COALESCE(ab, a, 1) adds 20 + 2 = 22 for a = 2.
  for (const RowsCase& c : cases) f.SameRowsOnBothRoads(c.sql, c.want);
  // A sum of thousands of terms (deeper than a plain thread's stack allows) still
  // shares the count of its one column. Its terms are decimals: a BIGINT sum checks each
  // step against the range, which nests it deeper than a pipeline may be.
  std::string deep = "ab";
  // Each step puts the text so far on the left of a new sum, so the parsed expression becomes 3000
  // levels deep.
  for (int i = 0; i < 3000; ++i) deep += " + 0.5";
  std::string shape;
  // The work is handed to RunOnStatementStack because recursion over the deep expression needs
  // more stack than the test's own thread has; the shape is passed out through the captured
  // variable, and the ASSERT covers a run that did not succeed.
  ASSERT_TRUE(RunOnStatementStack([&] {
                shape = f.Shape("SELECT a, SUM(ab) AS s, SUM(" + deep + ") AS d FROM t GROUP BY a");
              }).ok());
  // ab + 0.5 + 0.5 ... is NULL exactly where ab is, so its $cond must read the count that belongs
  // to SUM(ab). The match ends after the first term, which is enough to tell the long sum from the
  // plain one. The dot of 0.5 appears as _DOT_ in a field name.
  EXPECT_THAT(shape,
              HasSubstr(R"j("$cond":["$sum(test_DOT_t_DOT_ab)_count","$sum(test_DOT_t_DOT_ab+0_DOT_5)j"));
}

}  // namespace
}  // namespace dravo::evaluator

namespace dravo::evaluator {
namespace {

// Each level of nested scalar subqueries over a column of the outer row is pushed
// down once without correlation and once with it; the walk with it meets the levels
// below again and must not push them down once more, or every level doubles the work
// (30 levels would then never end).
TEST(PushdownTest, NestedCorrelatedSubqueriesCostOneWalkPerLevel) {
  PushdownFixture f;
  // nested(2) gives "SELECT a, (SELECT (SELECT t.a)) AS s FROM t": each round wraps one more
  // subquery, and only the innermost refers to the outer row.
  auto nested = [](int depth) {
    std::string sub = "t.a";
    for (int i = 0; i < depth; ++i) sub = "(SELECT " + sub + ")";
    return "SELECT a, " + sub + " AS s FROM t";
  };
  // Three levels are enough to check the values: each subquery hands the outer a through
  // unchanged, so s equals a in each row, NULL included.
  std::vector<std::string> rows = f.Rows(nested(3), true);
  // The statement has no ORDER BY, so the rows are sorted before they are compared; "NULL" comes
  // after the digits.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a=1 s=1", "a=2 s=2", "a=2 s=2", "a=3 s=3", "a=7 s=7",
                                            "a=NULL s=NULL"}));
  // With two walks per level, 30 levels would mean 2^30 walks, about a thousand million, so a
  // return of the doubling shows as a test that does not finish.
  for (int depth : {30, 63}) {
    std::string shape;
    ASSERT_TRUE(RunOnStatementStack([&] { shape = f.Shape(nested(depth)); }).ok());
    // The select list with its subqueries stays in memory over the source t; the beginning of the
    // shape is enough, because the test is about the pushdown ending at all.
    EXPECT_THAT(shape, ::testing::StartsWith("ProjectStage > test.t")) << depth;
  }
}

// IN and NOT IN over an uncorrelated subquery never copy every subquery value into every
// outer document (outer rows times subquery rows): where no equality lookup meets the
// values (a server before 5.0, a computed column, a row of columns), the membership stays
// in memory above the outer pipeline, which no longer reads u, and the subquery runs once
// into a hashed table. The rows keep MySQL's NULLs: a NULL among the values leaves an
// unmatched value NULL, and no rows make IN 0 and NOT IN 1 even for a NULL.
TEST(PushdownTest, MembershipIsHashedWhereThePipelineWouldCopyEveryValue) {
  struct Case {
    procutil::Version version;
    std::string sql;
    bool keyed;  // met by an equality lookup on the database
    std::vector<std::string> want;
  };
  // In the first case a = 1 is found in u, the other numbers are not, and a = NULL gives NULL. In
  // the second the values hold NULLs, so a = 1 is found while a = 2 is NULL rather than 0. In the
  // third no u has d > 9, and even the row with a = NULL (ab = 5) gets 0 and 1. The two cases at
  // 5.0.0 differ in the tested value: a + 0 is computed and cannot be looked up, the plain column
  // a can.
  const std::vector<Case> cases = {
      {{4, 4, 0},
       "SELECT ab, a IN (SELECT a FROM u) AS i, a NOT IN (SELECT a FROM u) AS n FROM t",
       false,
       {"ab=1 i=0 n=1", "ab=10 i=1 n=0", "ab=20 i=0 n=1", "ab=5 i=NULL n=NULL", "ab=NULL i=0 n=1",
        "ab=NULL i=0 n=1"}},
      {{4, 4, 0},
       "SELECT ab, a IN (SELECT ab FROM t) AS i, a NOT IN (SELECT ab FROM t) AS n FROM t",
       false,
       {"ab=1 i=NULL n=NULL", "ab=10 i=1 n=0", "ab=20 i=NULL n=NULL", "ab=5 i=NULL n=NULL",
        "ab=NULL i=NULL n=NULL", "ab=NULL i=NULL n=NULL"}},
      {{4, 4, 0},
       "SELECT ab, a IN (SELECT a FROM u WHERE d > 9) AS i, a NOT IN (SELECT a FROM u WHERE d > "
       "9) AS n FROM t WHERE ab < 10",
       false,
       {"ab=1 i=0 n=1", "ab=5 i=0 n=1"}},
      {{4, 4, 0},
       "SELECT jl._id FROM jl JOIN jr ON jl.x = jr.y WHERE jr.v NOT IN (SELECT d FROM u)",
       false,
       {"_id=0", "_id=0"}},
      {{4, 4, 0},
       "SELECT ab FROM t WHERE (a, b) IN (SELECT a, 'x' FROM u)",
       false,
       {"ab=10"}},
      {{5, 0, 0},
       "SELECT ab FROM t WHERE a + 0 IN (SELECT a + 0 FROM u)",
       false,
       {"ab=10"}},
      {{5, 0, 0},
       "SELECT ab, a NOT IN (SELECT a FROM u) AS n FROM t WHERE ab < 10",
       true,
       {"ab=1 n=1", "ab=5 n=NULL"}},
  };
  for (const Case& c : cases) {
    // The version decides whether an equality lookup is possible, so a fixture is built for each
    // case.
    PushdownFixture f(c.version);
    const std::string shape = f.Shape(c.sql);
    // The comparison works both ways: a keyed case must read u from inside the outer pipeline, and
    // the others must not mention it there.
    EXPECT_EQ(shape.find(R"("from":"u")") != std::string::npos, c.keyed) << c.sql << "\n" << shape;
    // The second case reads t in its subquery, so a search for u alone could not notice a lookup;
    // this one looks for the lookup's key. The closing quote is left out of the searched text, so
    // a name with more characters after "__subquery" matches as well.
    EXPECT_EQ(shape.find(R"("localField":"__subquery)") != std::string::npos, c.keyed)
        << c.sql << "\n" << shape;
    // The same expected rows must come out with the membership in memory and in the pipeline,
    // which covers the NULL rules for both.
    f.SameRowsOnBothRoads(c.sql, c.want);
  }
}

// A statement cancelled while it is planned stops in the pushdown walk: no plan
// reaches the pipeline optimizer.
TEST(PushdownTest, ACancelledStatementStopsTheWalk) {
  // PushdownPlan is called directly instead of through the fixture's shape call, so that the test
  // can hand it a context of its own.
  PushdownFixture f;
  Result<parser::Statement> stmt =
      f.Statement("SELECT a, (SELECT (SELECT t.a)) AS s FROM t WHERE a IN (SELECT a FROM u)");
  ASSERT_TRUE(stmt.ok());
  // The plan is built under a context that is not cancelled; otherwise the error might come from
  // the algebrizer and say nothing about the walk.
  Result<PlanStagePtr> plan = AlgebrizeQuery(*Context::Background(), f.cfg, *stmt);
  ASSERT_TRUE(plan.ok()) << plan.status().ToString();
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The cancel comes before the run, so the result does not depend on timing.
  cancel();
  // g_shape is global and may hold the shape of an earlier statement, so it is set to a known text
  // before the run.
  g_shape = "<no pushdown>";
  Result<PushdownResult> r = PushdownPlan(*ctx, f.pcfg, *plan);
  ASSERT_FALSE(r.ok());
  // The status must be the cancellation itself and not a pushdown failure that leaves stages in
  // memory; the two texts are compared.
  EXPECT_EQ(r.status().ToString(), ContextCanceled().ToString());
  // The unchanged text shows that the hook that runs after the folding was not reached, so the
  // pipeline optimizer did not get a plan either.
  EXPECT_EQ(g_shape, "<no pushdown>");
}

}  // namespace
}  // namespace dravo::evaluator
namespace dravo::evaluator {
namespace {

// A union whose first side reads a derived table gives columns of that side's SELECT;
// a term kept in memory above the pushed-down union (here the conversion of a column
// to the union's wide decimal) still finds its column in the pipeline's rows.
TEST(PushdownTest, UnionOverADerivedTableKeepsItsColumnsForMemory) {
  PushdownFixture f;
  // The first side gives six equal rows (NULL, -3.75, 1), one for each row of t. On the second
  // side SUM(a) is 1 + 2 + 2 + 3 + 7 = 15, which differs from 2, so NULLIF keeps it and the row is
  // (0, 1.5, 15). ORDER BY y DESC puts that row first. Only the rows are compared: a term in
  // memory that did not find its column would change them or fail the statement.
  f.SameRows(
      "SELECT NULL AS x, -3.75 AS y, 1 AS z FROM (SELECT 0 AS w FROM t) AS d "
      "UNION ALL (SELECT 0, 1.5, NULLIF(SUM(a), 2) FROM t) ORDER BY y DESC, x, z",
      true);
}

}  // namespace
}  // namespace dravo::evaluator
