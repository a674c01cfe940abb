// The golden cases of the passes: pipelines in, rewritten pipelines out.

#include "dravoast/optimizer/golden_cases.h"

namespace dravo::dravoast::optimizer::testing {

// Pairs of JSON pipelines pin down what each rewrite must produce and, just as much, what it must
// leave alone. The rows with a null second string expect the pipeline to stay as it was. A table
// holds the cases of one rewrite rule, or of refusals shared by several, and the last one shows
// the rules working together. The tables are constants without shared mutable state, and a single
// function at the end hands out pointers to them. Expected texts spell out field order and
// generated variable names, so a change in how a rewrite orders or names things shows up here.
const std::vector<GoldenCase> kKeysOfOneFieldAreComputedOncePerGroup = {
    {R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}])", nullptr},
    {R"([{"$group": {"_id": null, "n": {"$sum": 1}}}])", nullptr},
    {R"([{"$group": {"_id": {"x": "$a"}, "n": {"$sum": 1}}}])",
     R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}, {"$addFields": {"_id": {"x": "$_id"}}}])"},
    {R"([{"$group": {"_id": ["$a.b", "$a.b"]}}])",
     R"([{"$group": {"_id": "$a.b"}}, {"$addFields": {"_id": ["$_id", "$_id"]}}])"},
    // Two fields, two names, an operator below the top, an array index.
    {R"([{"$group": {"_id": {"x": "$a", "y": "$b"}}}])", nullptr},
    {R"([{"$group": {"_id": {"x": "$a", "y": "$a.b"}}}])", nullptr},
    {R"([{"$group": {"_id": {"$toUpper": {"$concat": ["$a", "x"]}}}}])", nullptr},
    {R"([{"$group": {"_id": {"x": "$a.0"}}}])", nullptr},
    {R"([{"$group": {"_id": {"x": {"$arrayElemAt": ["$a", 0]}}}}])", nullptr},
    // An operator on top may give one key for several values of the field
    // ("x" and "X" here): grouping by the field would split the group.
    {R"([{"$group": {"_id": {"$toUpper": "$a"}}}])", nullptr},
    {R"([{"$group": {"_id": {"$floor": "$a"}, "n": {"$sum": 1}}}])", nullptr},
};

// Reads are followed from the end of the pipeline back to its start. In the $replaceRoot row the
// last projection wants only x, so y goes from the new root; then nothing reads b or c, and the
// $addFields goes too. Without a later stage that narrows the fields, all of them are output and
// nothing may go, as in the $limit row. Where $group reads a field that the inclusion before it
// dropped, the projection becomes {"a": 0}, so that a is still missing for the group. A $facet
// whose only branch is unread stays, since it turns its input into one document.
const std::vector<GoldenCase> kUnreadDefinitionsAndStagesGo = {
    {R"([{"$addFields": {"a": 1}}, {"$limit": 1}])", nullptr},
    {R"([{"$addFields": {"a": 1, "b": 2}}, {"$project": {"a": 1}}])",
     R"([{"$addFields": {"a": 1}}, {"$project": {"a": 1}}])"},
    {R"([{"$addFields": {"b": 2}}, {"$project": {"a": 1}}])", R"([{"$project": {"a": 1}}])"},
    {R"([{"$lookup": {"from": "c", "localField": "k", "foreignField": "k", "as": "x"}},
           {"$project": {"a": 1}}])",
     R"([{"$project": {"a": 1}}])"},
    {R"([{"$project": {"a": 1, "b": 1, "_id": 0}}, {"$group": {"_id": "$a"}}])",
     R"([{"$project": {"a": 1, "_id": 0}}, {"$group": {"_id": "$a"}}])"},
    {R"([{"$project": {"b": 1}}, {"$group": {"_id": "$a"}}])",
     R"([{"$project": {"a": 0}}, {"$group": {"_id": "$a"}}])"},
    {R"([{"$project": {"b": 1}}, {"$count": "n"}])", R"([{"$count": "n"}])"},
    {R"([{"$group": {"_id": "$a", "x": {"$sum": "$b"}, "y": {"$sum": 1}}}, {"$project": {"y": 1}}])",
     R"([{"$group": {"_id": "$a", "y": {"$sum": 1}}}, {"$project": {"y": 1}}])"},
    {R"([{"$addFields": {"b": 1, "c": 2}}, {"$replaceRoot": {"newRoot": {"x": "$a", "y": "$b"}}},
           {"$project": {"x": 1}}])",
     R"([{"$replaceRoot": {"newRoot": {"x": "$a"}}}, {"$project": {"x": 1}}])"},
    {R"([{"$unwind": {"path": "$a", "includeArrayIndex": "i"}}, {"$project": {"a": 1}}])",
     R"([{"$unwind": "$a"}, {"$project": {"a": 1}}])"},
    {R"([{"$facet": {"p": [{"$limit": 1}], "q": [{"$skip": 1}]}}, {"$project": {"p": 1}}])",
     R"([{"$facet": {"p": [{"$limit": 1}]}}, {"$project": {"p": 1}}])"},
    {R"([{"$facet": {"q": [{"$skip": 1}]}}, {"$project": {"p": 1}}])", nullptr},
    // A facet that passes whole documents reads every field; every facet's reads
    // count, not only those of the first.
    {R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}, {"$facet": {"f": [{"$limit": 1}]}}])",
     nullptr},
    {R"([{"$addFields": {"b": 1, "c": 2}},
           {"$facet": {"p": [{"$count": "n"}], "q": [{"$group": {"_id": "$b"}}]}}])",
     R"([{"$addFields": {"b": 1}},
           {"$facet": {"p": [{"$count": "n"}], "q": [{"$group": {"_id": "$b"}}]}}])"},
    {R"([{"$bucketAuto": {"groupBy": "$x", "buckets": 5}}, {"$project": {"count": 1, "_id": 0}}])",
     nullptr},
    {R"([{"$sort": {"c": 1}}, {"$addFields": {"d": 1}}, {"$addFields": {"c": 2}},
           {"$project": {"c": 1}}])",
     R"([{"$sort": {"c": 1}}, {"$addFields": {"c": 2}}, {"$project": {"c": 1}}])"},
    // An inclusion projection keeps _id unless told otherwise: a later read
    // of _id keeps it (and what computes it) alive.
    {R"([{"$project": {"c": 1, "d": 1}}, {"$project": {"n": "$_id"}}])",
     R"([{"$project": {"_id": 1}}, {"$project": {"n": "$_id"}}])"},
    {R"([{"$group": {"_id": "$g", "s": {"$sum": "$b"}}}, {"$addFields": {"_id": ["$_id", "$_id"]}},
         {"$project": {"s": 1}}])",
     nullptr},
    {R"([{"$addFields": {"b": 1}}, {"$project": {"x": "$$ROOT"}}])", nullptr},
    {R"([{"$addFields": {"b": 1}}, {"$group": {"_id": null, "d": {"$push": "$$CURRENT"}}}])",
     nullptr},
    // Under a new CURRENT a path is not the field of that name: the stage reads
    // every field.
    {R"([{"$addFields": {"b": 1, "c": 2}}, {"$project": {"r": {"$let": {"vars": {"CURRENT": "$sub"}, "in": "$x"}}}}])",
     nullptr},
    // A stage kept verbatim may read anything: nothing before it is touched.
    {R"([{"$addFields": {"b": 1}}, {"$geoNear": {"near": [0, 0]}}, {"$project": {"a": 1}}])",
     nullptr},
};

// The later stage is rewritten in terms of the earlier one's input. After {"a": 1}, a projection
// of b finds nothing, so only _id is left and is written out. A bare 3 in $project would mean
// inclusion, hence the $literal when $addFields is folded into it. A read of c after a projection
// that dropped c is not merged, because it would pick up the input's c. An array is not pasted as
// the operand of $size, where it would be read as the argument list. Dotted projections apply
// element by element: keeping a.x of [{"x": 1, "y": 2}, {"y": 4}] leaves [{"x": 1}, {}].
const std::vector<GoldenCase> kMergesOfTwoStages = {
    {R"([{"$addFields": {"a": 1}}, {"$addFields": {"b": "$a"}}])",
     R"([{"$addFields": {"a": 1, "b": 1}}])"},
    {R"([{"$addFields": {"a": 1, "b": 2}}, {"$addFields": {"c": 3, "a": 4}}])",
     R"([{"$addFields": {"a": 4, "b": 2, "c": 3}}])"},
    {R"([{"$project": {"a": 1}}, {"$project": {"b": 1}}])", R"([{"$project": {"_id": 1}}])"},
    {R"([{"$project": {"_id": 0, "a": 1}}, {"$project": {"a": 1}}])",
     R"([{"$project": {"a": 1, "_id": 0}}])"},
    {R"([{"$project": {"_id": 0, "a": 1}}, {"$project": {"_id": 1}}])", nullptr},
    {R"([{"$project": {"a": 1}}, {"$addFields": {"a": {"$add": ["$a", 1]}}}])",
     R"([{"$project": {"a": {"$add": ["$a", 1]}}}])"},
    {R"([{"$addFields": {"x": [1, 2]}}, {"$addFields": {"n": {"$size": "$x"}}}])", nullptr},
    {R"([{"$project": {"a.x": "$p", "a.y": "$q"}}, {"$addFields": {"c": "$a", "d": "$a"}}])",
     R"([{"$project": {"a.x": "$p", "a.y": "$q", "c": {"x": "$p", "y": "$q"},
                         "d": {"x": "$p", "y": "$q"}}}])"},
    {R"([{"$project": {"a": 1}}, {"$addFields": {"b": "$c"}}])", nullptr},
    {R"([{"$addFields": {"a": 1}}, {"$match": {"a": 1}}, {"$addFields": {"b": 2}}])", nullptr},
    {R"([{"$project": {"a": 1}}, {"$unwind": "$a"}, {"$addFields": {"b": 2}}])", nullptr},
    {"[]", nullptr},
    {R"([{"$match": {"a": 1}}, {"$limit": 2}])", nullptr},
    // Item rules.
    {R"([{"$project": {"a": 1}}, {"$project": {"a.b": 0}}])", nullptr},
    {R"([{"$project": {"a": 0}}, {"$project": {"a.b": 0}}])", R"([{"$project": {"a": 0}}])"},
    {R"([{"$project": {"a.b": 1}}, {"$project": {"a.c": 1}}])", nullptr},
    {R"([{"$addFields": {"a": [{"x": 1, "y": 2}, {"x": 3, "y": 4}]}}, {"$project": {"a.x": 0}}])",
     R"([{"$addFields": {"a": [{"y": 2}, {"y": 4}]}}])"},
    {R"([{"$project": {"a": [{"x": 1, "y": 2}, {"y": 4}]}}, {"$project": {"a.x": 1}}])",
     R"([{"$project": {"a": [{"x": 1}, {}]}}])"},
    {R"([{"$project": {"a": [{"x": 1, "y": 2}, {"y": 4}]}}, {"$project": {"a.x": 1, "a.y": 1}}])",
     R"([{"$project": {"a": [{"x": 1, "y": 2}, {"y": 4}]}}])"},
    {R"([{"$project": {"a": []}}, {"$project": {"a.x": 0}}])", R"([{"$project": {"a": []}}])"},
    {R"([{"$project": {"a": {"$literal": 5}}}, {"$project": {"a.x": 1}}])",
     R"([{"$project": {"_id": 1}}])"},
    {R"([{"$addFields": {"a.x": 1}}, {"$project": {"a": 1}}])", nullptr},
    {R"([{"$addFields": {"a": 1}}, {"$addFields": {"a.x": 2}}])", nullptr},
    {R"([{"$project": {"a": 1, "b": 1}}, {"$addFields": {"c": 3}}])",
     R"([{"$project": {"a": 1, "b": 1, "c": {"$literal": 3}}}])"},
    {R"([{"$project": {"_id": 0, "a": 1}}, {"$project": {"_id": 1, "a": 1}}])",
     R"([{"$project": {"_id": 0, "a": 1}}])"},
};

// These rows guard both reordering and substitution. With {"a": [1, 2]}, removing a and then
// unwinding it yields no documents, while the swapped order would yield two. With {"a": 4, "sub":
// {"x": 10}}, r must be 10; pasting the $add under the new CURRENT would look for a inside sub.
// With an outer v of 7 and l of [1, 2], b must be [7, 7]; pasting $$v into the $map would give [1,
// 2]. Unwinding b may pass the removal of a, since the two touch different fields.
const std::vector<GoldenCase> kNothingCrossesWhatChangesTheFieldsItReads = {
    // Removing a field counts as changing it: unwinding it first would keep
    // documents the removal drops.
    {R"([{"$project": {"a": 0}}, {"$unwind": "$a"}])", nullptr},
    {R"([{"$project": {"a": 0}}, {"$unwind": "$b"}])",
     R"([{"$unwind": "$b"}, {"$project": {"a": 0}}])"},
    // The whole document as the later stage reads it.
    {R"([{"$addFields": {"a": 1}}, {"$addFields": {"r": "$$ROOT"}}])", nullptr},
    // Under a new CURRENT a path reads the bound value, not what the stage before
    // computed.
    {R"([{"$addFields": {"x": {"$add": ["$a", 1]}}},
           {"$addFields": {"r": {"$let": {"vars": {"CURRENT": "$sub"}, "in": "$x"}}}}])",
     nullptr},
    // A variable the replacement reads is bound again around the reference.
    {R"([{"$addFields": {"a": "$$v"}},
           {"$addFields": {"b": {"$map": {"input": "$l", "as": "v", "in": "$a"}}}}])",
     nullptr},
};

// Splitting lets each condition move on its own past stages that would hold back the whole filter.
// It is sound only for conjunctions: a document with a = 1 and b = 3 passes the $or, but would be
// lost at a second stage asking for b = 2. The $nor over an $or is equivalent to two negated
// conditions, yet it is expected to stay whole. Operands of $and inside $expr keep their own $expr
// wrapper and are judged by truthiness either way, so a bare "$a" can stand alone as a filter.
// Conjuncts come out in the order they were written.
const std::vector<GoldenCase> kOneStagePerConjunct = {
    {R"([{"$match": {"a": 1, "b": 2}}])", R"([{"$match": {"a": 1}}, {"$match": {"b": 2}}])"},
    {R"([{"$match": {"$or": [{"a": 1}, {"b": 2}]}}])", nullptr},
    {R"([{"$match": {"$nor": [{"$or": [{"a": 1}, {"b": 2}]}]}}])", nullptr},
    {R"([{"$match": {"$expr": {"$and": [{"$eq": ["$a", 1]}, {"$eq": ["$b", 2]}]}}}])",
     R"([{"$match": {"$expr": {"$eq": ["$a", 1]}}}, {"$match": {"$expr": {"$eq": ["$b", 2]}}}])"},
    {R"([{"$match": {"$expr": {"$and": ["$a", "$b", "$c"]}}}])",
     R"([{"$match": {"$expr": "$a"}}, {"$match": {"$expr": "$b"}}, {"$match": {"$expr": "$c"}}])"},
    {R"([{"$match": {"a": 1, "$expr": "$b"}}])",
     R"([{"$match": {"a": 1}}, {"$match": {"$expr": "$b"}}])"},
};

// This undoes the split once filters have found their places, so it belongs after the moves. Two
// $expr filters share one $expr with an inner $and; any pair that includes a plain condition is
// joined by the query-level $and. Joining goes pair by pair from the left, which gives the nested
// $and for three filters. The $limit between two filters must block the join: for {"a": 1, "b": 0}
// followed by {"a": 1, "b": 1}, the limit keeps the first and the second filter drops it, while a
// joined filter would return the other document.
const std::vector<GoldenCase> kAdjacentFiltersJoin = {
    {R"([{"$match": {"a": 1}}, {"$limit": 1}, {"$match": {"b": 1}}])", nullptr},
    {R"([{"$match": {"a": 1}}, {"$match": {"b": 1}}, {"$match": {"c": 1}}])",
     R"([{"$match": {"$and": [{"$and": [{"a": 1}, {"b": 1}]}, {"c": 1}]}}])"},
    {R"([{"$match": {"$expr": "$a"}}, {"$match": {"$expr": "$b"}}])",
     R"([{"$match": {"$expr": {"$and": ["$a", "$b"]}}}])"},
    {R"([{"$match": {"a": 1}}, {"$match": {"$expr": "$b"}}])",
     R"([{"$match": {"$and": [{"a": 1}, {"$expr": "$b"}]}}])"},
};

// The later sort decides, and the earlier one only orders its ties, so the later keys come first
// and the earlier ones are appended. A key already present with the same direction is not
// repeated. Opposite directions on one key cannot be reduced this way: [1, 5] and [3, 5] tie going
// down, where the largest element counts, but differ going up, where the smallest does. When one
// side sorts by expressions, the joined stage does too, and the plain key a is rewritten as the
// JSON text of the expression "$a", quotes included.
const std::vector<GoldenCase> kAdjacentSortsJoin = {
    {R"([{"$sort": {"a": 1}}, {"$sort": {"b": -1}}])", R"([{"$sort": {"b": -1, "a": 1}}])"},
    {R"([{"$sort": {"a": 1}}, {"$sort": {"a": 1, "b": 1}}])", R"([{"$sort": {"a": 1, "b": 1}}])"},
    // Documents equal for a going down may differ going up (arrays).
    {R"([{"$sort": {"a": 1}}, {"$sort": {"a": -1}}])", nullptr},
    {R"([{"$sort": {"a": 1}}, {"$sortByExpr": {"\"$b\"": 1}}])",
     R"([{"$sortByExpr": {"\"$b\"": 1, "\"$a\"": 1}}])"},
    {R"([{"$sort": {"a": 1}}, {"$match": {"x": 1}}, {"$sort": {"b": 1}}])", nullptr},
    {R"([{"$limit": 1}, {"$skip": 1}])", nullptr},
};

// A stage that moves ahead must have its paths rewritten to what they meant before the stage it
// passes. A filter on b after {"b": "$a"} becomes one on a, and a filter on a after replacing the
// root by $sub becomes one on sub.a. A group key maps back to its field, but the count n does not
// exist before grouping. A $limit may pass a projection, which keeps the number of documents, but
// not a filter. Two neighbouring filters simply swap, so the first row's output has the very shape
// of its input: repeating this until nothing changes would not settle.
const std::vector<GoldenCase> kStagesMoveTowardsTheStart = {
    {R"([{"$match": {"a": 1}}, {"$match": {"b": 2}}])",
     R"([{"$match": {"b": 2}}, {"$match": {"a": 1}}])"},
    {R"([{"$match": {"a": 1}}, {"$match": {"b": 2}}, {"$match": {"c": 3}}])",
     R"([{"$match": {"c": 3}}, {"$match": {"b": 2}}, {"$match": {"a": 1}}])"},
    {R"([{"$sort": {"x": 1}}, {"$match": {"a": 1}}])",
     R"([{"$match": {"a": 1}}, {"$sort": {"x": 1}}])"},
    {R"([{"$match": {"a": 1}}, {"$sort": {"x": 1}}])", nullptr},
    {R"([{"$project": {"a": 1, "_id": 0}}, {"$match": {"a": 5}}])",
     R"([{"$match": {"a": 5}}, {"$project": {"a": 1, "_id": 0}}])"},
    {R"([{"$project": {"b": "$a"}}, {"$match": {"b": 5}}])",
     R"([{"$match": {"a": 5}}, {"$project": {"b": "$a"}}])"},
    {R"([{"$project": {"b": "$a"}}, {"$match": {"c": 5}}])", nullptr},
    {R"([{"$project": {"_id": "$x", "a": 1}}, {"$match": {"_id": 5}}])",
     R"([{"$match": {"x": 5}}, {"$project": {"_id": "$x", "a": 1}}])"},
    {R"([{"$project": {"a": 0}}, {"$match": {"a": 1}}])", nullptr},
    {R"([{"$project": {"a": 0}}, {"$match": {"b": 1}}])",
     R"([{"$match": {"b": 1}}, {"$project": {"a": 0}}])"},
    {R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}, {"$match": {"_id": 5}}])",
     R"([{"$match": {"a": 5}}, {"$group": {"_id": "$a", "n": {"$sum": 1}}}])"},
    {R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}, {"$match": {"n": 5}}])", nullptr},
    // Comparisons of the key with values other than null treat null and missing
    // alike, as grouping does.
    {R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}, {"$match": {"$expr": {"$gt": ["$_id", 1]}}}])",
     R"([{"$match": {"$expr": {"$gt": ["$a", 1]}}}, {"$group": {"_id": "$a", "n": {"$sum": 1}}}])"},
    {R"([{"$group": {"_id": "$a"}}, {"$match": {"$expr": {"$and": [{"$ne": ["$_id", 2]}, {"$not": [{"$lt": [1, "$_id"]}]}]}}}])",
     R"([{"$match": {"$expr": {"$and": [{"$ne": ["$a", 2]}, {"$not": [{"$lt": [1, "$a"]}]}]}}}, {"$group": {"_id": "$a"}}])"},
    {R"([{"$unwind": "$a"}, {"$match": {"a": 1}}])", nullptr},
    {R"([{"$unwind": "$a"}, {"$match": {"b": 1}}])",
     R"([{"$match": {"b": 1}}, {"$unwind": "$a"}])"},
    {R"([{"$lookup": {"from": "c", "localField": "k", "foreignField": "k", "as": "x"}},
           {"$match": {"x.y": 1}}])",
     nullptr},
    {R"([{"$replaceRoot": {"newRoot": "$sub"}}, {"$match": {"a": 1}}])",
     R"([{"$match": {"sub.a": 1}}, {"$replaceRoot": {"newRoot": "$sub"}}])"},
    {R"([{"$project": {"a": 1}}, {"$limit": 5}])", R"([{"$limit": 5}, {"$project": {"a": 1}}])"},
    {R"([{"$match": {"a": 1}}, {"$limit": 5}])", nullptr},
    {R"([{"$addFields": {"c": 1}}, {"$sort": {"a": 1}}])",
     R"([{"$sort": {"a": 1}}, {"$addFields": {"c": 1}}])"},
    {R"([{"$addFields": {"a": 1}}, {"$sort": {"a": 1}}])", nullptr},
    {R"([{"$addFields": {"a": 1}}, {"$sort": {"a.b": 1}}])", nullptr},
    {R"([{"$project": {"a": 1}}, {"$sort": {"a.b": 1}}])",
     R"([{"$sort": {"a.b": 1}}, {"$project": {"a": 1}}])"},
    {R"([{"$project": {"a.b": 1}}, {"$sort": {"a": 1}}])", nullptr},
    {R"([{"$count": "n"}, {"$sort": {"n": 1}}])", R"([{"$sort": {"n": 1}}, {"$count": "n"}])"},
    {R"([{"$project": {"_id": 1, "a": 0}}, {"$match": {"b": 1}}])",
     R"([{"$match": {"b": 1}}, {"$project": {"_id": 1, "a": 0}}])"},
    {R"([{"$project": {"_id": 1, "a": 0}}, {"$match": {"_id": 1}}])", nullptr},
    // Stages reading variables of an enclosing $lookup stay behind stages
    // that read none; the other way round they move.
    {R"([{"$match": {"$expr": {"$eq": ["$a", "$$v"]}}}, {"$match": {"b": 1}}])", nullptr},
    {R"([{"$match": {"b": 1}}, {"$match": {"$expr": {"$eq": ["$a", "$$v"]}}}])",
     R"([{"$match": {"$expr": {"$eq": ["$a", "$$v"]}}}, {"$match": {"b": 1}}])"},
};

// Each refusal protects a difference that is easy to overlook. For a = [{}, {"x": 1}], the
// computed b is [1], which does not match null, yet a filter on a.x would match because the first
// element lacks x. Documents {} and {"a": null} share the group with key null, so n is 2; an $expr
// test for null placed before the grouping would drop {} and leave n at 1. One such comparison
// holds back the whole filter, even when it sits in an $or beside a harmless $gt. The last row
// shows that a refused filter does not stop the sort before it from moving.
const std::vector<GoldenCase> kMovesThatWouldChangeResultsAreRefused = {
    // A sample's order is random: a sort after it stays after it.
    {R"([{"$sample": {"size": 2}}, {"$sort": {"n": 1}}])", nullptr},
    // The whole document before the projection is another one.
    {R"([{"$project": {"a": 1}}, {"$match": {"$expr": {"$eq": [{"$size": {"$objectToArray": "$$ROOT"}}, 2]}}}])",
     nullptr},
    // A filter reads a dotted path element by element through arrays, where
    // the stage read the path's whole value.
    {R"([{"$addFields": {"b": "$a.x"}}, {"$match": {"b": null}}])", nullptr},
    {R"([{"$project": {"b": "$a.x"}}, {"$match": {"b": {"$exists": false}}}])", nullptr},
    // A path below what the stage computes cannot be written.
    {R"([{"$addFields": {"s": {"$add": ["$a", 1]}}}, {"$match": {"$expr": {"$gt": ["$s.x", 1]}}}])",
     nullptr},
    // Inside $expr both read whole values.
    {R"([{"$addFields": {"b": "$a.x"}}, {"$match": {"$expr": {"$eq": ["$b", null]}}}])",
     R"([{"$match": {"$expr": {"$eq": ["$a.x", null]}}}, {"$addFields": {"b": "$a.x"}}])"},
    // $exists takes a path, not what the projection computes.
    {R"([{"$project": {"n": {"$add": ["$a", 1]}}}, {"$match": {"n": {"$exists": true}}}])",
     nullptr},
    // Grouping makes a missing key null; the filter before it would tell
    // the two apart.
    {R"([{"$group": {"_id": "$a"}}, {"$match": {"_id": {"$exists": true}}}])", nullptr},
    // Inside $expr a missing field is not null: any $expr that can tell them apart
    // stays after the grouping.
    {R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}, {"$match": {"$expr": {"$eq": ["$_id", null]}}}])",
     nullptr},
    {R"([{"$group": {"_id": "$a"}}, {"$match": {"$expr": {"$lte": ["$_id", null]}}}])", nullptr},
    {R"([{"$group": {"_id": "$a"}}, {"$match": {"$expr": {"$gte": [null, "$_id"]}}}])", nullptr},
    {R"([{"$group": {"_id": "$a"}}, {"$match": {"$expr": {"$not": [{"$ifNull": ["$_id", false]}]}}}])",
     nullptr},
    {R"([{"$group": {"_id": "$a"}}, {"$match": {"$expr": {"$eq": [{"$type": "$_id"}, "null"]}}}])",
     nullptr},
    {R"([{"$group": {"_id": {"x": "$a", "y": "$b"}}}, {"$match": {"$expr": {"$eq": ["$_id.x", "$_id.y"]}}}])",
     nullptr},
    {R"([{"$group": {"_id": "$a"}}, {"$match": {"$expr": {"$or": [{"$gt": ["$_id", 1]}, {"$eq": ["$_id", null]}]}}}])",
     nullptr},
    // A $let binding CURRENT reads the whole document as paths see it.
    {R"([{"$addFields": {"x": 1}}, {"$match": {"$expr": {"$let": {"vars": {"CURRENT": "$sub"}, "in": {"$eq": ["$x", 1]}}}}}])",
     nullptr},
    {R"([{"$addFields": {"x": 1}}, {"$sort": {"y": 1}}, {"$match": {"$expr": {"$let": {"vars": {"CURRENT": "$sub"}, "in": {"$eq": ["$x", 1]}}}}}])",
     R"([{"$sort": {"y": 1}}, {"$addFields": {"x": 1}}, {"$match": {"$expr": {"$let": {"vars": {"CURRENT": "$sub"}, "in": {"$eq": ["$x", 1]}}}}}])"},
};

// Constant parts are computed from the inside out: $multiply of 2 and 3 becomes 6, while the $add
// around it stays because it reads $a. A condition that folds to true stays in place as {"$expr":
// true}; removing the filter is not part of this rule. Plain query conditions such as {"a": 1}
// hold nothing to compute and are untouched. Pipelines nested in a $lookup are folded as well, so
// the walk has to descend into stages as well as expressions.
const std::vector<GoldenCase> kFoldsWhatNeedsNoDocument = {
    {R"([{"$addFields": {"x": {"$add": [1, 2]}}}])", R"([{"$addFields": {"x": 3}}])"},
    {R"([{"$addFields": {"x": {"$add": ["$a", {"$multiply": [2, 3]}]}}}])",
     R"([{"$addFields": {"x": {"$add": ["$a", 6]}}}])"},
    {R"([{"$match": {"a": 1}}])", nullptr},
    {R"([{"$match": {"$expr": {"$eq": [1, 1]}}}])", R"([{"$match": {"$expr": true}}])"},
    {R"([{"$lookup": {"from": "c", "let": {}, "pipeline": [{"$addFields": {"x": {"$add": [1, 2]}}}],
                        "as": "o"}}])",
     R"([{"$lookup": {"from": "c", "let": {}, "pipeline": [{"$addFields": {"x": 3}}], "as": "o"}}])"},
};

// Smaller repeats are bound before the larger ones that contain them, so the $add gets suffix 0
// and the $multiply built on it suffix 1. They need two nested $let, because variables of one $let
// cannot read each other. A repeat with one use in each branch of a $cond is not worth binding:
// only one branch runs, and a binding outside would be computed whichever is taken. Bindings stay
// inside the expression that holds the repeats, below the $sum or the $expr. The generated names
// appear literally in this table, the next one and the last, so changing the prefix touches all
// three.
const std::vector<GoldenCase> kRepeatsAreBoundOnce = {
    {R"([{"$addFields": {"r": {"$add": [{"$multiply": ["$a", 2]}, {"$multiply": ["$a", 2]}]}}}])",
     R"([{"$addFields": {"r": {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$multiply": ["$a", 2]}},
           "in": {"$add": ["$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__0"]}}}}}])"},
    {R"([{"$addFields": {"r": {"$add": [{"$multiply": [{"$add": ["$a", 1]}, 2]},
                                          {"$multiply": [{"$add": ["$a", 1]}, 2]}]}}}])",
     R"([{"$addFields": {"r": {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$add": ["$a", 1]}},
           "in": {"$let": {"vars": {"dravoast__deduplicated__expr__1": {"$multiply": ["$$dravoast__deduplicated__expr__0", 2]}},
           "in": {"$add": ["$$dravoast__deduplicated__expr__1", "$$dravoast__deduplicated__expr__1"]}}}}}}}])"},
    // Once in each branch: stays. Twice in one branch: bound inside it.
    {R"([{"$addFields": {"r": {"$cond": ["$c", {"$multiply": ["$a", 3]}, {"$multiply": ["$a", 3]}]}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$cond": ["$c", {"$add": [{"$multiply": ["$a", 3]}, {"$multiply": ["$a", 3]}]}, 0]}}}])",
     R"([{"$addFields": {"r": {"$cond": ["$c", {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$multiply": ["$a", 3]}},
           "in": {"$add": ["$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__0"]}}}, 0]}}}])"},
    {R"([{"$group": {"_id": null, "s": {"$sum": {"$add": [{"$multiply": ["$a", 2]}, {"$multiply": ["$a", 2]}]}}}}])",
     R"([{"$group": {"_id": null, "s": {"$sum": {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$multiply": ["$a", 2]}},
           "in": {"$add": ["$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__0"]}}}}}}])"},
    {R"([{"$match": {"$expr": {"$eq": [{"$multiply": ["$a", 3]}, {"$multiply": ["$a", 3]}]}}}])",
     R"([{"$match": {"$expr": {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$multiply": ["$a", 3]}},
           "in": {"$eq": ["$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__0"]}}}}}])"},
    // Paths, constants, variables and literals are not bound; nor are the
    // definitions of an existing $let.
    {R"([{"$addFields": {"r": {"$add": ["$a", "$a", 1, 1, "$$NOW", "$$NOW"]}}}])", nullptr},
    {R"([{"$addFields": {"r": [[1, "$a"], [1, "$a"]]}}])", nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"v": {"$add": [{"$multiply": ["$a", 3]}, {"$multiply": ["$a", 3]}]}}, "in": "$$v"}}}}])",
     nullptr},
    // Across items and stages nothing is shared.
    {R"([{"$project": {"x": {"$multiply": ["$a", 3]}, "y": {"$multiply": ["$a", 3]}}}, {"$addFields": {"z": {"$multiply": ["$a", 3]}}}])",
     nullptr},
};

// Suffixes only have to avoid clashes; they do not follow nesting depth. With a = 2 and b = 5, the
// inner $add of the second row must be 15 + 15 + 6 = 36. If the outer binding were also named with
// suffix 0, its reference inside the inner $let would read 15 instead of 6 and give 45. In the
// third row suffix 0 is already the user's variable with the value 5, so the new binding takes 1
// and the sum stays 5 + 6 + 6 for a = 2. Equal text is therefore not enough to share a value: the
// variables and CURRENT it reads must have the same bindings.
const std::vector<GoldenCase> kReplacementsAreNeverCaptured = {
    // $$this inside the $map is the element, outside it the outer value.
    {R"([{"$addFields": {"r": {"$reduce": {"input": "$l", "initialValue": 0, "in": {"$add": [
           {"$multiply": ["$$this", 3]}, {"$multiply": ["$$this", 3]},
           {"$sum": {"$map": {"input": "$m", "in": {"$multiply": ["$$this", 3]}}}}]}}}}}])",
     R"([{"$addFields": {"r": {"$reduce": {"input": "$l", "initialValue": 0, "in":
           {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$multiply": ["$$this", 3]}}, "in": {"$add": [
           "$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__0",
           {"$sum": {"$map": {"input": "$m", "in": {"$multiply": ["$$this", 3]}}}}]}}}}}}}])"},
    // The nested scope took suffix 0 for its own binding; the outer scope
    // must not bind suffix 0 around a reference to it.
    {R"([{"$addFields": {"r": {"$add": [{"$multiply": ["$a", 3]}, {"$multiply": ["$a", 3]},
           {"$cond": ["$c", {"$add": [{"$multiply": ["$b", 3]}, {"$multiply": ["$b", 3]}, {"$multiply": ["$a", 3]}]}, 0]}]}}}])",
     R"([{"$addFields": {"r": {"$let": {"vars": {"dravoast__deduplicated__expr__1": {"$multiply": ["$a", 3]}}, "in": {"$add": [
           "$$dravoast__deduplicated__expr__1", "$$dravoast__deduplicated__expr__1",
           {"$cond": ["$c", {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$multiply": ["$b", 3]}},
             "in": {"$add": ["$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__0",
                             "$$dravoast__deduplicated__expr__1"]}}}, 0]}]}}}}}])"},
    // An outer variable of the generated name is read in the body.
    {R"([{"$addFields": {"r": {"$let": {"vars": {"dravoast__deduplicated__expr__0": 5}, "in": {"$add": [
           "$$dravoast__deduplicated__expr__0", {"$multiply": ["$a", 3]}, {"$multiply": ["$a", 3]}]}}}}}])",
     R"([{"$addFields": {"r": {"$let": {"vars": {"dravoast__deduplicated__expr__0": 5}, "in":
           {"$let": {"vars": {"dravoast__deduplicated__expr__1": {"$multiply": ["$a", 3]}}, "in": {"$add": [
           "$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__1",
           "$$dravoast__deduplicated__expr__1"]}}}}}}}])"},
    // The same path under a new CURRENT reads another value.
    {R"([{"$addFields": {"r": {"$add": [{"$multiply": ["$x", 3]},
           {"$let": {"vars": {"CURRENT": "$sub"}, "in": {"$multiply": ["$x", 3]}}}]}}}])",
     nullptr},
};
// A constant may be copied to every use, a computed value only when it is read once, and an unread
// binding is dropped. The limit to one read also keeps this rule from undoing the sharing of
// repeated expressions. What counts as a read depends on scope: in the $map body $$a is the
// element, but the input is evaluated outside that scope and reads the outer a. A suffix can be
// joined to a path, so $$r.x becomes $doc.x, but not to an operator such as $mergeObjects. With an
// outer this of 10 and arr = [1, 2], the last row must give [11, 12]; inlining would give [2, 4].
const std::vector<GoldenCase> kInlinesWhatNeedsNoBinding = {
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$add": ["$$a", "$$a"]}}}}}])",
     R"([{"$addFields": {"r": {"$add": [1, 1]}}}])"},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": {"$add": ["$x", 1]}}, "in": {"$multiply": ["$$a", "$$a"]}}}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": {"$add": ["$x", 1]}}, "in": {"$multiply": ["$$a", 2]}}}}}])",
     R"([{"$addFields": {"r": {"$multiply": [{"$add": ["$x", 1]}, 2]}}}])"},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": {"$add": ["$x", 1]}, "b": 1}, "in": "$$b"}}}}])",
     R"([{"$addFields": {"r": 1}}])"},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"r": "$doc"}, "in": "$$r.x"}}}}])",
     R"([{"$addFields": {"r": "$doc.x"}}])"},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"d": {"$mergeObjects": ["$p", "$q"]}}, "in": "$$d.x"}}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": {"$add": ["$x", 1]}}, "in": {"$map": {"input": "$arr", "as": "a", "in": "$$a"}}}}}}])",
     R"([{"$addFields": {"r": {"$map": {"input": "$arr", "as": "a", "in": "$$a"}}}}])"},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": {"$add": ["$x", 1]}}, "in": {"$map": {"input": "$$a", "as": "a", "in": "$$a"}}}}}}])",
     R"([{"$addFields": {"r": {"$map": {"input": {"$add": ["$x", 1]}, "as": "a", "in": "$$a"}}}}])"},
    // A new CURRENT: nothing is inlined into or dropped from the $let, and an
    // outer value that reads a path is not put under it.
    {R"([{"$addFields": {"r": {"$let": {"vars": {"CURRENT": "$sub"}, "in": "$x"}}}}])", nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"CURRENT": "$sub", "v": "$a"}, "in": {"$add": ["$x", "$$v"]}}}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"v": "$a"}, "in": {"$let": {"vars": {"CURRENT": "$sub"}, "in": {"$add": ["$x", "$$v"]}}}}}}}])",
     nullptr},
    // The value would be read under a binder of a variable it reads.
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": "$$this"}, "in": {"$map": {"input": "$arr", "in": {"$add": ["$$a", "$$this"]}}}}}}}])",
     nullptr},
};

// An inner binding may join the outer $let only if it means the same there. It must not read a
// variable of that $let, since its variables cannot see each other, nor reuse one of their names.
// It must not leave a $cond branch, where it is computed only if the branch is taken, nor a $map
// whose element it reads. A value such as $x, independent of the element, does move out of the
// $map and is then evaluated once instead of per element. In the last row an outer b of 7 must
// give 7 + 2 = 9; moving the binding up would give 4.
const std::vector<GoldenCase> kNestedBindingsMoveUp = {
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$let": {"vars": {"b": 2}, "in": {"$add": ["$$a", "$$b"]}}}}}}}])",
     R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1, "b": 2}, "in": {"$add": ["$$a", "$$b"]}}}}}])"},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$let": {"vars": {"b": "$$a"}, "in": "$$b"}}}}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$let": {"vars": {"a": 2}, "in": "$$a"}}}}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$cond": [true, {"$let": {"vars": {"b": 2}, "in": "$$b"}}, 0]}}}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$map": {"input": "$l", "as": "e",
          "in": {"$let": {"vars": {"b": "$$e"}, "in": "$$b"}}}}}}}}])",
     nullptr},
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$map": {"input": "$l", "as": "e",
          "in": {"$let": {"vars": {"b": "$x"}, "in": {"$add": ["$$b", "$$e"]}}}}}}}}}])",
     R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1, "b": "$x"}, "in": {"$map": {"input": "$l", "as": "e",
          "in": {"$add": ["$$b", "$$e"]}}}}}}}])"},
    // b is read from an outer binding elsewhere in the body: binding it here
    // would capture that read.
    {R"([{"$addFields": {"r": {"$let": {"vars": {"a": 1}, "in": {"$add": ["$$b", {"$let": {"vars": {"b": 2}, "in": "$$b"}}]}}}}}])",
     nullptr},
};

// These rows depend on the order in which the rules run. In the row with two sorts, the filter is
// split, its parts move ahead of the first sort and swap on the way, and joining gives b before a;
// only then are the sorts neighbours that can become {"y": 1, "x": 1}. In the row with x and y,
// folding gives 3, the unread y goes, and the merge into $project needs $literal. A $not over two
// operators becomes an $or of negations: b = 7 passes because it is not below 5. The four
// conjuncts come out reversed and in one flat $and.
const std::vector<GoldenCase> kWholePassList = {
    {"[]", "[]"},
    // Negations of any operator document are written as they are read.
    {R"([{"$addFields": {"c": 1}}, {"$match": {"a": {"$not": {"$in": [1, 2]}}, "b": {"$not": {"$gt": 1, "$lt": 5}},
          "k": {"$not": {"$exists": true}}, "arr": {"$not": {"$size": 0}}}}])",
     R"([{"$match": {"$and": [{"arr": {"$not": {"$size": 0}}}, {"k": {"$not": {"$exists": true}}},
          {"$or": [{"b": {"$not": {"$gt": 1}}}, {"b": {"$not": {"$lt": 5}}}]},
          {"a": {"$not": {"$in": [1, 2]}}}]}}, {"$addFields": {"c": 1}}])"},
    {R"([{"$project": {"b": "$a"}}, {"$match": {"b": 5}}])",
     R"([{"$match": {"a": 5}}, {"$project": {"b": "$a"}}])"},
    {R"([{"$group": {"_id": {"x": "$a"}, "n": {"$sum": 1}}}])",
     R"([{"$group": {"_id": "$a", "n": {"$sum": 1}}}, {"$addFields": {"_id": {"x": "$_id"}}}])"},
    {R"([{"$group": {"_id": {"$toUpper": "$a"}}}])",
     R"([{"$group": {"_id": {"$toUpper": "$a"}}}])"},
    {R"([{"$sort": {"x": 1}}, {"$match": {"a": 1, "b": 2}}, {"$sort": {"y": 1}}])",
     R"([{"$match": {"$and": [{"b": 2}, {"a": 1}]}}, {"$sort": {"y": 1, "x": 1}}])"},
    {R"([{"$addFields": {"x": {"$add": [1, 2]}, "y": 1}}, {"$project": {"x": 1}}])",
     R"([{"$project": {"x": {"$literal": 3}}}])"},
    {R"([{"$addFields": {"r": {"$add": [{"$multiply": ["$a", 2]}, {"$multiply": ["$a", 2]}]}}}])",
     R"([{"$addFields": {"r": {"$let": {"vars": {"dravoast__deduplicated__expr__0": {"$multiply": ["$a", 2]}},
           "in": {"$add": ["$$dravoast__deduplicated__expr__0", "$$dravoast__deduplicated__expr__0"]}}}}}])"},
    {R"([{"$lookup": {"from": "c", "localField": "k", "foreignField": "k", "as": "x"}},
           {"$unionWith": {"coll": "d"}}])",
     nullptr},
};

// The list is kept by hand: a new table is not reachable through this function until its address
// is added here. The pointers refer to the tables above, which live as long as the program, so
// callers must not delete them, and the returned vector owns nothing but the pointers. The tables
// are built during static initialisation, so a call from another source file's static initialiser
// could come before they are filled; call it once main has started. The entries follow the order
// of definition, which keeps both places easy to compare.
std::vector<const std::vector<GoldenCase>*> AllGoldenTables() {
  return {&kKeysOfOneFieldAreComputedOncePerGroup,
          &kUnreadDefinitionsAndStagesGo,
          &kMergesOfTwoStages,
          &kNothingCrossesWhatChangesTheFieldsItReads,
          &kOneStagePerConjunct,
          &kAdjacentFiltersJoin,
          &kAdjacentSortsJoin,
          &kStagesMoveTowardsTheStart,
          &kMovesThatWouldChangeResultsAreRefused,
          &kFoldsWhatNeedsNoDocument,
          &kRepeatsAreBoundOnce,
          &kReplacementsAreNeverCaptured,
          &kInlinesWhatNeedsNoBinding,
          &kNestedBindingsMoveUp,
          &kWholePassList};
}

}  // namespace dravo::dravoast::optimizer::testing
