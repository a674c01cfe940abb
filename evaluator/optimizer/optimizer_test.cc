// The plan optimizer through SQL text: statements are algebrized over a small catalog
// and the passes' plans are compared as shapes; a few queries are run over in-memory
// collections before and after optimization.

#include "evaluator/optimizer/optimizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"
#include "dravoast/parser/parser.h"
#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/algebrizer/test_util.h"
#include "evaluator/catalog/build.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/function/datetime/datetime_routines.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/optimizer/self_join.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/printer.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "log/log.h"

namespace dravo::evaluator {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Database "test": a, b, c, d, e (x, y, z, id), each over a collection of its name,
// and s1, s2 (_id, x), both over collection "s"; a star of keyed tables: sales (_id,
// cust, store, v) naming a row of cust (_id, r) and of store (_id, r), each naming a
// row of region (_id, n), h (x, y) with a unique index on x and ps (p, s, q) with one on
// (p, s); also "db2" with a (x).
struct OptFixture {
  schema::testing::CapturedLog log;
  schema::Schema schema{false};
  std::shared_ptr<variable::Container> vars;
  std::shared_ptr<catalog::SQLCatalog> cat;
  AlgebrizerConfig acfg;
  OptimizerConfig cfg;

  OptFixture() {
    variable::Initialize();
    vars = variable::NewSessionContainer(variable::NewGlobalContainer(nullptr));
    catalog::Info info;
    for (const char* t : {"a", "b", "c", "d", "e"}) {
      Add("test", t, t, {Col("x"), Col("y"), Col("z"), Col("id")});
      info.Databases["test"].Collections[t] = catalog::CollectionInfo{};
    }
    Add("test", "s1", "s", {Col("_id"), Col("x")});
    Add("test", "s2", "s", {Col("_id"), Col("x")});
    info.Databases["test"].Collections["s"] = catalog::CollectionInfo{};
    const std::vector<std::pair<const char*, std::vector<const char*>>> star = {
        {"sales", {"_id", "cust", "store", "v"}},
        {"cust", {"_id", "r"}},
        {"store", {"_id", "r"}},
        {"region", {"_id", "n"}},
        {"h", {"x", "y"}},
        {"ps", {"p", "s", "q"}}};
    for (const auto& [t, cols] : star) {
      std::vector<std::shared_ptr<schema::Column>> columns;
      for (const char* c : cols) columns.push_back(Col(c));
      Add("test", t, t, std::move(columns));
      info.Databases["test"].Collections[t] = catalog::CollectionInfo{};
    }
    info.Databases["test"].Collections["h"].Indexes.push_back({{"x"}, true, "x_1"});
    info.Databases["test"].Collections["ps"].Indexes.push_back({{"p", "s"}, true, "p_1_s_1"});
    Add("test", "dt", "dt",
        {schema::NewColumn("d", "date", "d", "date", true, {}),
         schema::NewColumn("ts", "timestamp", "ts", "date", true, {})});
    info.Databases["test"].Collections["dt"] = catalog::CollectionInfo{};
    Add("db2", "a", "a", {Col("x")});
    info.Databases["db2"].Collections["a"] = catalog::CollectionInfo{};
    for (auto& [name, d] : info.Databases) {
      d.Privileges = catalog::kListCollectionsPrivilege | catalog::kFindPrivilege;
    }
    auto built = catalog::Build(schema, vars, info, false);
    EXPECT_TRUE(built.ok()) << built.status().ToString();
    cat = *built;
    acfg.catalog = cat;
    acfg.variables = vars;
    acfg.dbName = "test";
    cfg.lg = log::NewComponentLogger("OPTIMIZER", log.logger());
  }

  static std::shared_ptr<schema::Column> Col(std::string name) {
    return schema::NewColumn(name, "int", name, "int", true, {});
  }
  void Add(const std::string& db, const std::string& name, const std::string& coll,
           std::vector<std::shared_ptr<schema::Column>> cols) {
    auto d = schema.Database(db);
    if (d == nullptr) {
      d = schema::NewDatabase(log.logger(), db, {}, false);
      ASSERT_TRUE(schema.AddDatabase(d).ok());
    }
    auto t = schema::NewTable(log.logger(), name, coll, {}, std::move(cols), {}, {}, false);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    d->AddTable(log.logger(), *t);
  }

  PlanStagePtr Plan(std::string_view sql) const {
    Result<parser::Statement> stmt = parser::Parse(sql);
    EXPECT_TRUE(stmt.ok()) << sql;
    RewriterConfig rc;
    rc.dbName = "test";
    Result<parser::Statement> rewritten = RewriteStatement(rc, std::move(*stmt));
    EXPECT_TRUE(rewritten.ok()) << sql;
    Result<PlanStagePtr> p = AlgebrizeQuery(*Context::Background(), acfg, *rewritten);
    EXPECT_TRUE(p.ok()) << sql << ": " << p.status().ToString();
    return p.ok() ? *p : nullptr;
  }

  // The plan after the given passes, in table order.
  PlanStagePtr After(std::string_view sql, std::initializer_list<std::string_view> passes) {
    PlanStagePtr p = Plan(sql);
    if (p == nullptr) return nullptr;
    NodePtr n = p;
    for (const optimizerStage& s : optimizerStages()) {
      if (std::find(passes.begin(), passes.end(), s.name) == passes.end()) continue;
      Result<NodePtr> r = s.f(cfg, n);
      EXPECT_TRUE(r.ok()) << r.status().ToString();
      n = *r;
    }
    return PanicIfNotPlanStage("test", n);
  }

  std::vector<std::string> Lines() { return log.Lines(); }
  size_t Count(std::string_view text) {
    size_t n = 0;
    for (const std::string& l : Lines()) n += l.find(text) != std::string::npos;
    return n;
  }
};

// The plan below its projection: stage names, join kinds with criteria, filter
// conditions and source aliases.
std::string Shape(const PlanStagePtr& s) {
  auto kids = [&](std::vector<PlanStagePtr> children) {
    std::string out = "(";
    for (size_t i = 0; i < children.size(); ++i) out += (i ? ", " : "") + Shape(children[i]);
    return out + ")";
  };
  switch (s->kind()) {
    case StageKind::kDravoSource:
      return s->as<DravoSourceStage>().aliasNames_.at(0);
    case StageKind::kDynamicSource:
      return "dyn:" + s->as<DynamicSourceStage>().aliasName();
    case StageKind::kFilter: {
      const auto& f = s->as<FilterStage>();
      return "Filter[" + f.matcher()->String() + "]" + kids({f.source()});
    }
    case StageKind::kJoin: {
      const auto& j = s->as<JoinStage>();
      std::string m = j.matcher() == nullptr ? "" : " " + j.matcher()->String();
      return "Join[" + j.joinKind() + m + "]" + kids({j.left(), j.right()});
    }
    case StageKind::kProject:
      return Shape(s->as<ProjectStage>().source());
    default: {
      std::vector<PlanStagePtr> c;
      for (size_t i = 0; i < s->ChildCount(); ++i) {
        if (s->ChildAt(i)->IsPlanStage()) c.push_back(PanicIfNotPlanStage("t", s->ChildAt(i)));
      }
      std::string name(StageKindName(s->kind()));
      return c.empty() ? name : name + kids(c);
    }
  }
}

// ---- Plan expression and column utilities

ExprPtr Where(const PlanStagePtr& plan) {
  // Project(Filter(...)).
  PlanStagePtr f = plan->as<ProjectStage>().source();
  return f->as<FilterStage>().matcher();
}

TEST(PlanUtilities, SplitsCombinesAndNamesTables) {
  OptFixture f;
  ExprPtr w = Where(f.Plan("SELECT * FROM a, b WHERE a.x = 1 AND (b.y = 2 AND a.z = b.z)"));
  std::vector<ExprPtr> parts = splitExpression(w);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1]->String(), "test.b.y = 2");
  EXPECT_EQ(combineExpressions({}), nullptr);
  EXPECT_EQ(combineExpressions({w}), w);
  ExprPtr c = combineExpressions({w, parts[0]});
  EXPECT_EQ(c->ChildCount(), 4u);  // flat
  Result<expressionParts> terms = getConjunctiveTerms(w);
  ASSERT_TRUE(terms.ok());
  EXPECT_THAT((*terms)[0].qualifiedTableNames, ElementsAre("test.a"));
  EXPECT_THAT((*terms)[2].qualifiedTableNames, ElementsAre("test.a", "test.b"));

  ExprPtr no = Where(f.Plan("SELECT * FROM a WHERE NOT (a.x = 1 AND a.y = 2)"));
  EXPECT_EQ(splitExpression(no).size(), 1u);
  // A subquery reads the rows of the tables its correlated columns name, not of its own.
  ExprPtr ex = Where(f.Plan("SELECT * FROM a WHERE EXISTS (SELECT 1 FROM c WHERE c.z = a.x)"));
  EXPECT_THAT(*referencedTables(ex), ElementsAre("test.a"));
  ExprPtr deep = Where(f.Plan(
      "SELECT * FROM a WHERE EXISTS (SELECT 1 FROM c WHERE EXISTS (SELECT 1 FROM d WHERE d.x = "
      "c.x AND d.y = a.y))"));
  // A correlated column deeper down counts, whatever scope it reads.
  EXPECT_THAT(*referencedTables(deep), ElementsAre("test.a", "test.c"));
  // Inside the subquery's plan a.x is one row for the whole plan: its conjunct reads c only.
  PlanStagePtr inner =
      std::static_pointer_cast<PlanStage>(ex->ChildAt(0))->as<ProjectStage>().source();
  ExprPtr corr = inner->as<FilterStage>().matcher();
  EXPECT_THAT(*referencedTables(corr), ElementsAre("test.a", "test.c"));
  EXPECT_THAT(*planTablesRead(corr), ElementsAre("test.c"));
}

TEST(PlanUtilities, ColumnsAndTracker) {
  OptFixture f;
  PlanStagePtr plan = f.Plan("SELECT * FROM a WHERE a.x = a.x + 1 AND a.y = 2");
  ExprPtr w = Where(plan);
  const auto& src = plan->as<ProjectStage>().source()->as<FilterStage>().source();
  auto cols = getTableColumnsInExpr(src->as<DravoSourceStage>(), w);
  ASSERT_TRUE(cols.ok());
  EXPECT_EQ(cols->size(), 3u);  // a.x twice, a.y
  Result<Columns> rc = referencedColumns({1}, w, true);
  ASSERT_TRUE(rc.ok());
  EXPECT_EQ(rc->size(), 2u);
  EXPECT_EQ(referencedColumns({7}, w, true)->size(), 0u);

  columnTracker t = newColumnTracker(false);
  t.add(w);
  t.add(w);
  const int64_t id = src->as<DravoSourceStage>().selectIDs_.at(0);
  ASSERT_EQ(t.selectIDs().count(id), 1u);
  EXPECT_EQ(t.selectIDs().at(id).counts().at("test.a.x"), 4);
  EXPECT_EQ(t.scopedColumnExprsForTables({id}, "test", {"a"}).size(), 2u);
  EXPECT_EQ(t.scopedColumnExprsForTables({id}, "db2", {"a"}).size(), 0u);
  t.remove(w);
  t.remove(w);
  EXPECT_EQ(t.selectIDs().count(id), 0u);

  sourceFinder finder;
  ASSERT_TRUE(finder.Visit(plan).ok());
  EXPECT_EQ(finder.source, src);
  EXPECT_FALSE(canOptimizeJoinSubtree(plan->as<ProjectStage>().source()));
  EXPECT_TRUE(canOptimizeJoinSubtree(src));
  EXPECT_FALSE(canOptimizeJoinSubtree(nullptr));
}

std::shared_ptr<DravoSourceStage> SourceOf(const PlanStagePtr& plan, std::string_view alias) {
  sourceFinder finder;
  std::shared_ptr<DravoSourceStage> found;
  struct V final : NodeVisitor {
    std::string_view alias;
    std::shared_ptr<DravoSourceStage> found;
    Result<NodePtr> Visit(const NodePtr& n) override {
      if (n->IsPlanStage() && static_cast<const PlanStage&>(*n).is<DravoSourceStage>()) {
        auto s = std::static_pointer_cast<DravoSourceStage>(n);
        if (s->aliasNames_.at(0) == alias) found = s;
      }
      return Walk(*this, n);
    }
  } v;
  v.alias = alias;
  (void)v.Visit(plan);
  return v.found;
}

TEST(PlanUtilities, SharesRootTableAndSelfJoinKeys) {
  OptFixture f;
  PlanStagePtr p = f.Plan("SELECT * FROM s1 JOIN s2 ON s1._id = s2._id JOIN a ON a.x = s1.x");
  auto s1 = SourceOf(p, "s1"), s2 = SourceOf(p, "s2"), a = SourceOf(p, "a");
  const log::Logger& lg = *f.cfg.lg;
  EXPECT_TRUE(sharesRootTable(lg, *s1, *s2));
  EXPECT_FALSE(sharesRootTable(lg, *s1, *a));
  EXPECT_EQ(f.Count("pipeline has different root tables: s and a"), 1u);

  PlanStagePtr q = f.Plan("SELECT * FROM s1, s2 WHERE s1._id = s2._id AND s2._id = s1._id");
  Result<bool> ok = canSelfInnerJoinTables(lg, *s1, *s2, Where(q), emptyDbData());
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(*ok);
  EXPECT_EQ(f.Count("ignoring duplicate primary key criteria 'test.s2._id'"), 1u);
  PlanStagePtr r = f.Plan("SELECT * FROM s1, s2 WHERE s1.x = s2.x");
  EXPECT_FALSE(*canSelfInnerJoinTables(lg, *s1, *s2, Where(r), emptyDbData()));
  EXPECT_EQ(f.Count("criteria contains non-primary key (test.s1.x and test.s2.x)"), 1u);
  EXPECT_EQ(f.Count("contains 0 unique primary key equality pairs but need 1 - \"_id\""), 1u);
  // A key compared with itself on one side ties no row of the other to it.
  PlanStagePtr t = f.Plan("SELECT * FROM s1, s2 WHERE s1._id = s1._id");
  EXPECT_FALSE(*canSelfInnerJoinTables(lg, *s1, *s2, Where(t), emptyDbData()));
  EXPECT_EQ(f.Count("criteria compares one side's keys (test.s1._id and test.s1._id)"), 1u);
}

// ---- Driver and evaluation pass

TEST(OptimizerDriver, RunsThePassesInOrderAndLogsSkips) {
  OptFixture f;
  f.cfg.optimizeCrossJoins = f.cfg.optimizeEvaluations = false;
  f.cfg.optimizeFiltering = f.cfg.optimizeInnerJoins = false;
  Result<PlanStagePtr> p =
      OptimizePlan(*Context::Background(), f.cfg, f.Plan("SELECT a.x FROM a, b"));
  ASSERT_TRUE(p.ok());
  std::vector<std::string> order;
  for (const std::string& l : f.Lines()) {
    if (l.find("running optimization stage") != std::string::npos) order.push_back(l);
    if (l.find("is false: skipping") != std::string::npos) order.push_back(l);
  }
  EXPECT_THAT(order,
              ElementsAre(HasSubstr("'evaluations'"),
                          HasSubstr("optimize_evaluations is false: skipping evaluation optimizer"),
                          HasSubstr("'impossible filters'"), HasSubstr("'unread derived columns'"),
                          HasSubstr("'cross joins'"),
                          HasSubstr("optimize_cross_joins is false: skipping cross join optimizer"),
                          HasSubstr("'inner join'"),
                          HasSubstr("optimize_inner_joins is false: skipping inner join optimizer"),
                          HasSubstr("'filtering'"),
                          HasSubstr("optimize_filtering is false: skipping filtering optimizer"),
                          HasSubstr("'constant distinct joins'"),
                          // Not an optimization: constant texts compare as MySQL has them.
                          HasSubstr("'constant texts'")));
  EXPECT_EQ(Shape(*p), "Join[cross join 1](a, b)");
}

TEST(OptimizerDriver, FoldingFollowsItsFlagAndReconciliationAlwaysRuns) {
  OptFixture f;
  const std::string sql = "SELECT a.x FROM a WHERE 1 + 1 = 2 AND a.x = '3'";
  PlanStagePtr folded = f.After(sql, {"evaluations"});
  EXPECT_EQ(Shape(folded), "Filter[test.a.x = 3](a)");
  f.cfg.optimizeEvaluations = false;
  PlanStagePtr kept = f.After(sql, {"evaluations"});
  EXPECT_THAT(Shape(kept), HasSubstr("1+1 = 2"));
  EXPECT_THAT(Shape(kept), HasSubstr("test.a.x = Convert(3, int)"));
}

// A constant folded from a typed expression keeps the type its value no longer tells: a
// NULL its type, a decimal the expression's shape beside its own value.
TEST(OptimizerDriver, FoldedConstantsKeepTheirExpressionsType) {
  struct Case {
    const char* expr;
    types::EvalType type;
    DecimalShape shape;
    const char* value;
  };
  const Case cases[] = {
      {"NULL / 1.25", types::EvalDouble, {}, "NULL"},
      {"NULL + 1", types::EvalDouble, {}, "NULL"},
      {"0.1 - NULL", types::EvalDouble, {}, "NULL"},
      {"IF(TRUE, NULL, 1.25)", types::EvalDecimal128, {3, 2}, "NULL"},
      {"IF(NULL, 0.5, 0)", types::EvalDecimal128, {2, 1}, "0"},
      {"IFNULL(10.0, IF(TRUE, NULL, 1.25))", types::EvalDecimal128, {4, 2}, "10.0"},
      // A NULL of a text keeps none: code that meets a text literal reads its text.
      {"IF(TRUE, NULL, 'x')", types::EvalNull, {}, "NULL"},
      // Arithmetic over a NULL folded from a BIGINT stays a decimal.
      {"1.5 - (NULL DIV 2)", types::EvalDecimal128, {21, 1}, "NULL"},
      // A NULL as written keeps no type.
      {"NULL", types::EvalNull, {}, "NULL"},
  };
  OptFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    PlanStagePtr plan = f.After(std::string("SELECT ") + c.expr + " FROM a", {"evaluations"});
    ASSERT_NE(plan, nullptr);
    const ProjectStageBase* project = plan->AsProjectStage();
    ASSERT_NE(project, nullptr);
    const ExprPtr& e = project->projectedColumns()[0].Expr;
    ASSERT_TRUE(IsLiteral(*e)) << e->String();
    EXPECT_EQ(e->EvalType(), c.type);
    EXPECT_EQ(e->as<SQLValueExpr>().Shape, c.shape);
    EXPECT_EQ(LiteralValue(*e)->String(), c.value);
  }
}

NodePtr failing_input;
bool saw_input = false;
Result<NodePtr> FailPass(const OptimizerConfig&, const NodePtr& n) {
  failing_input = n;
  return NewError("boom");
}
Result<NodePtr> CheckPass(const OptimizerConfig&, const NodePtr& n) {
  saw_input = n == failing_input;
  return n;
}

TEST(OptimizerDriver, AFailingPassIsSkipped) {
  OptFixture f;
  PlanStagePtr plan = f.Plan("SELECT a.x FROM a");
  Result<NodePtr> r =
      optimize(*Context::Background(), f.cfg, plan, {{"one", &FailPass}, {"two", &CheckPass}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, plan);
  EXPECT_TRUE(saw_input);
  EXPECT_EQ(f.Count("error running optimization stage 'one': boom"), 1u);
  failing_input.reset();  // no plan outlives the test
}

std::function<void()> cancel_now;
int passes_run = 0;
Result<NodePtr> CountPass(const OptimizerConfig&, const NodePtr& n) {
  if (++passes_run == 2) cancel_now();
  return n;
}

TEST(OptimizerDriver, AnEndedContextStopsAfterEachPass) {
  OptFixture f;
  for (int stop_after : {1, 2, 4}) {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    const std::vector<optimizerStage> stages(4, optimizerStage{"p", &CountPass});
    // Cancel in pass `stop_after`.
    passes_run = 2 - stop_after;
    cancel_now = [c = cancel] { c(); };
    Result<NodePtr> r = optimize(*ctx, f.cfg, f.Plan("SELECT a.x FROM a"), stages);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.status().Is(ContextCanceled()));
    EXPECT_EQ(passes_run - (2 - stop_after), stop_after);
  }
  cancel_now = nullptr;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  const size_t before = f.Count("running optimization stage");
  Result<PlanStagePtr> p = OptimizePlan(*ctx, f.cfg, f.Plan("SELECT a.x FROM a"));
  EXPECT_TRUE(p.status().Is(ContextCanceled()));
  EXPECT_EQ(f.Count("running optimization stage") - before, 1u);
}

// ---- Cross-join conversion

TEST(CrossJoins, CommaJoinsBecomeInnerJoins) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a, b WHERE a.x = b.x", "Join[join test.a.x = test.b.x](a, b)"},
      // c has a single-table condition: the chain starts there.
      {"SELECT * FROM a, b, c WHERE a.x = b.x AND b.y = c.y AND c.z = 1",
       "Filter[test.c.z = 1](Join[join test.a.x = test.b.x](Join[join test.b.y = test.c.y](c, b), "
       "a))"},
      {"SELECT * FROM a, b, c WHERE a.x = b.x",
       "Join[cross join 1](Join[join test.a.x = test.b.x](a, b), c)"},
      // Triangle: two links become criteria, the third stays in the filter.
      {"SELECT * FROM a, b, c WHERE a.x = b.x AND b.y = c.y AND a.z = c.z",
       "Filter[test.b.y = test.c.y](Join[join test.a.z = test.c.z](Join[join test.a.x = "
       "test.b.x](a, b), c))"},
      {"SELECT * FROM a, b, c WHERE a.x + b.y = c.z AND a.x = b.x",
       "Filter[test.a.x+test.b.y = test.c.z](Join[cross join 1](Join[join test.a.x = "
       "test.b.x](a, b), c))"},
      {"SELECT * FROM a, b WHERE a.x = b.x AND b.y = a.y",
       "Filter[test.b.y = test.a.y](Join[join test.a.x = test.b.x](a, b))"},
      // Star a-b, a-c with a condition on c: c and b have no link, so the rebuild is
      // abandoned and the joins of the descent stay.
      {"SELECT * FROM a, b, c WHERE a.x = b.x AND a.y = c.y AND c.z = 1",
       "Join[join test.a.y = test.c.y and test.c.z = 1](Join[join test.a.x = test.b.x](a, b), c)"},
      // Two components: the one with a single-table condition first.
      {"SELECT * FROM a, b, c, d WHERE a.x = b.x AND c.x = d.x AND d.y = 5",
       "Filter[test.d.y = 5](Join[cross join 1](Join[join test.c.x = test.d.x](d, c), "
       "Join[join test.a.x = test.b.x](a, b)))"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(f.After(sql, {"cross joins"})), want) << sql;
  }
  EXPECT_EQ(f.Count("couldn't find link to table test.c"), 1u);
}

// The product of the sides would be read only to be collapsed to one row: each side is
// reduced to at most one row first, read whole all the same. Not when the join's
// condition or the DISTINCT's columns read the rows, nor for a value that differs per row.
TEST(ConstantDistincts, EachSideOfAJoinIsReducedToOneRow) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT DISTINCT 1 FROM a, b",
       "GroupByStage(Join[cross join 1](GroupByStage(a), GroupByStage(b)))"},
      {"SELECT DISTINCT 1, 'x' FROM a, b, c",
       "GroupByStage(Join[cross join 1](GroupByStage(Join[cross join 1](GroupByStage(a), "
       "GroupByStage(b))), GroupByStage(c)))"},
      {"SELECT DISTINCT 1 FROM a LEFT JOIN b ON TRUE",
       "GroupByStage(Join[left join 1](GroupByStage(a), GroupByStage(b)))"},
      {"SELECT DISTINCT 1 FROM a JOIN b ON a.x = b.x",
       "GroupByStage(Join[join test.a.x = test.b.x](a, b))"},
      {"SELECT DISTINCT a.x FROM a, b", "GroupByStage(Join[cross join 1](a, b))"},
      {"SELECT DISTINCT RAND() > 2 FROM a, b", "GroupByStage(Join[cross join 1](a, b))"},
      {"SELECT DISTINCT 1 FROM a, b WHERE a.x > b.y",
       "GroupByStage(Filter[test.b.y < test.a.x](Join[cross join 1](a, b)))"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(f.After(sql, {"constant distinct joins"})), want) << sql;
  }
}

TEST(CrossJoins, LeavesOtherJoinsAndScopesAlone) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a JOIN b ON FALSE WHERE a.x = 1", "Filter[test.a.x = 1](Join[join 0](a, b))"},
      // The LEFT JOIN is one leaf of the region, linked to c by the equality.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x, c WHERE a.y = c.y",
       "Join[join test.a.y = test.c.y](Join[left join test.a.x = test.b.x](a, b), c)"},
      // Inside a LEFT JOIN's sides each side is optimized on its own.
      {"SELECT * FROM a LEFT JOIN (SELECT b.x FROM b, c WHERE b.y = c.y) d ON a.x = d.x",
       "Join[left join test.a.x = test.d.x](a, SubquerySourceStage(Join[join test.b.y = "
       "test.c.y](b, c)))"},
      // HAVING over a grouping of a comma join reaches no join.
      {"SELECT a.x FROM a, b GROUP BY a.x HAVING COUNT(*) > 1",
       "Filter[1 < count(*)](GroupByStage(Join[cross join 1](a, b)))"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(f.After(sql, {"evaluations", "cross joins"})), want) << sql;
  }
  f.cfg.optimizeCrossJoins = false;
  EXPECT_EQ(Shape(f.After("SELECT * FROM a, b WHERE a.x = b.x", {"cross joins"})),
            "Filter[test.a.x = test.b.x](Join[cross join 1](a, b))");
  EXPECT_EQ(f.Count("optimize_cross_joins is false"), 1u);
}

// A comma-joined table equated with any table of a LEFT JOIN beside it is inner-joined
// with the whole LEFT JOIN on that equality, on whichever side it stands; a conjunct
// between two tables of the LEFT JOIN stays a filter above.
TEST(CrossJoins, ACommaJoinBesideALeftJoinFollowsItsEquality) {
  OptFixture f;
  const std::string lj = "Join[left join test.a.x = test.b.x](a, b)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x, c WHERE b.y = c.y",
       "Join[join test.b.y = test.c.y](" + lj + ", c)"},
      {"SELECT * FROM c, a LEFT JOIN b ON a.x = b.x WHERE c.y = b.y",
       "Join[join test.c.y = test.b.y](" + lj + ", c)"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x, c, d WHERE d.x = c.x AND c.y = b.y",
       "Join[join test.d.x = test.c.x](Join[join test.c.y = test.b.y](" + lj + ", c), d)"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x, c WHERE a.y = c.y AND a.z = b.z",
       "Filter[test.a.z = test.b.z](Join[join test.a.y = test.c.y](" + lj + ", c))"},
      // Two LEFT JOINs, each a leaf.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x, c LEFT JOIN d ON c.x = d.x WHERE d.y = b.y",
       "Join[join test.d.y = test.b.y](" + lj + ", Join[left join test.c.x = test.d.x](c, d))"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(f.After(sql, {"evaluations", "cross joins"})), want) << sql;
  }
}

// The shapes of the plans of the subquery expressions under n, in walk order.
class SubqueryShapes final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->AsExpr() != nullptr && node->ChildCount() > 0 && HasAllPlanStageChildren(*node)) {
      for (size_t i = 0; i < node->ChildCount(); ++i) {
        shapes.push_back(Shape(PanicIfNotPlanStage("t", node->ChildAt(i))));
      }
    }
    return Walk(*this, node);
  }
  std::vector<std::string> shapes;
};
std::vector<std::string> NestedShapes(const PlanStagePtr& p) {
  SubqueryShapes v;
  EXPECT_TRUE(v.Visit(p).ok());
  return v.shapes;
}

TEST(CrossJoins, CommaJoinsInsideSubqueriesBecomeInnerJoins) {
  OptFixture f;
  const std::string joined = "Join[join test.b.x = test.c.x](b, c)";
  const std::vector<std::string> queries = {
      "SELECT a.x FROM a WHERE 0 < (SELECT COUNT(*) FROM b, c WHERE b.x = c.x)",
      "SELECT a.x FROM a WHERE EXISTS (SELECT 1 FROM b, c WHERE b.x = c.x AND b.y = a.y)",
      "SELECT a.x FROM a WHERE a.x IN (SELECT b.z FROM b, c WHERE b.x = c.x)",
      "SELECT a.x FROM a GROUP BY a.x HAVING COUNT(*) > (SELECT COUNT(*) FROM b, c WHERE b.x = "
      "c.x)",
      "SELECT (SELECT MAX(b.z) FROM b, c WHERE b.x = c.x) FROM a",
      "SELECT a.x FROM a JOIN d ON a.x = d.x AND d.y IN (SELECT b.z FROM b, c WHERE b.x = c.x)",
      // Two levels down.
      "SELECT a.x FROM a WHERE EXISTS (SELECT 1 FROM d WHERE d.y IN (SELECT b.z FROM b, c WHERE "
      "b.x = c.x))",
  };
  for (const std::string& q : queries) {
    std::vector<std::string> shapes = NestedShapes(f.After(q, {"evaluations", "cross joins"}));
    ASSERT_THAT(shapes, ::testing::Not(IsEmpty())) << q;
    EXPECT_THAT(shapes.back(), HasSubstr(joined)) << q;
    EXPECT_THAT(shapes.back(), ::testing::Not(HasSubstr("cross join"))) << q;
  }
  // A derived table under a join kept whole.
  EXPECT_THAT(Shape(f.After("SELECT a.x FROM a JOIN (SELECT b.z FROM b, c WHERE b.x = c.x) t ON "
                            "t.z = a.x",
                            {"evaluations", "cross joins"})),
              HasSubstr("SubquerySourceStage(" + joined + ")"));
  // The outer conjunct reads none of the subquery's tables: it is placed, with no warning.
  f.After("SELECT a.x FROM a WHERE 0 < (SELECT COUNT(*) FROM b, c WHERE b.x = c.x)",
          {"evaluations", "cross joins", "inner join", "filtering"});
  EXPECT_EQ(f.Count("failed to re-add all predicate parts"), 0u);
}

// A plan with nothing to join or filter (a constant statement) is spared the join and
// filter passes; one whose subquery joins, under a constant projection, still gets them.
TEST(OptimizerDriver, OnlyAPlanWithNothingToJoinOrFilterSkipsThoseKinds) {
  auto passes = [](OptFixture& f) {
    std::vector<std::string> order;
    for (const std::string& l : f.Lines()) {
      const size_t at = l.find("running optimization stage '");
      if (at != std::string::npos)
        order.push_back(l.substr(at + 28, l.find('\'', at + 28) - at - 28));
    }
    return order;
  };
  {
    OptFixture f;
    ASSERT_TRUE(OptimizePlan(*Context::Background(), f.cfg, f.Plan("SELECT 1, 'a' LIMIT 1")).ok());
    EXPECT_THAT(passes(f), ElementsAre("evaluations", "constant texts"));
  }
  {
    OptFixture f;
    Result<PlanStagePtr> p =
        OptimizePlan(*Context::Background(), f.cfg,
                     f.Plan("SELECT (SELECT MAX(b.z) FROM b, c WHERE b.x = c.x)"));
    ASSERT_TRUE(p.ok());
    EXPECT_THAT(passes(f),
                ElementsAre("evaluations", "impossible filters", "unread derived columns",
                            "cross joins", "inner join", "filtering", "constant distinct joins",
                            "constant texts"));
    std::vector<std::string> shapes = NestedShapes(*p);
    ASSERT_THAT(shapes, ::testing::Not(IsEmpty()));
    EXPECT_THAT(shapes.back(), HasSubstr("Join[join test.b.x = test.c.x](b, c)"));
  }
}

TEST(CommonConjuncts, SharedConjunctsLeaveTheOr) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a, b WHERE (a.x = b.x AND b.y = 1) OR (a.x = b.x AND a.z > 2)",
       "Filter[test.b.y = 1 or 2 < test.a.z](Join[join test.a.x = test.b.x](a, b))"},
      // Three branches, the shared conjunct in another place in each.
      {"SELECT * FROM a, b WHERE (b.y = 1 AND a.x = b.x) OR (a.x = b.x AND a.z > 2) OR (a.y = 3 "
       "AND a.x = b.x AND a.z = 4)",
       "Filter[test.b.y = 1 or 2 < test.a.z or test.a.y = 3 and test.a.z = 4](Join[join "
       "test.a.x = test.b.x](a, b))"},
      // Nothing shared: the whole OR is the join's criterion, no equality.
      {"SELECT * FROM a, b WHERE (a.x = b.x AND b.y = 1) OR (a.x = b.y AND a.z > 2)",
       "Join[join test.a.x = test.b.x and test.b.y = 1 or test.a.x = test.b.y and 2 < "
       "test.a.z](a, b)"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(f.After(sql, {"evaluations", "cross joins"})), want) << sql;
  }
  // Left as they are: a branch of shared conjuncts only, a value that may change
  // between two evaluations, and equal texts of values of different types.
  const std::vector<std::string> kept = {
      "SELECT * FROM a WHERE (a.x = 1) OR (a.x = 1 AND a.y = 2)",
      "SELECT * FROM a WHERE (RAND() < 0.5 AND a.y = 1) OR (RAND() < 0.5 AND a.y = 2)",
      "SELECT * FROM a WHERE (a.x IN (SELECT b.x FROM b) AND a.y = 1) OR (a.x IN (SELECT b.x "
      "FROM b) AND a.y = 2)",
      "SELECT * FROM a WHERE (CONCAT(a.x) = 1 AND a.y = 1) OR (CONCAT(a.x) = '1' AND a.y = 2)",
  };
  for (const std::string& sql : kept) {
    PlanStagePtr p = f.After(sql, {"evaluations"});
    ExprPtr w = Where(p);
    EXPECT_TRUE(w->is<SQLOrExpr>()) << sql << ": " << w->String();
  }
  // Inside a subquery too.
  std::vector<std::string> shapes = NestedShapes(
      f.After("SELECT a.x FROM a WHERE EXISTS (SELECT 1 FROM b, c WHERE (b.x = c.x AND b.y = a.y) "
              "OR (b.x = c.x AND c.z = 1))",
              {"evaluations", "cross joins"}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_THAT(shapes[0], HasSubstr("Join[join test.b.x = test.c.x]"));
}

TEST(DateBounds, AMidnightBoundOfADateComparesDays) {
  OptFixture f;
  RegisterDateTimeRoutines();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM dt WHERE dt.d >= DATE '2024-01-01' AND dt.d < DATE '2024-01-01' + INTERVAL "
       "1 YEAR",
       "2024-01-01 <= test.dt.d and test.dt.d < 2025-01-01"},
      {"SELECT * FROM dt WHERE dt.d BETWEEN DATE '2024-01-01' AND DATE '2024-02-01' - INTERVAL 1 "
       "DAY",
       "2024-01-01 <= test.dt.d and test.dt.d <= 2024-01-31"},
      {"SELECT * FROM dt WHERE dt.d <=> TIMESTAMP '2024-03-01 00:00:00'",
       "test.dt.d <=> 2024-03-01"},
      {"SELECT * FROM dt WHERE dt.d > DATE '2024-01-01' + INTERVAL 1 MONTH",
       "2024-02-01 < test.dt.d"},
      // Not a midnight: the DATE stays converted.
      {"SELECT * FROM dt WHERE dt.d < DATE '2024-01-01' + INTERVAL 1 HOUR",
       "Convert(test.dt.d, timestamp) < 2024-01-01 01:00:00.000000"},
      // A DATETIME column is compared as it is.
      {"SELECT * FROM dt WHERE dt.ts < DATE '2024-01-01' + INTERVAL 1 YEAR",
       "test.dt.ts < 2025-01-01 00:00:00.000000"},
  };
  for (const auto& [sql, want] : cases) {
    PlanStagePtr p = f.After(sql, {"evaluations"});
    EXPECT_EQ(p->as<ProjectStage>().source()->as<FilterStage>().matcher()->String(), want) << sql;
  }
}

// The keys of the first subquery node under n (plans included), or -1 for none.
class FirstSubqueryKeys final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (keys < 0 && node->AsExpr() != nullptr && node->ChildCount() > 0 &&
        HasAllPlanStageChildren(*node)) {
      keys = static_cast<int64_t>(CorrelatedKeyCount(*node->AsExpr()));
    }
    return Walk(*this, node);
  }
  int64_t keys = -1;
};

TEST(CorrelatedKeys, CorrelatedSubqueriesKeyTheOuterColumnsTheyRead) {
  OptFixture f;
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x = a.x AND b.y > a.y)", 2},
      {"SELECT (SELECT MAX(b.z) FROM b WHERE b.x = a.x) FROM a", 1},
      {"SELECT a.z FROM a WHERE a.id NOT IN (SELECT b.id FROM b WHERE b.x = a.x)", 1},
      // The inner subquery's correlated b.y reads b's rows, not a's.
      {"SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x = a.x AND EXISTS (SELECT 1 "
       "FROM c WHERE c.y = b.y AND c.z = a.z))",
       2},
      {"SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x = a.x AND RAND() < 0.5)", 0},
      {"SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x = a.x AND SLEEP(0) = 0)", 0},
      // Every reference to a CTE shares its scope: the correlated flag tells an outer
      // reference's column, except inside a nested subquery of the plan.
      {"WITH w AS (SELECT x FROM b) SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM w WHERE w.x = "
       "a.x)",
       1},
      {"WITH w AS (SELECT x, y FROM b) SELECT w1.x FROM w w1 WHERE EXISTS (SELECT 1 FROM w w2 "
       "WHERE w2.x = w1.y)",
       1},
      {"WITH w AS (SELECT x, y FROM b) SELECT w1.x FROM w w1 WHERE EXISTS (SELECT 1 FROM w w2 "
       "WHERE w2.x = w1.y AND EXISTS (SELECT 1 FROM c WHERE c.x = w1.x))",
       0},
      {"SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x = 1)", 0},
  };
  for (const auto& [sql, want] : cases) {
    Result<PlanStagePtr> p = OptimizePlan(*Context::Background(), f.cfg, f.Plan(sql));
    ASSERT_TRUE(p.ok()) << sql;
    FirstSubqueryKeys v;
    ASSERT_TRUE(v.Visit(*p).ok());
    EXPECT_EQ(v.keys, want) << sql;
  }
}

// ---- Filter placement

TEST(Filtering, PlacementTable) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a WHERE a.x = 1 AND a.y = 2", "Filter[test.a.x = 1 and test.a.y = 2](a)"},
      // Left side: right above the source; right side: above the join.
      {"SELECT * FROM a, b WHERE a.x = 1 AND b.y = 2 AND a.z = b.z",
       "Filter[test.b.y = 2](Join[join test.a.z = test.b.z](Filter[test.a.x = 1](a), b))"},
      {"SELECT * FROM a, b, c WHERE a.x = b.x AND b.y = c.y AND b.z = 3",
       "Join[join test.b.y = test.c.y](Join[join test.a.x = test.b.x](Filter[test.b.z = 3](b), "
       "a), c)"},
      // A conjunct without columns goes with the first source reached.
      {"SELECT * FROM a, b WHERE @v = 1 AND a.x = b.x",
       "Join[join test.a.x = test.b.x](Filter[@v = 1](a), b)"},
      // HAVING is never moved.
      {"SELECT a.x FROM a GROUP BY a.x HAVING a.x > 1", "Filter[1 < test.a.x](GroupByStage(a))"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(f.After(sql, {"cross joins", "filtering"})), want) << sql;
  }
  EXPECT_EQ(f.Count("failed to re-add all predicate parts"), 0u);
}

// A condition false over the constant columns of the derived tables it reads: a merged
// table's make the filter's whole source empty; a grouped one's empty that table alone
// (the condition pushed into it); a table with a LIMIT, a CTE referenced twice and the
// inner side of an outer join have none.
TEST(ImpossibleFilters, ConstantColumnsOfDerivedTables) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT d.y FROM (SELECT 1 AS k, a.y FROM a) d WHERE d.k = 2", "EmptyStage"},
      {"SELECT d.y FROM (SELECT 1 AS k, a.y FROM a) d WHERE d.k = 1",
       "Filter[d.k = 1](SubquerySourceStage(a))"},
      {"SELECT d.y FROM (SELECT 1 AS k, a.y FROM a LIMIT 5) d WHERE d.k = 2",
       "Filter[d.k = 2](SubquerySourceStage(LimitStage(a)))"},
      // The other side, a table read alone, is left for pushdown to join.
      {"SELECT d.y FROM (SELECT DISTINCT 1 AS k, a.y FROM a) d, b WHERE d.k = 2 AND b.x = d.y",
       "Filter[d.k = 2 and test.b.x = test.d.y](Join[cross join 1](EmptyStage, b))"},
      {"WITH w AS (SELECT DISTINCT 1 AS k, a.y FROM a) SELECT w.y FROM w, w AS v WHERE w.k = 2",
       "Filter[w.k = 2](Join[cross join 1](SubquerySourceStage(GroupByStage(a)), "
       "SubquerySourceStage(GroupByStage(a))))"},
      {"SELECT b.x FROM b LEFT JOIN (SELECT 1 AS k, a.y FROM a) d ON TRUE WHERE d.k = 2",
       "Filter[d.k = 2](Join[left join 1](b, SubquerySourceStage(a)))"},
      {"SELECT b.x FROM b LEFT JOIN (SELECT 1 AS k, a.y FROM a) d ON d.k = 2",
       "Join[left join d.k = 2](b, EmptyStage)"},
      {"SELECT b.x FROM b JOIN (SELECT 1 AS k, a.y FROM a) d ON d.k = 2", "EmptyStage"},
      {"SELECT b.x FROM b JOIN (SELECT 1 AS k, a.y FROM a) d ON d.k = 2 + b.x",
       "Join[join d.k = 2+test.b.x](b, SubquerySourceStage(a))"},
      {"SELECT d.y FROM (SELECT 1 AS k) e, (SELECT a.y FROM a) d WHERE e.k = 2", "EmptyStage"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(f.After(sql, {"evaluations", "impossible filters"})), want) << sql;
  }
}

// A conjunct holding a subquery goes right above its table also on the right of a
// join, so that it runs before the join multiplies the rows; others stay above.
TEST(Filtering, ASubqueryConjunctGoesBelowTheJoin) {
  OptFixture f;
  const std::string s =
      Shape(f.After("SELECT * FROM a, b WHERE a.x = b.x AND b.z = 1 AND b.y IN (SELECT c.y FROM "
                    "c GROUP BY c.y HAVING COUNT(*) > 1)",
                    {"evaluations", "cross joins", "inner join", "filtering"}));
  EXPECT_THAT(s, ::testing::StartsWith("Filter[test.b.z = 1](Join[join test.a.x = test.b.x](a, "
                                       "Filter["));
  EXPECT_THAT(s, ::testing::EndsWith("](b)))"));
  EXPECT_EQ(f.Count("failed to re-add all predicate parts"), 0u);
}

// A conjunct holding a subquery over the left side waits above a join that meets each
// left row at most once: on a unique column of the right table, or on every column of
// one of its unique indexes; on part of such an index it runs below, before the join
// multiplies the rows.
TEST(Filtering, ASubqueryConjunctWaitsForAJoinOnAUniqueKey) {
  OptFixture f;
  const std::string in = "a.z IN (SELECT c.y FROM c GROUP BY c.y HAVING COUNT(*) > 1)";
  // The join's shape when the filter waits above it; empty when it runs below.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a JOIN ps ON ps.s = a.y AND ps.p = a.x WHERE " + in,
       "](Join[join test.ps.p = test.a.x and test.ps.s = test.a.y](a, ps))"},
      {"SELECT * FROM a JOIN h ON h.x = a.x WHERE " + in,
       "](Join[join test.h.x = test.a.x](a, h))"},
      {"SELECT * FROM a JOIN ps ON ps.s = a.y AND ps.q = a.x WHERE " + in, ""},
  };
  for (const auto& [sql, above] : cases) {
    const std::string s =
        Shape(f.After(sql, {"evaluations", "cross joins", "inner join", "filtering"}));
    EXPECT_THAT(s, ::testing::StartsWith(above.empty() ? "Join[" : "Filter[")) << sql;
    if (!above.empty()) {
      EXPECT_THAT(s, ::testing::EndsWith(above)) << sql;
    }
  }
}

// Conjunctions evaluate every operand: a conjunct holding a subquery placed with plain
// ones gets a filter of its own above theirs, so that it runs only for the rows they
// keep (over a join, only for the joined rows that pass the other table's conjuncts).
TEST(Filtering, ASubqueryConjunctRunsAboveThePlainOnes) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a WHERE a.x < (SELECT MAX(c.y) FROM c WHERE c.z = a.z) AND a.y = 2",
       "](Filter[test.a.y = 2](a))"},
      {"SELECT * FROM a, b WHERE a.z = b.z AND b.y = 2 AND a.x < (SELECT MAX(c.y) FROM c WHERE "
       "c.z = b.x) AND a.y = 3",
       "](Filter[test.b.y = 2](Join[join test.a.z = test.b.z](Filter[test.a.y = 3](a), b)))"},
  };
  for (const auto& [sql, tail] : cases) {
    const std::string s = Shape(f.After(sql, {"cross joins", "filtering"}));
    EXPECT_THAT(s, ::testing::StartsWith("Filter[(")) << sql;
    EXPECT_THAT(s, ::testing::EndsWith(tail)) << sql;
  }
  EXPECT_EQ(f.Count("failed to re-add all predicate parts"), 0u);
}

TEST(Filtering, LeftJoinWithIsNullKeepsItsFilterAndWarns) {
  OptFixture f;
  EXPECT_EQ(
      Shape(f.After("SELECT * FROM a LEFT JOIN b ON a.id = b.id WHERE b.x IS NULL", {"filtering"})),
      "Filter[test.b.x is NULL](Join[left join test.a.id = test.b.id](a, b))");
  EXPECT_EQ(f.Count("filtering optimizer failed to re-add all predicate parts. skipping "
                    "optimization."),
            1u);
  // Inside a subquery a correlated conjunct is placed like one of the plan's own.
  PlanStagePtr p =
      f.After("SELECT (SELECT b.x FROM b, c WHERE b.y = a.y AND c.z = 3 AND b.x = c.x) FROM a",
              {"cross joins", "filtering"});
  const auto& sub = p->as<ProjectStage>().projectedColumns()[0].Expr->as<SQLSubqueryExpr>();
  EXPECT_EQ(Shape(sub.plan().self()),
            "Filter[test.c.z = 3](Join[join test.b.x = test.c.x](Filter[test.b.y = "
            "test.a.y](b), c))");
  // The subquery's own table does not hold the IN back from a.
  const std::string in =
      Shape(f.After("SELECT * FROM a, b WHERE a.x IN (SELECT c.y FROM c) AND a.z = b.z",
                    {"cross joins", "filtering"}));
  EXPECT_THAT(in, ::testing::StartsWith("Join[join test.a.z = test.b.z](Filter["));
  EXPECT_THAT(in, ::testing::EndsWith("](a), b)"));
  EXPECT_EQ(f.Count("failed to re-add all predicate parts"), 1u);
  f.cfg.optimizeFiltering = false;
  EXPECT_EQ(Shape(f.After("SELECT * FROM a WHERE a.x = 1", {"filtering"})),
            "Filter[test.a.x = 1](a)");
  EXPECT_EQ(f.Count("optimize_filtering is false: skipping filtering optimizer"), 1u);
}

TEST(Filtering, OrderingBetweenFilterAndSourceIsCrossed) {
  OptFixture f;
  PlanStagePtr p = f.Plan("SELECT * FROM a, b WHERE a.x = 1 AND a.y = b.y ORDER BY a.z");
  // Rebuild as Filter(OrderBy(Join)).
  auto& project = p->as<ProjectStage>();
  const auto& order = project.source()->as<OrderByStage>();
  const auto& filter = order.source()->as<FilterStage>();
  PlanStagePtr moved =
      NewFilterStage(NewOrderByStage(filter.source(), order.terms()), filter.matcher());
  Result<NodePtr> r = optimizeFiltering(f.cfg, moved);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(
      Shape(PanicIfNotPlanStage("t", *r)),
      "OrderByStage(Filter[test.a.y = test.b.y](Join[cross join 1](Filter[test.a.x = 1](a), b)))");
}

// ---- Inner-join reordering

void SetPipeline(const PlanStagePtr& plan, std::string_view alias, int stages) {
  std::string json = "[";
  for (int i = 0; i < stages; ++i) json += std::string(i ? "," : "") + "{\"$match\": {\"q\": 1}}";
  Result<dravoast::ast::PipelinePtr> p = dravoast::parser::ParsePipelineJSON(json + "]");
  ASSERT_TRUE(p.ok()) << p.status().ToString();
  SourceOf(plan, alias)->pipeline_ = *p;
}

PlanStagePtr Reorder(OptFixture& f, const PlanStagePtr& plan) {
  Result<NodePtr> r = optimizeInnerJoins(f.cfg, plan);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return PanicIfNotPlanStage("t", *r);
}

TEST(InnerJoins, WeightsOrderTheChain) {
  OptFixture f;
  PlanStagePtr p = f.Plan("SELECT * FROM a JOIN b ON a.x = b.x");
  SetPipeline(p, "b", 2);
  EXPECT_EQ(Shape(Reorder(f, p)), "Join[join test.a.x = test.b.x](b, a)");

  // After the root (the heaviest), the table a later join adds is the lighter one.
  PlanStagePtr q = f.Plan("SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON a.y = c.y");
  SetPipeline(q, "a", 3);
  SetPipeline(q, "b", 2);
  SetPipeline(q, "c", 1);
  EXPECT_EQ(Shape(Reorder(f, q)),
            "Join[join test.a.y = test.c.y](Join[join test.a.x = test.b.x](a, b), c)");
}

TEST(InnerJoins, ChainsTrianglesAndLeftovers) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON b.y = c.y",
       "Join[join test.a.x = test.b.x](Join[join test.b.y = test.c.y](b, c), a)"},
      // A table without an equality to the others: not reordered.
      {"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON a.y < c.y",
       "Join[join test.a.y < test.c.y](Join[join test.a.x = test.b.x](a, b), c)"},
      // A self-comparison and a constant land on the first join holding their tables.
      {"SELECT * FROM a JOIN b ON a.x = b.x AND a.y = a.z AND TRUE",
       "Join[join test.a.x = test.b.x and test.a.y = test.a.z and 1](a, b)"},
      // Condition on c alone: the chain whose second edge adds c wins.
      {"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON a.y = c.y WHERE c.z = 1",
       "Filter[test.c.z = 1](Join[join test.a.y = test.c.y](Join[join test.a.x = test.b.x](a, "
       "b), c))"},
      {"SELECT * FROM a JOIN c ON a.y = c.y JOIN b ON a.x = b.x WHERE c.z = 1",
       "Filter[test.c.z = 1](Join[join test.a.y = test.c.y](Join[join test.a.x = test.b.x](a, "
       "b), c))"},
      // The LEFT JOIN stays; the chain on its left side is reordered on its own.
      {"SELECT * FROM a JOIN b ON a.x = b.x LEFT JOIN c ON a.y = c.y",
       "Join[left join test.a.y = test.c.y](Join[join test.a.x = test.b.x](a, b), c)"},
      // A LEFT JOIN inside the region keeps the region as it is.
      {"SELECT * FROM a JOIN (b LEFT JOIN c ON b.y = c.y) ON a.x = b.x",
       "Join[join test.a.x = test.b.x](a, Join[left join test.b.y = test.c.y](b, c))"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(Shape(Reorder(f, f.Plan(sql))), want) << sql;
  // An in-memory table at the bottom of the left spine prevents the reordering.
  PlanStagePtr dyn = f.Plan(
      "SELECT * FROM information_schema.COLUMNS AS ic JOIN a ON ic.ORDINAL_POSITION = a.x JOIN b "
      "ON a.y = b.y");
  const std::string before = Shape(dyn);
  EXPECT_THAT(before, HasSubstr("(dyn:ic, a)"));
  EXPECT_EQ(Shape(Reorder(f, dyn)), before);

  // Triangle a-b, b-c, a-c plus c-d: every table once, no cycle closed.
  PlanStagePtr t = Reorder(f, f.Plan("SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON b.y = c.y "
                                     "AND a.z = c.z JOIN d ON c.id = d.id"));
  const std::string s = Shape(t);
  for (const char* name : {"a", "b", "c", "d"}) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const bool boundary_l = i == 0 || s[i - 1] == '(' || s[i - 1] == ' ';
      const bool boundary_r = i + 1 == s.size() || s[i + 1] == ')' || s[i + 1] == ',';
      n += s[i] == name[0] && boundary_l && boundary_r;
    }
    EXPECT_EQ(n, 1u) << name << " in " << s;
  }
  for (const char* c : {"test.a.x = test.b.x", "test.b.y = test.c.y", "test.a.z = test.c.z",
                        "test.c.id = test.d.id"}) {
    EXPECT_THAT(s, HasSubstr(c));
  }
  f.cfg.optimizeInnerJoins = false;
  EXPECT_EQ(Shape(Reorder(f, f.Plan("SELECT * FROM a JOIN b ON a.x = b.x"))),
            "Join[join test.a.x = test.b.x](a, b)");
  EXPECT_EQ(f.Count("optimize_inner_joins is false: skipping inner join optimizer"), 1u);
}

TEST(InnerJoins, SelfJoinsOfOneCollectionBecomeAdjacent) {
  OptFixture f;
  // Without ranking by self joins the heavier a would lead; s1 and s2 merge.
  PlanStagePtr p = f.Plan("SELECT * FROM s1 JOIN a ON a.x = s1.x JOIN s2 ON s1._id = s2._id");
  SetPipeline(p, "a", 1);
  EXPECT_EQ(Shape(Reorder(f, p)),
            "Join[join test.a.x = test.s1.x](Join[join test.s1._id = test.s2._id](s1, s2), a)");
  // With a derived table among the sources the self-join potential is not used, yet
  // the join on s2's unique _id, which multiplies no row, comes before the
  // many-to-many ones whatever the weights.
  PlanStagePtr q = f.Plan(
      "SELECT * FROM s1 JOIN a ON a.x = s1.x JOIN s2 ON s1._id = s2._id JOIN (SELECT b.x FROM b) "
      "d ON d.x = a.x");
  SetPipeline(q, "a", 5);
  EXPECT_THAT(Shape(Reorder(f, q)),
              ::testing::EndsWith("(Join[join test.s1._id = test.s2._id](s1, s2), a), "
                                  "SubquerySourceStage(b))"));
}

// Each step meets its table on that table's unique key where an order allows it, the
// fact table first; the equality on the key leads the step's criterion; a join on a key
// unique on neither side comes last.
TEST(InnerJoins, UniqueKeysOrderTheChain) {
  OptFixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The star of the six-table decision-support query: cust and store share a
      // region, a key of neither.
      {"SELECT * FROM cust JOIN store ON cust.r = store.r JOIN sales ON sales.cust = cust._id AND "
       "sales.store = store._id JOIN region ON store.r = region._id",
       "Join[join test.store.r = test.region._id](Join[join test.sales.store = test.store._id and "
       "test.cust.r = test.store.r](Join[join test.sales.cust = test.cust._id](sales, cust), "
       "store), region)"},
      // A unique index's column is a key too.
      {"SELECT * FROM h JOIN a ON h.x = a.x", "Join[join test.h.x = test.a.x](a, h)"},
      {"SELECT * FROM a JOIN h ON h.x = a.x", "Join[join test.h.x = test.a.x](a, h)"},
      // Equalities on every column of a unique index: a key, and the one on the
      // index's first column leads, its way in.
      {"SELECT * FROM a JOIN ps ON ps.s = a.y AND ps.p = a.x",
       "Join[join test.ps.p = test.a.x and test.ps.s = test.a.y](a, ps)"},
      // Part of the index is no key: the written order.
      {"SELECT * FROM a JOIN ps ON ps.s = a.y AND ps.q = a.x",
       "Join[join test.ps.s = test.a.y and test.ps.q = test.a.x](ps, a)"},
      // Without a key the equality's order decides.
      {"SELECT * FROM b JOIN a ON b.x = a.x", "Join[join test.b.x = test.a.x](b, a)"},
      // Many-to-many last: b and c meet on no key.
      {"SELECT * FROM b JOIN c ON b.y = c.y JOIN sales ON sales.v = b.x JOIN cust ON sales.cust "
       "= cust._id",
       "Join[join test.b.y = test.c.y](Join[join test.sales.v = test.b.x](Join[join "
       "test.sales.cust "
       "= test.cust._id](sales, cust), b), c)"},
  };
  for (const auto& [sql, want] : cases) {
    EXPECT_EQ(Shape(Reorder(f, f.Plan(sql))), want) << sql;
  }
  // As comma joins: the link the rebuild leaves in the filter is a criterion to order by.
  EXPECT_EQ(Shape(f.After("SELECT * FROM cust, store, sales, region WHERE sales.cust = cust._id "
                          "AND sales.store = store._id AND cust.r = store.r AND store.r = "
                          "region._id",
                          {"cross joins", "inner join"})),
            "Join[join test.sales.cust = test.cust._id and test.cust.r = test.store.r](Join[join "
            "test.store.r = test.region._id](Join[join test.sales.store = test.store._id](sales, "
            "store), region), cust)");
}

// An equality with an enclosing row's column stays the filter above a correlated
// subquery's joins (the filter that finds its rows by key), and does not join them.
TEST(InnerJoins, ACorrelatedEqualityStaysAboveTheJoins) {
  OptFixture f;
  std::vector<std::string> shapes =
      NestedShapes(f.After("SELECT a.x FROM a WHERE a.y = (SELECT MIN(sales.v) FROM sales, cust "
                           "WHERE sales.cust = cust._id AND sales.store = a.z)",
                           {"evaluations", "cross joins", "inner join"}));
  EXPECT_THAT(shapes, ::testing::Contains(
                          HasSubstr("Filter[test.sales.store = test.a.z](Join[join test.sales.cust "
                                    "= test.cust._id](sales, cust))")));
}

// The tables of a plan's shape, sorted: the names that end a join's operand (before a
// comma or a closing bracket) with no dot or bracket in them.
std::vector<std::string> ShapeTables(const std::string& shape) {
  std::vector<std::string> out;
  std::string word;
  for (char c : shape) {
    if (c != '(' && c != ')' && c != ',' && c != ' ') {
      word += c;
      continue;
    }
    if ((c == ',' || c == ')') && !word.empty() && word.find_first_of(".[]") == std::string::npos) {
      out.push_back(word);
    }
    word.clear();
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Large regions: the search meets each set of joined tables once, so every pair of
// ten tables equated is searched whole (its best chain starts with the edge the
// written order puts last, far past where a search over orders ends), as is a star of
// twenty, whose alike points it tries in one order; a star of 34, past the bound on
// tables, is ordered greedily. Each is a chain of every table.
TEST(InnerJoins, LargeRegionsAreSearchedBySets) {
  struct Case {
    int tables;
    bool complete;  // every pair equated, else each with t1
    bool greedy;
  };
  for (const Case& c : {Case{10, true, false}, Case{20, false, false}, Case{34, false, true}}) {
    OptFixture f;
    // h, met on its unique x, comes second, after t1, the only table it is equated
    // with, though the search meets its edge last.
    std::string sql = "SELECT * FROM a AS t1";
    std::vector<std::string> want{"h"};
    for (int i = 2; i < c.tables; ++i) {
      sql += " JOIN a AS t" + std::to_string(i) + " ON ";
      for (int k = 1; k < (c.complete ? i : 2); ++k) {
        sql += (k > 1 ? " AND t" : "t") + std::to_string(k) + ".x = t" + std::to_string(i) + ".x";
      }
    }
    sql += " JOIN h ON h.x = t1.x";
    for (int i = 1; i < c.tables; ++i) want.push_back("t" + std::to_string(i));
    std::sort(want.begin(), want.end());
    const std::string s = Shape(Reorder(f, f.Plan(sql)));
    EXPECT_EQ(f.Count("built greedily"), c.greedy ? 1u : 0u) << c.tables;
    EXPECT_EQ(ShapeTables(s), want) << s;
    EXPECT_EQ(std::count(s.begin(), s.end(), '('), c.tables - 1) << s;
    EXPECT_THAT(s, HasSubstr("](t1, h)")) << s;
  }
}

// A random region of `n` tables: aliases of a (no key), h (unique on x) and s1 (whose
// equalities on _id merge two of them), joined in the written order by a random tree of
// equalities and a few more, with random pipeline weights and filters on single tables;
// or a chain, each table joined to the one before; or a star of aliases of a joined to
// t0 on x, two weights among them and (at `n` of 7 or fewer) random filters.
enum class Form { kTree, kChain, kStar };
struct RandomRegion {
  std::string sql;
  std::vector<int> weights;  // by table
};
RandomRegion MakeRandomRegion(std::mt19937& rng, int n, Form form) {
  struct Kind {
    const char* table;
    std::vector<const char*> columns;
  };
  const std::array<Kind, 3> kinds = {Kind{"a", {"x", "y", "z"}}, Kind{"h", {"x", "y"}},
                                     Kind{"s1", {"_id", "_id", "x"}}};
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
  const bool star = form == Form::kStar;
  std::vector<int> kind(n);
  RandomRegion r;
  std::string where;
  for (int i = 0; i < n; ++i) {
    kind[i] = star ? 0 : pick(3);
    r.weights.push_back(pick(star ? 2 : 3));
    if ((!star || n <= 7) && pick(4) == 0) {
      where += (where.empty() ? " WHERE t" : " AND t") + std::to_string(i) + ".x = 1";
    }
  }
  auto column = [&](int t) {
    const Kind& k = kinds[kind[t]];
    const int c = star ? 0 : pick(static_cast<int>(k.columns.size()));
    return "t" + std::to_string(t) + "." + k.columns[c];
  };
  r.sql = std::string("SELECT * FROM ") + kinds[kind[0]].table + " AS t0";
  for (int i = 1; i < n; ++i) {
    const int to = form == Form::kChain ? i - 1 : star ? 0 : pick(i);
    r.sql += std::string(" JOIN ") + kinds[kind[i]].table + " AS t" + std::to_string(i) + " ON " +
             column(to) + " = " + column(i);
    for (int extra = form == Form::kTree && pick(3) == 0 ? 1 + pick(2) : 0; extra > 0; --extra) {
      r.sql += " AND " + column(i) + " = " + column(pick(i));
    }
  }
  r.sql += where;
  return r;
}

// The search by sets of joined tables picks the chain that ranking every chain one by
// one picks, over random regions small enough to rank so; at every size up to 64
// tables it orders every table once, searching whole a chain or a star of up to 33 (set
// masks past 31 and 32 bits; a star's alike points tried in one order) and greedily
// past that.
TEST(InnerJoins, TheSearchBySetsAgreesWithRankingEveryChain) {
  struct Case {
    Form form;
    int tables;
    int rounds;
  };
  std::vector<Case> cases;
  for (int n = 2; n < static_cast<int>(kMaxRankedEveryChainTables); ++n) {
    cases.push_back({Form::kTree, n, 40});
    cases.push_back({Form::kStar, n, 20});
  }
  for (int n : {8, 16, 24, 33, 64}) cases.push_back({Form::kTree, n, 1});
  for (int n : {31, 32, 33, 34, 64}) {
    cases.push_back({Form::kChain, n, 1});
    cases.push_back({Form::kStar, n, 1});
  }
  std::mt19937 rng(74);
  for (const Case& c : cases) {
    for (int round = 0; round < c.rounds; ++round) {
      const RandomRegion region = MakeRandomRegion(rng, c.tables, c.form);
      OptFixture f;
      auto plan = [&] {
        PlanStagePtr p = f.Plan(region.sql);
        for (int i = 0; i < c.tables; ++i) {
          SetPipeline(p, "t" + std::to_string(i), region.weights[i]);
        }
        return p;
      };
      const std::string searched = Shape(Reorder(f, plan()));
      std::vector<std::string> want;
      for (int i = 0; i < c.tables; ++i) want.push_back("t" + std::to_string(i));
      std::sort(want.begin(), want.end());
      EXPECT_EQ(ShapeTables(searched), want) << region.sql;
      if (c.form != Form::kTree) {
        EXPECT_EQ(f.Count("built greedily"), c.tables > 33 ? 1u : 0u) << region.sql;
      }
      if (c.rounds == 1) continue;
      Result<NodePtr> ranked = optimizeInnerJoinsRankingEveryChain(f.cfg, plan());
      ASSERT_TRUE(ranked.ok()) << ranked.status().ToString();
      EXPECT_EQ(searched, Shape(PanicIfNotPlanStage("t", *ranked))) << region.sql;
    }
  }
}

// ---- Results: optimized and unoptimized plans give the same rows

// Answers every aggregate with the documents of its collection.
class Collections final : public CommandHandler {
 public:
  std::map<std::string, std::vector<bsoncore::OwnedDocument>> docs;
  std::map<std::string, int> reads;  // aggregates asked, by collection
  Result<CursorPtr> Aggregate(const Context&, const std::string&, const std::string& coll,
                              const std::vector<bsoncore::OwnedDocument>&) override;
  Result<int64_t> Count(const Context&, const std::string&, const std::string&) override {
    return 0;
  }
  Status CreateDatabase(const Context&, const std::string&) override { return Status(); }
  Status CreateTable(const Context&, const std::string&,
                     const std::shared_ptr<schema::Table>&) override {
    return Status();
  }
  Status DropDatabase(const Context&, const std::string&) override { return Status(); }
  Status DropTable(const Context&, const std::string&, const std::string&) override {
    return Status();
  }
  Status Insert(const Context&, const std::string&, const std::string&,
                const std::vector<bsoncore::OwnedDocument>&) override {
    return Status();
  }
  Status Kill(const Context&, uint32_t, KillScope) override { return Status(); }
  Status Resample(const Context&) override { return Status(); }
  Status RotateLogs() override { return Status(); }
  Status Set(const std::string&, variable::Scope, variable::Kind,
             const values::SQLValue&) override {
    return Status();
  }
  Status SetDatabase(const std::string&) override { return Status(); }
  Status SetScopeAuthorized(variable::Scope) override { return Status(); }
  Status UnsetDatabase() override { return Status(); }

 private:
  std::vector<bsoncore::OwnedDocument> dual_ = {*bsoncore::DocumentBuilder().Build()};
};

class DocCursor final : public Cursor {
 public:
  explicit DocCursor(const std::vector<bsoncore::OwnedDocument>* docs) : docs_(docs) {}
  bool NextRaw(const Context&, bsoncore::Document* doc) override {
    if (pos_ >= docs_->size()) return false;
    *doc = bsoncore::Document((*docs_)[pos_++].Bytes());
    return true;
  }
  Status Err() const override { return Status(); }
  Status Close(const Context&) override { return Status(); }

 private:
  const std::vector<bsoncore::OwnedDocument>* docs_;
  size_t pos_ = 0;
};

Result<CursorPtr> Collections::Aggregate(const Context&, const std::string&,
                                         const std::string& coll,
                                         const std::vector<bsoncore::OwnedDocument>& pipeline) {
  // The one-document pipeline of DUAL (the row an IN compares reads it).
  if (!pipeline.empty() &&
      bsoncore::Document(pipeline[0].Bytes()).String().find("$collStats") != std::string::npos) {
    return CursorPtr(std::make_unique<DocCursor>(&dual_));
  }
  ++reads[coll];
  return CursorPtr(std::make_unique<DocCursor>(&docs[coll]));
}

std::vector<std::string> Rows(const PlanStagePtr& plan, const ExecutionConfig& cfg) {
  std::vector<std::string> out;
  ExecutionState st;
  Result<RowIterPtr> it = plan->Open(*Context::Background(), cfg, st);
  if (!it.ok()) return {"open: " + it.status().ToString()};
  Row row;
  while ((*it)->Next(*Context::Background(), row)) {
    std::string text;
    for (const values::SQLValue& v : row.Data) text += v.String() + " ";
    out.push_back(text);
  }
  if (!(*it)->Err().ok()) out.push_back("error: " + (*it)->Err().ToString());
  (void)(*it)->Close();
  std::sort(out.begin(), out.end());
  return out;
}

TEST(OptimizedResults, SameRowsAsUnoptimized) {
  OptFixture f;
  Collections handler;
  for (const char* coll : {"a", "b", "c", "d"}) {
    for (int32_t i = 0; i < 4; ++i) {
      bsoncore::DocumentBuilder b;
      b.AppendInt32("x", i % 3);
      b.AppendInt32("y", (i * 7 + coll[0]) % 4);
      b.AppendInt32("z", i);
      if (i != 2) b.AppendInt32("id", i);
      handler.docs[coll].push_back(*b.Build());
    }
  }
  ExecutionConfig ecfg;
  ecfg.commandHandler = &handler;
  const std::vector<std::string> queries = {
      "SELECT a.z, b.z, c.z FROM a, b, c WHERE a.x = b.x AND b.y = c.y AND c.z > 0",
      "SELECT a.z, b.z FROM a, b, c WHERE a.x = b.x AND a.y = c.y AND c.z = 1",
      "SELECT a.z, b.z FROM a LEFT JOIN b ON a.id = b.id WHERE b.x IS NULL",
      "SELECT a.z, d.z FROM a JOIN b ON a.x = b.x JOIN c ON b.y = c.y JOIN d ON c.z = d.z "
      "WHERE d.x < 2 AND a.y + b.y > 1",
      "SELECT a.x, COUNT(*) FROM a, b WHERE a.y = b.y GROUP BY a.x HAVING COUNT(*) > 1",
      "SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b, c WHERE b.x = c.x AND b.z = a.z)",
      // Shared conjuncts over NULL ids (id is missing in one document of each table), in a
      // condition and as values.
      "SELECT a.z, b.z FROM a, b WHERE (a.x = b.x AND b.id > 0) OR (a.x = b.x AND a.id IS NULL)",
      "SELECT a.z, b.z, (a.id > 0 AND b.id > 1) OR (b.id < 3 AND a.id > 0) OR (a.id > 0 AND "
      "a.id = b.id) FROM a, b",
      "SELECT a.z, b.z FROM a, b WHERE (a.id < b.id AND b.id > 0) OR (a.id < b.id AND a.id IS "
      "NULL) OR (a.id < b.id AND b.id IS NULL)",
      // Correlated subqueries over repeated and NULL keys (x repeats, id has a NULL).
      "SELECT a.z, a.id NOT IN (SELECT b.id FROM b WHERE b.x = a.x) FROM a",
      "SELECT a.z, a.id IN (SELECT b.id FROM b WHERE b.x = a.x), a.id NOT IN (SELECT b.id FROM b "
      "WHERE b.x <> a.x) FROM a",
      "SELECT a.z, (SELECT MAX(b.z) FROM b WHERE b.x = a.x), (SELECT COUNT(*) FROM b WHERE b.id = "
      "a.id) FROM a",
      "SELECT a.z FROM a WHERE a.z >= (SELECT AVG(b.z) FROM b WHERE b.x = a.x) AND NOT EXISTS "
      "(SELECT 1 FROM c WHERE c.id = a.id AND c.x = a.x)",
      // A DISTINCT of constants over joins without conditions: one row when every side
      // (an outer join's outer side) has one.
      "SELECT DISTINCT 1, 'k' FROM a, b, c",
      "SELECT DISTINCT 1 FROM a LEFT JOIN (SELECT b.x FROM b WHERE b.x > 5) e ON TRUE",
      "SELECT COUNT(*) FROM (SELECT DISTINCT 2 FROM a, (SELECT b.x FROM b WHERE b.x > 5) e) f",
  };
  for (const std::string& q : queries) {
    std::vector<std::string> plain = Rows(f.Plan(q), ecfg);
    Result<PlanStagePtr> opt = OptimizePlan(*Context::Background(), f.cfg, f.Plan(q));
    ASSERT_TRUE(opt.ok()) << q;
    EXPECT_EQ(Rows(*opt, ecfg), plain) << q;
    EXPECT_THAT(plain, ::testing::Not(IsEmpty())) << q;
  }
}

// Counts the bytes of the rows acquired; refuses global acquisitions over a size.
class CountingMonitor final : public memory::Monitor {
 public:
  Status Acquire(uint64_t n) override {
    acquired += n;
    return Status::OK();
  }
  // Statement-lifetime bytes are not rows handed out: not counted.
  Status AcquireGlobal(uint64_t n) override {
    if (n > refuseGlobalAbove) return NewError("over the limit");
    return Status::OK();
  }
  uint64_t Allocated() const override { return 0; }
  Result<uint64_t> Clear() override { return uint64_t{0}; }
  // The buffering stages' monitors count on their own.
  Result<std::shared_ptr<memory::Monitor>> CreateChild(std::string, uint64_t) override {
    return std::shared_ptr<memory::Monitor>(std::make_shared<CountingMonitor>());
  }
  Status Exclude(uint64_t) override { return Status::OK(); }
  Status Include(uint64_t) override { return Status::OK(); }
  uint64_t PeakAllocated() const override { return 0; }
  Status Release(uint64_t) override { return Status::OK(); }
  Status ReleaseGlobal() override { return Status::OK(); }
  uint64_t acquired = 0;
  uint64_t refuseGlobalAbove = UINT64_MAX;
};

// The filters with a lookup under n (subquery plans included), each as its printed
// keys.
class KeyedFilters final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->IsPlanStage() && static_cast<const PlanStage&>(*node).is<FilterStage>()) {
      const auto& filter = static_cast<const FilterStage&>(*node);
      if (filter.correlatedLookup() != nullptr) {
        const std::string text = PrettyPrintPlan(filter);
        const size_t at = text.find(" by key (") + 8;
        lookups.push_back(text.substr(at, text.find("):", at) + 1 - at));
      }
    }
    return Walk(*this, node);
  }
  std::vector<std::string> lookups;
};

// A correlated subquery whose filter equates a column of its table with the enclosing
// row's finds that key's rows in a table kept for the statement: the plan shows the
// keys, the inner table is read once, fewer rows are handed out than the nested loop's
// outer times inner, and the answers are the nested loop's over NULL keys and values,
// repeated keys and keys that no inner row has, also when the monitor refuses to keep
// the rows (then the filter is plain).
TEST(CorrelatedLookups, KeyedFiltersAnswerAsTheNestedLoop) {
  OptFixture f;
  Collections handler;
  constexpr int32_t kNull = -1;                       // a missing field
  using Rows4 = std::vector<std::array<int32_t, 4>>;  // x, y, z, id
  const Rows4 outer = {{0, 1, 0, 0}, {1, 2, 1, 1}, {1, kNull, 2, kNull}, {kNull, 3, 3, 3},
                       {5, 0, 4, 4}, {2, 1, 5, 2}, {7, kNull, 6, kNull}, {0, 2, 7, 0}};
  const Rows4 inner = {{0, 1, 10, 0}, {0, kNull, 11, kNull}, {1, 2, 12, 1}, {kNull, 3, 13, 1},
                       {2, 1, 14, 2}, {2, 5, 15, kNull},     {1, 2, 16, 7}};
  auto fill = [&](const char* coll, const Rows4& rows) {
    for (const auto& r : rows) {
      bsoncore::DocumentBuilder b;
      const char* names[] = {"x", "y", "z", "id"};
      for (size_t i = 0; i < 4; ++i) {
        if (r[i] != kNull) b.AppendInt32(names[i], r[i]);
      }
      handler.docs[coll].push_back(*b.Build());
    }
  };
  fill("a", outer);
  fill("c", outer);
  fill("b", inner);
  // Keys that the other side lacks, so that the nested loop meets many more rows than
  // the keys' rows.
  for (int32_t i = 0; i < 200; ++i) fill("b", {{100 + i, i % 5, i, 100 + i}});
  for (int32_t i = 0; i < 30; ++i) {
    fill("a", {{1000 + i, i % 3, 100 + i, 1000 + i}});
    fill("c", {{1000 + i, i % 3, 100 + i, 1000 + i}});
  }
  struct Case {
    std::string sql;
    std::vector<std::string> keyed;  // the filters found by key
    int reads;                       // of b
  };
  const std::vector<Case> cases = {
      {"SELECT a.z FROM a WHERE EXISTS (SELECT * FROM b WHERE b.x = a.x AND b.y < b.z)",
       {"(test.b.x = test.a.x)"},
       1},
      {"SELECT a.z FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.id = a.id AND b.y > a.y)",
       {"(test.b.id = test.a.id)"},
       1},
      // IN and NOT IN over sets with a NULL (x 0), without (x 1), empty (x 5, 7, NULL).
      {"SELECT a.z, a.y IN (SELECT b.y FROM b WHERE b.x = a.x), a.y NOT IN (SELECT b.y FROM b "
       "WHERE a.x = b.x) FROM a",
       {"(test.b.x = test.a.x)", "(test.b.x = test.a.x)"},
       2},
      {"SELECT a.z, a.id NOT IN (SELECT b.id FROM b WHERE b.x = a.x), a.id IN (SELECT b.id FROM b "
       "WHERE b.y = a.y AND b.x = a.x) FROM a",
       {"(test.b.x = test.a.x)", "(test.b.y = test.a.y, test.b.x = test.a.x)"},
       2},
      // Aggregates over a key's rows, none for some keys: COUNT 0, SUM and MAX NULL.
      {"SELECT a.z, (SELECT COUNT(*) FROM b WHERE b.x = a.x), (SELECT SUM(b.z) FROM b WHERE b.x = "
       "a.x), (SELECT MAX(b.y) FROM b WHERE b.id = a.id AND b.x = a.x) FROM a",
       {"(test.b.x = test.a.x)", "(test.b.x = test.a.x)",
        "(test.b.id = test.a.id, test.b.x = test.a.x)"},
       3},
      {"SELECT a.z FROM a WHERE a.id IN (SELECT c.id FROM c WHERE c.z > (SELECT 0.05 * SUM(b.z) "
       "FROM b WHERE b.x = c.x))",
       {"(test.b.x = test.c.x)"},
       1},
      {"SELECT a.z, (SELECT COUNT(*) FROM b WHERE b.x + 1 = a.x + 1 AND b.id IS NOT NULL) FROM a",
       {"(1+test.b.x = 1+test.a.x)"},
       1},
      // The inner EXISTS keys on b's row and a's together.
      {"SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x = a.x AND EXISTS (SELECT 1 FROM "
       "c WHERE c.id = b.id AND c.y = a.y))",
       {"(test.b.x = test.a.x)", "(test.c.id = test.b.id, test.c.y = test.a.y)"},
       1},
      // A CTE as the filter's source, also one the enclosing query reads too: computed
      // once for both references.
      {"WITH w AS (SELECT b.x AS x, b.y AS y FROM b) SELECT a.z, (SELECT COUNT(*) FROM w WHERE "
       "w.x = a.x) FROM a",
       {"(test.w.x = test.a.x)"},
       1},
      {"WITH w AS (SELECT b.x AS x, SUM(b.z) AS s FROM b GROUP BY b.x) SELECT w1.x, w1.s FROM w w1 "
       "WHERE w1.s >= (SELECT AVG(w2.s) FROM w w2 WHERE w2.x = w1.x)",
       {"(test.w2.x = test.w1.x)"},
       1},
      // What no lookup serves: an operand over both rows, an inequality.
      {"SELECT a.z, (SELECT COUNT(*) FROM b WHERE b.x = a.x + b.y) FROM a", {}, 1},
      {"SELECT a.z, (SELECT COUNT(*) FROM b WHERE b.x < a.x) FROM a", {}, 1},
  };
  for (const Case& c : cases) {
    CountingMonitor plain_monitor;
    ExecutionConfig ecfg;
    ecfg.commandHandler = &handler;
    ecfg.memoryMonitor = &plain_monitor;
    const std::vector<std::string> want = Rows(f.Plan(c.sql), ecfg);
    EXPECT_THAT(want, ::testing::Not(IsEmpty())) << c.sql;
    for (bool refuse : {false, true}) {
      Result<PlanStagePtr> opt = OptimizePlan(*Context::Background(), f.cfg, f.Plan(c.sql));
      ASSERT_TRUE(opt.ok()) << c.sql;
      KeyedFilters keyed;
      ASSERT_TRUE(keyed.Visit(*opt).ok());
      EXPECT_THAT(keyed.lookups, ::testing::UnorderedElementsAreArray(c.keyed)) << c.sql;
      CountingMonitor monitor;
      // Refuses what keeps the inner rows, not the small caches that fail a statement.
      if (refuse) monitor.refuseGlobalAbove = 1000;
      ecfg.memoryMonitor = &monitor;
      handler.reads.clear();
      EXPECT_EQ(Rows(*opt, ecfg), want) << c.sql << (refuse ? " (refused)" : "");
      if (refuse || c.keyed.empty()) continue;
      EXPECT_EQ(handler.reads["b"], c.reads) << c.sql;
      EXPECT_LT(monitor.acquired * 3, plain_monitor.acquired) << c.sql;
    }
  }
}

// Each filter of the optimized plan, a correlated subquery's too, has its conjuncts of
// constants decided, so an open evaluates just those before it reads a row: what
// folding leaves of them (an error it could not settle), never a test of a row.
TEST(CorrelatedLookups, FiltersHaveTheirConjunctsOfConstantsDecided) {
  OptFixture f;
  class Settled final : public NodeVisitor {
   public:
    Result<NodePtr> Visit(const NodePtr& node) override {
      if (node->IsPlanStage() && static_cast<const PlanStage&>(*node).is<FilterStage>()) {
        const std::vector<ExprPtr>* conjuncts =
            static_cast<const FilterStage&>(*node).settledConjuncts();
        std::string text = conjuncts == nullptr ? "not decided" : "";
        for (const ExprPtr& e : conjuncts != nullptr ? *conjuncts : std::vector<ExprPtr>()) {
          text += (text.empty() ? "" : ", ") + e->String();
        }
        filters.push_back(text);
      }
      return Walk(*this, node);
    }
    std::vector<std::string> filters;
  };
  struct Case {
    std::string sql;
    std::vector<std::string> filters;
  };
  const std::vector<Case> cases = {
      {"SELECT a.z FROM a WHERE a.x > 0 AND EXISTS (SELECT 1 FROM b WHERE b.y < a.y AND "
       "EXP(1000) > b.x)",
       {"", "", ""}},
      {"SELECT a.z FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.y < a.y AND EXP(1000) > 1)",
       {"", "1 < exp(1000)"}},
      // A bound operand of constants is one too.
      {"SELECT a.z FROM a WHERE a.x = 1 AND IFNULL(EXP(1000) - 1 - 2 - 3 - 4 - 5 - 6 - 7 - 8 - 9, 0) "
       "> 1",
       {"1 < let($1 = exp(1000)-1-2-3-4-5-6-7-8-9 in case when ($1 is NULL) then 0 else $1 end)"}},
  };
  for (const Case& c : cases) {
    Result<PlanStagePtr> opt = OptimizePlan(*Context::Background(), f.cfg, f.Plan(c.sql));
    ASSERT_TRUE(opt.ok()) << c.sql;
    Settled settled;
    ASSERT_TRUE(settled.Visit(*opt).ok());
    EXPECT_THAT(settled.filters, ::testing::UnorderedElementsAreArray(c.filters)) << c.sql;
  }
}

// ---- Depth

// The stage below a chain of limits, and how many limits the chain holds.
PlanStagePtr BelowLimits(PlanStagePtr s, int* limits) {
  *limits = 0;
  while (s->kind() == StageKind::kLimit) {
    ++*limits;
    s = s->as<LimitStage>().source();
  }
  return s;
}

// The join's condition, "-" for none.
std::string JoinCondition(const PlanStagePtr& s) {
  if (s->kind() != StageKind::kJoin) return "not a join: " + std::string(StageKindName(s->kind()));
  const ExprPtr& m = s->as<JoinStage>().matcher();
  return m == nullptr ? "-" : m->String();
}

TEST(OptimizerDepth, DeepPlansOnAStatementStack) {
  OptFixture f;
  PlanStagePtr base = f.Plan("SELECT a.x FROM a, b WHERE a.x = b.x");
  // A condition nested nearly to the limit over a long chain of stages.
  ExprPtr deep = Where(base);
  for (int i = 0; i < kMaxTreeDepth - 3'000; ++i) deep = NewSQLNotExpr(deep);
  PlanStagePtr plan = NewFilterStage(base->as<ProjectStage>().source(), deep);
  for (int i = 0; i < 1'000; ++i) plan = NewLimitStage(plan, 0, 100);
  Status st = RunOnStatementStack([&] {
    Result<PlanStagePtr> r = OptimizePlan(*Context::Background(), f.cfg, plan);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    // Every limit stays; the deep condition stays above the join, which took the
    // equality as its condition.
    int limits = 0;
    PlanStagePtr below = BelowLimits(*r, &limits);
    EXPECT_EQ(limits, 1'000);
    ASSERT_EQ(below->kind(), StageKind::kFilter);
    EXPECT_EQ(below->as<FilterStage>().matcher()->kind(), ExprKind::kNot);
    EXPECT_EQ(JoinCondition(below->as<FilterStage>().source()), "test.a.x = test.b.x");
  });
  EXPECT_TRUE(st.ok());

  // A chain of stages nearly as deep, with the debug lines off (they print the plan).
  f.log.SetVerbosity(log::kAdmin);
  PlanStagePtr chain = base->as<ProjectStage>().source();
  for (int i = 0; i < kMaxTreeDepth - 3'000; ++i) chain = NewLimitStage(chain, 0, 100);
  st = RunOnStatementStack([&] {
    Result<PlanStagePtr> r = OptimizePlan(*Context::Background(), f.cfg, chain);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    int limits = 0;
    PlanStagePtr below = BelowLimits(*r, &limits);
    EXPECT_EQ(limits, kMaxTreeDepth - 3'000);
    EXPECT_EQ(JoinCondition(below), "test.a.x = test.b.x");
  });
  EXPECT_TRUE(st.ok());
}

}  // namespace
}  // namespace dravo::evaluator
