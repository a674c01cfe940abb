/*
 * Runs the subquery nodes over in-memory plans and judges their caching by how often those plans
 * are opened. A plan is a FakeProject over a FakeSource; both write to the one PlanLog that the
 * source owns, clones included, and LogOf finds it from the plan. Select, SelectOverDual and
 * Column1 build the plans, the node under test evaluates them, and EvalWith turns the value or the
 * error into text for comparison. Counts add up over the life of a plan, so a test that compares
 * two nodes gives them plans of their own. FakeMonitor stands in for the statement's memory
 * accounting and can refuse to count more.
 */
#include "evaluator/expr/subquery.h"

#include <gtest/gtest.h>

#include <functional>

#include "collation/collation.h"
#include "evaluator/expr/test_util.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// What the fake plans saw: how often they were opened and asked for rows, and the
// correlated rows of each opening.
struct PlanLog {
  // Raised by FakeSource::Open. A projection opens its source once per opening, so this is also
  // the number of times the whole plan ran.
  int opens = 0;
  int nexts = 0;
  // Holds addresses, not copies: the rows must still be alive and unmoved when a test compares or
  // reads them.
  std::vector<std::vector<const Row*>> correlated;
};

class FakeIter final : public RowIter {
 public:
  // `end` is the status after the last row and `close` the one on closing; either may be OK.
  FakeIter(std::vector<Row> rows, std::shared_ptr<PlanLog> log, Status end, Status close)
      : rows_(std::move(rows)),
        log_(std::move(log)),
        end_(std::move(end)),
        close_(std::move(close)) {}
  bool Next(const Context&, Row& row) override {
    // Counted before the bounds check, so the call that finds no row counts too: draining two rows
    // makes three calls.
    ++log_->nexts;
    if (pos_ >= rows_.size()) {
      // The error appears when the rows have run out. A reader that stops earlier still gets OK
      // from Err(), as from a real read that fails late.
      err_ = end_;
      return false;
    }
    row = rows_[pos_++];
    return true;
  }
  Status Err() const override { return err_; }
  Status Close() override { return close_; }

 private:
  std::vector<Row> rows_;
  std::shared_ptr<PlanLog> log_;
  Status end_, close_, err_;
  size_t pos_ = 0;
};

// A table: rows of named values, with an optional error at its end or on closing.
class FakeSource final : public PlanStage {
 public:
  explicit FakeSource(std::vector<Row> rows) : PlanStage({}), rows_(std::move(rows)) {}
  evaluator::Columns Columns() const override { return {}; }
  const collation::Collation& Collation() const override { return collation::Default(); }
  Result<std::unique_ptr<RowIter>> Open(const Context&, const ExecutionConfig&,
                                        const ExecutionState& st) const override {
    ++log->opens;
    // Recorded per opening, so a test can tell which outer rows a given run of the plan had in
    // view and in what order.
    log->correlated.emplace_back(st.correlatedRows.begin(), st.correlatedRows.end());
    // The iterator takes its own copy of the rows and of both statuses. A reopened plan therefore
    // starts at its first row, and a status changed by a test takes effect at the next opening.
    return std::unique_ptr<RowIter>(std::make_unique<FakeIter>(rows_, log, end, close));
  }
  PlanStagePtr clone() const override {
    auto c = std::make_shared<FakeSource>(rows_);
    // The copy writes to the same log, so openings of a cloned plan are still seen through the
    // original.
    c->log = log;
    return c;
  }
  std::string String() const override { return "source"; }
  std::string TypeName() const override { return "*fake.Source"; }
  bool IsDual() const override { return dual; }

  std::shared_ptr<PlanLog> log = std::make_shared<PlanLog>();
  Status end, close;
  bool dual = false;

 protected:
  std::string ReplaceChildName() const override { return "FakeSource"; }

 private:
  std::vector<Row> rows_;
};

// A projection that evaluates its expressions over each source row.
class FakeProject final : public ProjectStageBase {
 public:
  FakeProject(PlanStagePtr source, std::vector<ProjectedColumn> cols)
      : ProjectStageBase({source}), cols_(std::move(cols)) {}
  const collation::Collation& Collation() const override { return collation::Default(); }
  PlanStagePtr WithProjectedColumns(PlanStagePtr source, ProjectedColumns cols) const override {
    return std::make_shared<FakeProject>(std::move(source), std::move(cols));
  }
  const std::vector<ProjectedColumn>& projectedColumns() const override { return cols_; }
  // Read back from child 0 instead of a member of its own, so a source replaced as a child is the
  // one that gets opened.
  PlanStagePtr source() const override { return std::static_pointer_cast<PlanStage>(ChildAt(0)); }
  evaluator::Columns Columns() const override {
    evaluator::Columns out;
    for (const ProjectedColumn& pc : cols_) out.push_back(pc.Column);
    return out;
  }
  // Computes all projected rows at once and returns an iterator over the results. The source must
  // be a FakeSource, since its log and closing status are reached by a static cast.
  Result<std::unique_ptr<RowIter>> Open(const Context& ctx, const ExecutionConfig& cfg,
                                        const ExecutionState& st) const override {
    DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<RowIter> in, source()->Open(ctx, cfg, st));
    std::vector<Row> out;
    Row row;
    auto& log = static_cast<const FakeSource&>(*source()).log;
    // Remembered so that draining the source below leaves no trace in the count. With two source
    // rows the loop makes three calls, yet a reader that then takes one row must find nexts at 1.
    const int nexts = log->nexts;
    std::vector<PlaceName> names;
    for (const ProjectedColumn& pc : cols_) names.push_back({1, "", "", pc.Column->Name});
    // One layout serves every projected row, as they all have the same columns.
    const RowLayoutPtr layout = NewRowLayout(std::move(names));
    while (in->Next(ctx, row)) {
      Row projected;
      projected.Layout = layout;
      for (const ProjectedColumn& pc : cols_) {
        const TreeLevel level;
        // The source row is the current row for the expression. An expression that fails makes
        // Open itself fail, not a later Next.
        DRAVO_ASSIGN_OR_RETURN(SQLValue v, pc.Expr->Evaluate(ctx, cfg, st.WithRows({&row, 1})));
        projected.Data.push_back(v);
      }
      out.push_back(std::move(projected));
    }
    log->nexts = nexts;  // the projection's own iterator counts the reads
    const auto& src = static_cast<const FakeSource&>(*source());
    // Both of the source's statuses move to the new iterator: a read error shows after the last
    // projected row, a closing error on Close.
    return std::unique_ptr<RowIter>(std::make_unique<FakeIter>(out, log, in->Err(), src.close));
  }
  PlanStagePtr clone() const override {
    // The source is cloned, while the column descriptions and expressions are shared with the
    // original.
    return std::make_shared<FakeProject>(source()->clone(), cols_);
  }
  std::string String() const override { return "project"; }
  std::string TypeName() const override { return "*fake.Project"; }

 protected:
  std::string ReplaceChildName() const override { return "FakeProject"; }

 private:
  std::vector<ProjectedColumn> cols_;
};

ProjectedColumn Projected(std::string name, ExprPtr e) {
  auto col = std::make_shared<Column>();
  col->ColumnType = std::make_shared<ColumnType>();
  // The declared type comes from the expression, because the checks on a comparison's two plans
  // look at column types, not at values. It is read here, before `e` is moved away below.
  col->ColumnType->EvalType = e->EvalType();
  col->Name = std::move(name);
  return {std::move(col), std::move(e)};
}

// SELECT e1, e2, ... without FROM: one row.
std::shared_ptr<FakeProject> Select(std::vector<ExprPtr> exprs) {
  std::vector<ProjectedColumn> cols;
  for (size_t i = 0; i < exprs.size(); ++i)
    cols.push_back(Projected("c" + std::to_string(i), exprs[i]));
  // The single row is empty: it makes the expressions run exactly once and offers no columns, so a
  // column reference among them has to find its value in the correlated rows.
  return std::make_shared<FakeProject>(std::make_shared<FakeSource>(std::vector<Row>{Row{}}),
                                       std::move(cols));
}

// The same over DUAL, as `x IN (SELECT ...)` plans its left side.
std::shared_ptr<FakeProject> SelectOverDual(std::vector<ExprPtr> exprs) {
  auto plan = Select(std::move(exprs));
  // The mark is the one difference from Select. It lets a comparison recognise a left side it can
  // evaluate without opening the plan.
  static_cast<FakeSource&>(*plan->source()).dual = true;
  return plan;
}

// SELECT x FROM a table whose column x holds the given values, x typed t.
std::shared_ptr<FakeProject> Column1(std::vector<SQLValue> xs, types::EvalType t) {
  // With no values the table has no rows but its column still has type `t`, so type checks work on
  // empty tables too.
  std::vector<Row> rows;
  for (SQLValue& x : xs) rows.push_back(MakeRow({{"x", x}}));
  return std::make_shared<FakeProject>(std::make_shared<FakeSource>(std::move(rows)),
                                       std::vector<ProjectedColumn>{Projected("x", Col("x", t))});
}

// Accepts a source or one projection directly over it. The reference stays good as long as the
// plan, or a clone sharing its log, is alive.
const PlanLog& LogOf(const PlanStagePtr& p) {
  const PlanStage* s = p.get();
  if (const ProjectStageBase* proj = s->AsProjectStage()) s = proj->source().get();
  return *static_cast<const FakeSource*>(s)->log;
}

// Counts what expressions give back and hold, with an optional limit on the global
// acquisitions.
class FakeMonitor final : public memory::Monitor {
 public:
  Status Acquire(uint64_t) override { return Status::OK(); }
  uint64_t Allocated() const override { return 0; }
  Result<uint64_t> Clear() override { return uint64_t{0}; }
  Result<std::shared_ptr<memory::Monitor>> CreateChild(std::string, uint64_t) override {
    return NewError("no children");
  }
  Status Exclude(uint64_t) override { return Status::OK(); }
  Status Include(uint64_t) override { return Status::OK(); }
  uint64_t PeakAllocated() const override { return 0; }
  Status ReleaseGlobal() override { return Status::OK(); }
  Status Release(uint64_t n) override {
    released += n;
    return Status::OK();
  }
  Status AcquireGlobal(uint64_t n) override {
    // A limit of 0 means none. A refused request is not added to `global`; with a limit of 1, a
    // first request for 2 bytes fails and leaves the total at 0.
    if (limit != 0 && global + n > limit) return NewError("over the limit");
    global += n;
    return Status::OK();
  }
  uint64_t released = 0, global = 0, limit = 0;
};

// Value and error come back as the same kind of text, so one equality check covers both, and two
// nodes can be compared even where they fail.
std::string EvalWith(const ExprPtr& e, const ExecutionConfig& cfg, const ExecutionState& st) {
  const TreeLevel root;
  Result<SQLValue> r = e->Evaluate(*Context::Background(), cfg, st);
  return r.ok() ? D(*r) : r.status().ToString();
}

std::string Ev(const ExprPtr& e) { return EvalWith(e, {}, {}); }

class SubqueryTest : public ::testing::Test {};

TEST_F(SubqueryTest, UncorrelatedOpensOnceAndCorrelatedOnEveryRow) {
  auto plan = Select({I(7)});
  auto uncorrelated = std::make_shared<SQLSubqueryExpr>(false, false, plan);
  // A thousand evaluations against one opening: the first fills the node's cache and the others
  // are answered from it.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Ev(uncorrelated), "Int64(7)");
  EXPECT_EQ(LogOf(plan).opens, 1);

  // The plan is the same constant as before, so the correlated flag alone decides that it runs
  // again. No keys are set, hence nothing is kept between rows.
  auto inner = Select({I(7)});
  auto correlated = std::make_shared<SQLSubqueryExpr>(true, false, inner);
  const Row outer = MakeRow({{"o", VInt(1)}});
  const Row* outer_ptr = &outer;
  // Filled completely before the first evaluation: the log keeps row addresses, and a vector still
  // growing could move its rows.
  std::vector<Row> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(MakeRow({{"x", VInt(i)}}));
  for (const Row& r : rows) {
    ExecutionState st;
    st.rows = {&r, 1};
    st.correlatedRows = {&outer_ptr, 1};
    ASSERT_EQ(EvalWith(correlated, {}, st), "Int64(7)");
  }
  EXPECT_EQ(LogOf(inner).opens, 1000);
  // The caller's current row first, then the rows the caller itself had.
  const std::vector<const Row*>& seen = LogOf(inner).correlated.back();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], &rows.back());
  EXPECT_EQ(seen[1], &outer);
  EXPECT_TRUE(LogOf(plan).correlated[0].empty());
}

TEST_F(SubqueryTest, ScalarSubqueryRowsAndErrors) {
  auto empty = std::make_shared<SQLSubqueryExpr>(false, false, Column1({}, types::EvalString));
  EXPECT_EQ(Ev(empty), "Null");
  EXPECT_EQ(empty->EvalType(), types::EvalString);
  // The second pair holds equal values on purpose: the number of rows makes the error, whether or
  // not they agree.
  for (auto xs :
       {std::vector<SQLValue>{VInt(1), VInt(2)}, std::vector<SQLValue>{VInt(1), VInt(1)}}) {
    auto two = std::make_shared<SQLSubqueryExpr>(false, false, Column1(xs, types::EvalInt64));
    // Evaluated directly instead of through Ev, to reach the typed error behind the status and
    // check its code and message apart.
    Result<SQLValue> r = two->Evaluate(*Context::Background(), {}, {});
    ASSERT_FALSE(r.ok());
    const auto* e = r.status().As<mysqlerrors::MySQLError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code(), 1242);
    EXPECT_EQ(e->MessageText(), "Subquery returns more than 1 row");
  }
  // A failed read leaves the cache empty: the next evaluation runs the plan again.
  auto failing = Column1({VInt(1)}, types::EvalInt64);
  // A handle on the source itself, so its statuses can be changed between evaluations of the same
  // node.
  auto& src = const_cast<FakeSource&>(static_cast<const FakeSource&>(*failing->source()));
  src.end = NewError("read failed");
  auto node = std::make_shared<SQLSubqueryExpr>(false, false, failing);
  EXPECT_EQ(Ev(node), "read failed");
  src.close = NewError("close failed");
  EXPECT_EQ(Ev(node), "close failed");  // the closing error comes first
  src.end = src.close = Status::OK();
  EXPECT_EQ(Ev(node), "Int64(1)");
  // Two failed runs and the one that succeeded.
  EXPECT_EQ(LogOf(failing).opens, 3);
  // A plan of two columns can be put in the node and lists both in Exprs, but it has no single
  // type, so asking for one throws.
  auto wide = std::make_shared<SQLSubqueryExpr>(false, false, Select({I(1), I(2)}));
  EXPECT_THROW((void)wide->EvalType(), InternalFault);
  EXPECT_EQ(wide->Exprs().size(), 2u);
  EXPECT_EQ(wide->Exprs()[1]->String(), "c1");
  // Child 0 is the node's one place for a plan: neither another index nor an expression in place
  // of a plan is accepted, and the refusals leave the old plan there.
  EXPECT_THROW(node->ReplaceChild(1, Select({I(1)})), InternalFault);
  EXPECT_THROW(node->ReplaceChild(0, I(1)), InternalFault);
  EXPECT_EQ(node->String(), "project");
}

TEST_F(SubqueryTest, ReadersReleaseRowsAndReportEmptyResults) {
  FakeMonitor monitor;
  ExecutionConfig cfg;
  cfg.memoryMonitor = &monitor;
  auto three = Select({I(1), I(2), I(3)});
  // Borrows the three columns of the other plan over a table without rows, to tell the two readers
  // apart: the scalar reader answers three NULLs, the table reader no row at all.
  auto empty = std::make_shared<FakeProject>(std::make_shared<FakeSource>(std::vector<Row>{}),
                                             three->projectedColumns());
  Result<SQLValues> nulls = EvaluatePlanToScalar(*Context::Background(), cfg, {}, *empty);
  ASSERT_TRUE(nulls.ok());
  ASSERT_EQ(nulls->size(), 3u);
  EXPECT_TRUE((*nulls)[2].IsNull());
  Result<std::vector<SQLValues>> none = EvaluatePlan(*Context::Background(), cfg, {}, *empty);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // The monitor also saw the two empty reads above, so a released total of exactly two rows means
  // those reads gave nothing back.
  Result<std::vector<SQLValues>> rows =
      EvaluatePlan(*Context::Background(), cfg, {}, *Column1({VInt(1), VInt(2)}, types::EvalInt64));
  ASSERT_EQ(rows->size(), 2u);
  // Each row: one value's record, in a block of glibc's rounding.
  EXPECT_EQ(monitor.released, 2 * (sizeof(values::SQLValue) + 16));
}

TEST_F(SubqueryTest, ExistsLooksAtOneRowOnly) {
  auto all_null = Column1({VNull(), VNull()}, types::EvalInt64);
  auto exists = std::make_shared<SQLExistsExpr>(false, all_null);
  EXPECT_EQ(Ev(exists), "Bool(1)");
  // One request is enough for an answer; reading both rows to the end would have made three. That
  // the row holds NULL does not matter.
  EXPECT_EQ(LogOf(all_null).nexts, 1);
  EXPECT_EQ(Ev(exists), "Bool(1)");
  EXPECT_EQ(LogOf(all_null).opens, 1);
  EXPECT_EQ(Ev(std::make_shared<SQLExistsExpr>(true, Column1({}, types::EvalInt64))), "Bool(0)");
  EXPECT_EQ(exists->String(), "exists(project)");
}

// Both sides are marked uncorrelated here and in All, so a node built this way keeps its left row
// and its right table after the first evaluation.
ExprPtr Any(PlanStagePtr l, PlanStagePtr r, std::string op) {
  return NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAny, false, l, false, r, std::move(op));
}
ExprPtr All(PlanStagePtr l, PlanStagePtr r, std::string op) {
  return NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAll, false, l, false, r, std::move(op));
}

// A correlated plan with keys runs once per key of the outer rows and answers each row
// as its own run would, NULL keys included; a decimal is no key, and once the monitor
// refuses to count a result no more are kept.
TEST_F(SubqueryTest, KeyedCorrelatedPlansRunOncePerKey) {
  // A column that reads values as they are, and one that reads them as numbers (the
  // comparisons' plans must be compatible with the numeric left side).
  auto any = NewSQLColumnExpr(1, "d", "t", "k", types::EvalPolymorphic, "", true, true);
  // Read as numbers, the text, the double and both decimals all become 1 and share its key, which
  // leaves three keys where the column above needs seven runs.
  auto num = NewSQLColumnExpr(1, "d", "t", "k", types::EvalInt64, "", true, true);
  // Thirteen outer rows with repeats in varying order, so a kept result is asked for again after
  // others were added.
  const std::vector<SQLValue> ks = {VInt(1), VInt(2),     VInt(1),     VNull(),   VInt(2),
                                    VNull(), VStr("1"),   VFlt(1),     VStr("1"), VFlt(1),
                                    VInt(1), VDec("1.0"), VDec("1.00")};
  struct Case {
    // Puts the plan on the side that takes keys: the whole plan of a scalar subquery or EXISTS,
    // the right side of a comparison.
    std::function<ExprPtr(PlanStagePtr)> make;
    std::shared_ptr<SQLColumnExpr> k;
    int runs;  // of the keyed plan
    std::string name;
  };
  // As they are: 1, 2, NULL, '1' and 1e0 once each, the two decimals every time; as
  // numbers: 1, 2 and NULL.
  const std::vector<Case> cases = {
      {[](PlanStagePtr p) { return std::make_shared<SQLSubqueryExpr>(true, false, p); }, any, 7,
       "scalar"},
      {[](PlanStagePtr p) { return std::make_shared<SQLExistsExpr>(true, p); }, any, 7, "exists"},
      {[](PlanStagePtr p) {
         return NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAny, false, Select({I(1)}), true, p,
                                         "=");
       },
       num, 3, "in"},
      {[](PlanStagePtr p) {
         return NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAll, false, Select({I(1)}), true, p,
                                         "!=");
       },
       num, 3, "not in"},
      {[](PlanStagePtr p) {
         return NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryCmp, false, Select({I(1)}), true, p,
                                         "<");
       },
       num, 3, "comparison"},
  };
  for (const Case& c : cases) {
    // The plain node and the keyed one over plans of their own.
    auto plain_plan = Select({c.k});
    // A second plan with its own log; with a shared one the openings of the plain and the keyed
    // node could not be told apart.
    auto keyed_plan = Select({c.k});
    ExprPtr plain = c.make(plain_plan);
    ExprPtr keyed = c.make(keyed_plan);
    // The key is the very column the plan projects, the one outer value its result depends on.
    ASSERT_TRUE(SetCorrelatedKeys(*keyed, {c.k})) << c.name;
    FakeMonitor monitor;
    ExecutionConfig cfg;
    cfg.memoryMonitor = &monitor;
    for (const SQLValue& v : ks) {
      const Row outer = MakeRow({{"k", v}});
      const Row* outer_ptr = &outer;
      ExecutionState st;
      st.correlatedRows = {&outer_ptr, 1};
      // The plain node runs its plan for each row and so gives the expected answer, errors
      // included.
      EXPECT_EQ(EvalWith(keyed, cfg, st), EvalWith(plain, cfg, st)) << c.name << " " << D(v);
    }
    EXPECT_EQ(LogOf(keyed_plan).opens, c.runs) << c.name;
    EXPECT_EQ(LogOf(plain_plan).opens, static_cast<int>(ks.size())) << c.name;
    EXPECT_GT(monitor.global, 0u) << c.name;
  }
  auto k = any;
  // A refusal stops the keeping, not the statement.
  auto plan = Select({k});
  auto e = std::make_shared<SQLSubqueryExpr>(true, false, plan);
  ASSERT_TRUE(SetCorrelatedKeys(*e, {k}));
  FakeMonitor monitor;
  // Too small for even one key and its value. The first Keep is refused and marks the results
  // full, KeyOf then yields no key, and all three rows run the plan and still get their 5.
  monitor.limit = 1;
  ExecutionConfig cfg;
  cfg.memoryMonitor = &monitor;
  for (int n = 0; n < 3; ++n) {
    const Row outer = MakeRow({{"k", VInt(5)}});
    const Row* outer_ptr = &outer;
    ExecutionState st;
    st.correlatedRows = {&outer_ptr, 1};
    EXPECT_EQ(EvalWith(e, cfg, st), "Int64(5)");
  }
  EXPECT_EQ(LogOf(plan).opens, 3);
  // Uncorrelated nodes and uncorrelated right sides take no keys.
  EXPECT_FALSE(SetCorrelatedKeys(*std::make_shared<SQLExistsExpr>(false, Select({I(1)})), {k}));
  // A correlated left side does not help: keys belong to the right plan, and this one is
  // uncorrelated.
  EXPECT_FALSE(SetCorrelatedKeys(*NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAny, true,
                                                           Select({k}), false, Select({I(1)}), "="),
                                 {k}));
}

TEST_F(SubqueryTest, AnyAndAllOverNullsAndEmptyTables) {
  const auto i = types::EvalInt64;
  auto one_null = [&] { return Column1({VInt(1), VNull()}, i); };
  // The same table with the NULL first: a NULL met early must not end the search before the row
  // that decides.
  auto null_one = [&] { return Column1({VNull(), VInt(1)}, i); };
  struct Case {
    ExprPtr e;
    const char* want;
  };
  // A NULL leaves the result unknown unless another row settles it. 2 = ANY {1, NULL} is false,
  // then unknown, so NULL; 0 > ALL {1, NULL} is false at once, so FALSE; 5 > ALL {1, NULL} is
  // true, then unknown, so NULL. An empty table gives FALSE for ANY and TRUE for ALL even when the
  // left side is NULL. Rows of two columns can be compared with = and !=, but not with >.
  const Case cases[] = {
      {Any(Select({I(1)}), one_null(), "="), "Bool(1)"},   // 1 IN
      {Any(Select({I(2)}), one_null(), "="), "Null"},      // 2 IN
      {All(Select({I(1)}), one_null(), "!="), "Bool(0)"},  // 1 NOT IN
      {All(Select({I(1)}), null_one(), "!="), "Bool(0)"},
      {All(Select({I(2)}), one_null(), "!="), "Null"},  // 2 NOT IN
      {All(Select({I(5)}), one_null(), ">"), "Null"},
      {All(Select({I(0)}), one_null(), ">"), "Bool(0)"},
      {Any(Select({I(0)}), one_null(), ">"), "Null"},
      {Any(Select({I(1)}), Column1({}, i), "="), "Bool(0)"},
      {All(Select({I(1)}), Column1({}, i), "!="), "Bool(1)"},
      {Any(Select({N()}), Column1({}, i), "="), "Bool(0)"},
      {All(Select({N()}), Column1({}, i), "!="), "Bool(1)"},
      {Any(Select({I(1)}), Column1({VNull()}, i), "="), "Null"},
      {All(Select({I(1)}), Column1({VNull()}, i), "!="), "Null"},
      {Any(Select({I(1), I(2)}), Select({I(1), I(2)}), "="), "Bool(1)"},
      {All(Select({I(1), I(2)}), Select({I(1), I(2)}), "!="), "Bool(0)"},
      {Any(Select({I(1), I(2)}), Select({I(1), I(2)}), ">"),
       "ERROR 1241 (21000): Operand should contain 1 column(s)"},
      {Any(Select({I(1), I(2)}), Select({I(1)}), "="),
       "ERROR 1241 (21000): Operand should contain 2 column(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ev(c.e), c.want) << c.e->String();
}

// IN and NOT IN over an uncorrelated right side key its table once and read a left
// side over DUAL as expressions: each outer row answers as the row-by-row comparison
// does (a correlated right side, which is never keyed), NULLs, empty tables, mixed
// classes and rows of two columns included.
TEST_F(SubqueryTest, InKeysTheRightTableAndReadsTheLeftAsExpressions) {
  const auto i = types::EvalInt64;
  auto k = NewSQLColumnExpr(1, "d", "t", "k", i, "", true, true);
  // Read as it is, so that a number meets texts and doubles.
  auto as_is = NewSQLColumnExpr(1, "d", "t", "k", types::EvalPolymorphic, "", true, true);
  auto pair = [](std::vector<std::pair<SQLValue, SQLValue>> xys) {
    std::vector<Row> rows;
    for (auto& [x, y] : xys) rows.push_back(MakeRow({{"x", x}, {"y", y}}));
    return std::make_shared<FakeProject>(
        std::make_shared<FakeSource>(std::move(rows)),
        std::vector<ProjectedColumn>{Projected("x", Col("x", types::EvalInt64)),
                                     Projected("y", Col("y", types::EvalInt64))});
  };
  struct Case {
    // A function rather than a plan, since the fast and the slow node each need a fresh one with
    // its own log.
    std::function<PlanStagePtr()> right;
    std::vector<ExprPtr> left;  // over the outer row's k
    const char* name;
  };
  const std::vector<Case> cases = {
      {[&] {
         return Column1({VInt(1), VInt(2), VInt(2), VInt(3)}, i);
       },
       {k},
       "ints"},
      {[&] {
         return Column1({VInt(1), VNull(), VInt(3)}, i);
       },
       {k},
       "with a NULL"},
      {[&] { return Column1({VNull()}, i); }, {k}, "only NULL"},
      {[&] { return Column1({}, i); }, {k}, "empty"},
      {[&] {
         return Column1({VInt(1), VFlt(2), VStr("3")}, types::EvalPolymorphic);
       },
       {as_is},
       "mixed classes"},
      {[&] {
         return Column1({VStr("a"), VStr("b")}, types::EvalPolymorphic);
       },
       {as_is},
       "texts"},
      {[&] {
         return pair({{VInt(1), VInt(2)}, {VNull(), VInt(2)}, {VInt(3), VNull()}});
       },
       {k, I(2)},
       "rows"},
      {[&] {
         return pair({{VInt(1), VInt(2)}, {VNull(), VInt(7)}});
       },
       {I(1), k},
       "rows with a NULL part"},
  };
  // Through `k` the double and the text are read as integers, through `as_is` they meet the table
  // in their own class. "A" probes whether the keys follow the collation as the row-by-row
  // comparison does.
  const std::vector<SQLValue> outer_values = {VInt(1), VInt(2),   VInt(3),   VInt(4),  VNull(),
                                              VFlt(2), VStr("3"), VStr("A"), VStr("b")};
  for (ExprKind kind : {ExprKind::kSubqueryAny, ExprKind::kSubqueryAll}) {
    const std::string op = kind == ExprKind::kSubqueryAny ? "=" : "!=";
    for (const Case& c : cases) {
      auto left = SelectOverDual(c.left);
      PlanStagePtr right = c.right();
      // The left side is correlated but over DUAL and the right uncorrelated, the combination in
      // which both shortcuts apply.
      ExprPtr fast = NewSQLDoubleSubqueryExpr(kind, true, left, false, right, op);
      // The same comparison with both shortcuts shut off: the left source is not DUAL and the
      // right side is marked correlated.
      ExprPtr slow = NewSQLDoubleSubqueryExpr(kind, true, Select(c.left), true, c.right(), op);
      for (const SQLValue& v : outer_values) {
        const Row outer = MakeRow({{"k", v}});
        const Row* outer_ptr = &outer;
        ExecutionState st;
        st.correlatedRows = {&outer_ptr, 1};
        EXPECT_EQ(EvalWith(fast, {}, st), EvalWith(slow, {}, st))
            << c.name << " " << op << " " << D(v);
      }
      // Zero openings show that the left operands were evaluated as expressions; below, one
      // opening of the right plan serves all nine outer rows.
      EXPECT_EQ(LogOf(left).opens, 0) << c.name;
      EXPECT_EQ(LogOf(right).opens, 1) << c.name;
    }
  }
  // A left side over a table is still a plan run for every row.
  auto over_table = Column1({VInt(1)}, i);
  ExprPtr e = NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAny, true, over_table, false,
                                       Column1({VInt(1)}, i), "=");
  for (int n = 0; n < 3; ++n) ASSERT_EQ(Ev(e), "Bool(1)");
  EXPECT_EQ(LogOf(over_table).opens, 3);
}

TEST_F(SubqueryTest, ComparisonsCacheWhatIsUncorrelated) {
  auto l = Select({I(1)});
  auto r = Select({N()});
  auto cmp = NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryCmp, false, l, false, r, "=");
  // A NULL result is cached like any other: the caches are optionals, so a held NULL differs from
  // nothing held.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Ev(cmp), "Null");
  EXPECT_EQ(LogOf(l).opens, 1);
  EXPECT_EQ(cmp->String(), "(project) = (project)");
  auto cl = Select({I(1)});
  auto cr = Select({I(1)});
  // Only the left side is correlated: it runs for all five evaluations while the right row is read
  // once and reused.
  auto half = NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryCmp, true, cl, false, cr, "<=");
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Ev(half), "Bool(1)");
  EXPECT_EQ(LogOf(cl).opens, 5);
  EXPECT_EQ(LogOf(cr).opens, 1);
  // Two columns against one: the plain comparison reports 1 as the expected width, where = ANY
  // over the same widths reports 2.
  auto wide = NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryCmp, false, Select({I(1), I(2)}), false,
                                       Select({I(1)}), "=");
  EXPECT_EQ(Ev(wide), "ERROR 1241 (21000): Operand should contain 1 column(s)");
  auto two_rows = NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryCmp, false, Select({I(1)}), false,
                                           Column1({VInt(1), VInt(2)}, types::EvalInt64), "=");
  EXPECT_EQ(Ev(two_rows), "ERROR 1242 (21000): Subquery returns more than 1 row");
  EXPECT_EQ(Any(Select({I(1)}), Select({I(1)}), "=")->String(), "project\n= any\n(project)");
}

TEST_F(SubqueryTest, PlansAreCheckedAndReconciled) {
  auto str = Select({S("1")});
  auto ints = Column1({VInt(1), VInt(2)}, types::EvalInt64);
  ExprPtr any = Any(str, ints, "=");
  EXPECT_EQ(Ev(any), "expected EvalType 2 at index 0, but got 12");
  EXPECT_EQ(LogOf(str).opens + LogOf(ints).opens, 0);  // checked before any plan opens
  // Gives a new node over new plans. The text side is converted there, so '1' is found in {1, 2},
  // while the original plan keeps its string column, as checked below.
  Result<ExprPtr> fixed = any->reconcile();
  ASSERT_TRUE(fixed.ok());
  EXPECT_TRUE(ValidateArgs(**fixed).ok());
  EXPECT_EQ(Ev(*fixed), "Bool(1)");
  EXPECT_EQ(Ev(*fixed), "Bool(1)");
  EXPECT_EQ(str->projectedColumns()[0].Column->ColumnType->EvalType, types::EvalString);
  // Types may differ when both are numeric, and a NULL column goes with any type; neither pair
  // needs reconciling.
  EXPECT_TRUE(ValidateSubqueryPlans(*Select({I(1)}), *Column1({}, types::EvalDouble)).ok());
  EXPECT_TRUE(ValidateSubqueryPlans(*Select({N()}), *Column1({}, types::EvalString)).ok());
  // Reconciling demands two projections of equal width: a bare source and a pair of two columns
  // against one both throw.
  EXPECT_THROW((void)ReconcileSubqueryPlans(*Column1({}, types::EvalInt64)->source(), *ints),
               InternalFault);
  EXPECT_THROW((void)ReconcileSubqueryPlans(*Select({I(1), I(2)}), *ints), InternalFault);
  auto node = std::static_pointer_cast<SQLDoubleSubqueryExpr>(any);
  EXPECT_THROW(node->ReplaceChild(2, str), InternalFault);
  // The original node failed its check before reading anything, so no old row is cached and the
  // new left value 2 is the one looked up in {1, 2}.
  node->SetLeftPlan(Select({I(2)}));
  EXPECT_EQ(Ev(node), "Bool(1)");
  // A passed check is remembered, but a plan put in place after it is checked again.
  node->SetLeftPlan(Select({S("2")}));
  EXPECT_EQ(Ev(node), "expected EvalType 2 at index 0, but got 12");
}

TEST_F(SubqueryTest, CachesAreAccountedGloballyAndLimited) {
  FakeMonitor monitor;
  ExecutionConfig cfg;
  cfg.memoryMonitor = &monitor;
  ExprPtr in = Any(Select({I(1)}), Column1({VInt(1), VInt(2)}, types::EvalInt64), "=");
  EXPECT_EQ(EvalWith(in, cfg, {}), "Bool(1)");
  // The left row, the right table and the right table's keys.
  EXPECT_GT(monitor.global, 3 * VInt(1).Size());
  // Unlike results kept by key, where a refusal just stops the keeping, a refusal for these caches
  // fails the evaluation.
  FakeMonitor tight;
  tight.limit = 1;
  cfg.memoryMonitor = &tight;
  // A new node is needed: `in` already holds its caches and could answer without asking the
  // monitor for anything.
  ExprPtr again = Any(Select({I(1)}), Column1({VInt(1), VInt(2)}, types::EvalInt64), "=");
  EXPECT_EQ(EvalWith(again, cfg, {}), "over the limit");
}

}  // namespace
}  // namespace dravo::evaluator
