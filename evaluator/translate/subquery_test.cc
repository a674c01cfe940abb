// Subquery expressions, against a stand-in for the pushdown visitor whose "pushed
// down" plans are fixed source stages.

#include "evaluator/expr/subquery.h"

#include <gtest/gtest.h>

#include "collation/collation.h"
#include "dravoast/parser/parser.h"
#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

// A plan folded into one source stage.
class FakeSourceStage final : public PlanStage, public PushedDownSource {
 public:
  // The pipeline text must be a valid pipeline in JSON, because the parse result is dereferenced
  // at once. The default limit of -1 is what the tests use for a source without a LIMIT; a scalar
  // subquery over such a source is refused.
  FakeSourceStage(std::string collection, std::vector<int64_t> ids,
                  std::vector<std::pair<std::string, std::string>> columns_and_fields,
                  std::string pipeline = "[]", int64_t limit = -1)
      : PlanStage({}),
        collection_(std::move(collection)),
        ids_(std::move(ids)),
        fields_(std::move(columns_and_fields)),
        pipeline_(*dravoast::parser::ParsePipelineJSON(pipeline)),
        limit_(limit) {}
  // Each call builds fresh Column objects from RegistryColumns, so a caller that changes one of
  // them does not change this stage.
  evaluator::Columns Columns() const override {
    evaluator::Columns out;
    for (Column& c : RegistryColumns()) out.push_back(std::make_shared<Column>(std::move(c)));
    return out;
  }
  const collation::Collation& Collation() const override { return collation::Default(); }
  // Rows never come from this stage. Tests look at the translated expression and the lookup
  // stages, or run those stages over the peer, so a call to Open shows up as an error instead of
  // as an empty result.
  Result<std::unique_ptr<RowIter>> Open(const Context&, const ExecutionConfig&,
                                        const ExecutionState&) const override {
    return NewError("not run");
  }
  PlanStagePtr clone() const override {
    // The constructor gets "[]" because it takes JSON text, while this stage holds an already
    // parsed pipeline, which the next line assigns over the empty one. The sharded and dual flags
    // are not constructor arguments and have to be copied by hand; a new public flag needs a line
    // here too.
    auto c = std::make_shared<FakeSourceStage>(collection_, ids_, fields_, "[]", limit_);
    c->pipeline_ = pipeline_;
    c->sharded = sharded;
    c->dual = dual;
    return c;
  }
  std::string String() const override { return "source " + collection_; }
  std::string TypeName() const override { return "*fake.DravoSourceStage"; }

  const std::string& CollectionName() const override { return collection_; }
  std::vector<int64_t> SelectIDs() const override { return ids_; }
  std::vector<Column> RegistryColumns() const override {
    std::vector<Column> out;
    // The first string of a pair is the column name and the second its field in the documents;
    // only the name reaches the registry column. The database is fixed to "d", which FieldName
    // expects in turn.
    for (const auto& [name, field] : fields_) {
      Column c;
      c.Database = "d";
      c.Table = collection_;
      c.OriginalTable = collection_;
      c.Name = name;
      c.MappingRegistryName = name;
      out.push_back(c);
    }
    return out;
  }
  std::optional<std::string> FieldName(std::string_view db, std::string_view table,
                                       std::string_view column) const override {
    for (const auto& [name, field] : fields_) {
      // A pair with an empty field still counts as a column in RegistryColumns but has no stored
      // field here, so {"a", ""} lists a and yields nullopt for it. A different database or table
      // also yields nullopt, even when the column name matches.
      if (db == "d" && table == collection_ && name == column && !field.empty()) return field;
    }
    return std::nullopt;
  }
  ast::PipelinePtr Pipeline() const override { return pipeline_; }
  bool IsShardedCollection() const override { return sharded; }
  bool IsDual() const override { return dual; }
  int64_t LimitRowCount() const override { return limit_; }

  // Public and set after construction: a test makes the stage through Source and then flips these
  // flags before it translates.
  bool sharded = false;
  bool dual = false;

 protected:
  std::string ReplaceChildName() const override { return "FakeSourceStage"; }

 private:
  std::string collection_;
  std::vector<int64_t> ids_;
  std::vector<std::pair<std::string, std::string>> fields_;
  ast::PipelinePtr pipeline_;
  int64_t limit_;
};

// A plan that stays in memory until the visitor replaces it by `pushed`.
class FakePlan final : public PlanStage {
 public:
  // Passing a null plan makes one that WalkSubqueryPlans leaves in place, which is how the tests
  // get a subquery that cannot be pushed down.
  explicit FakePlan(PlanStagePtr pushed) : PlanStage({}), pushed(std::move(pushed)) {}
  evaluator::Columns Columns() const override { return {}; }
  const collation::Collation& Collation() const override { return collation::Default(); }
  Result<std::unique_ptr<RowIter>> Open(const Context&, const ExecutionConfig&,
                                        const ExecutionState&) const override {
    return NewError("not run");
  }
  // The copy shares the same pushed plan object instead of cloning it.
  PlanStagePtr clone() const override { return std::make_shared<FakePlan>(pushed); }
  std::string String() const override { return "plan"; }
  std::string TypeName() const override { return "*fake.Plan"; }
  PlanStagePtr pushed;  // null: the plan does not push down

 protected:
  std::string ReplaceChildName() const override { return "FakePlan"; }
};

// Holds the two pieces of state the translator works with through this interface: whether
// correlated pushdown is allowed, and the list of correlated columns with their variables. The
// flag can be saved and restored around a subquery; the list only grows.
class FakeVisitor final : public SubqueryPushdownVisitor {
 public:
  bool canPushdownCorrelated() const override { return can_; }
  void setCanPushdownCorrelated(bool allowed) override { can_ = allowed; }
  ast::Ptr<ast::VariableRef> addCorrelatedColumnName(std::string_view db, std::string_view table,
                                                     std::string_view column) override {
    // The same column always gets the same variable, so two reads of d.t.x share one. The
    // comparison is exact, including letter case.
    for (const CorrelatedColumn& c : cols_) {
      if (c.database == db && c.table == table && c.column == column)
        return ast::NewVariableRef(c.variable);
    }
    // The number is the size of the list before this entry is added, so the first column gets
    // tbx_correlated_var_0 and the eleventh tbx_correlated_var_10. Several tests write these names
    // directly into their pipelines and depend on the numbering from 0 in order of registration.
    cols_.push_back({std::string(db), std::string(table), std::string(column),
                     "tbx_correlated_var_" + std::to_string(cols_.size())});
    return ast::NewVariableRef(cols_.back().variable);
  }
  std::vector<CorrelatedColumn> correlatedColumns() const override { return cols_; }
  std::shared_ptr<const void> savePushdownStateForSubquery() const override {
    // The snapshot holds a copy of the flag alone. Columns registered while a subquery is
    // translated therefore stay in cols_ after the restore.
    return std::make_shared<const bool>(can_);
  }
  void restorePushdownStateForSubquery(const std::shared_ptr<const void>& saved) override {
    // The pointer has lost its type, so it must be one that savePushdownStateForSubquery returned;
    // a null or foreign pointer cannot be read here.
    can_ = *static_cast<const bool*>(saved.get());
  }
  Status WalkSubqueryPlans(SQLExpr& node) override {
    for (size_t i = 0; i < node.ChildCount(); ++i) {
      // Swaps the child inside the node itself, so after the walk the node holds the pushed plan
      // until someone puts the old one back. Children that are already a FakeSourceStage, and a
      // FakePlan without a pushed plan, stay as they are.
      if (const auto* p = dynamic_cast<const FakePlan*>(node.ChildAt(i).get()); p && p->pushed) {
        node.ReplaceChild(static_cast<int64_t>(i), p->pushed);
      }
    }
    return Status::OK();
  }
  std::shared_ptr<const PushedDownSource> AsPushedDownSource(const PlanStage& plan) const override {
    const auto* s = dynamic_cast<const FakeSourceStage*>(&plan);
    if (s == nullptr) return nullptr;
    // This pointer shares ownership with an empty shared_ptr, so it refers to the stage without
    // keeping it alive. The caller must hold the plan for as long as it uses the view.
    return std::shared_ptr<const PushedDownSource>(std::shared_ptr<const void>(), s);
  }

  std::vector<CorrelatedColumn> cols_;

 private:
  bool can_ = false;
};

// Declaration order matters: t is built from cfg, so cfg has to come first. The translator also
// holds the address of this object's visitor, so a copied Fixture would still point at the visitor
// of the first one.
struct Fixture {
  PushdownConfig cfg = TestConfig({4, 2, 0});
  FakeVisitor visitor;
  PushdownTranslator t = TestTranslator(cfg);
  Fixture() { t.pushdownVisitor = &visitor; }
};

std::shared_ptr<FakeSourceStage> Source(std::string coll, std::vector<int64_t> ids,
                                        std::vector<std::pair<std::string, std::string>> cols,
                                        std::string pipeline = "[]", int64_t limit = -1) {
  return std::make_shared<FakeSourceStage>(std::move(coll), std::move(ids), std::move(cols),
                                           std::move(pipeline), limit);
}

ExprPtr Quantified(ExprKind kind, PlanStagePtr left, PlanStagePtr right, std::string op) {
  return NewSQLDoubleSubqueryExpr(kind, true, std::move(left), false, std::move(right),
                                  std::move(op));
}

// EXISTS becomes a test that the looked-up array has more than zero elements. The $map turns a
// missing a into null but drops no element, so a row without a still counts as a row.
TEST(Subquery, ExistsAddsLimitedLookup) {
  Fixture f;
  const ExprPtr e = std::make_shared<SQLExistsExpr>(
      false, Source("orders", {2}, {{"a", "a"}}, R"([{"$match": {"k": 1}}])"));
  Translation x = f.t.TranslateExpr(*e);
  ASSERT_EQ(x.failure, nullptr) << x.failure->Error();
  EXPECT_EQ(Text(x.expr),
            R"({"$gt":[{"$size":{"$map":{"input":"$__subquery_orders_[2]","as":"this","in":)"
            R"({"$ifNull":["$$this.a",null]}}}},{"$numberInt":"0"}]})");
  // The lookup is not part of the returned expression; it is collected on the translator and has
  // to run before any stage that uses the expression. Its $limit of 1 follows the subquery's own
  // $match, since one matching row settles EXISTS and further rows would only enlarge the
  // document.
  ASSERT_EQ(f.t.subqueryLookupStages.size(), 1u);
  EXPECT_EQ(
      dravoast::astprint::String(f.t.subqueryLookupStages[0]),
      R"({"$lookup":{"from":"orders","pipeline":[{"$match":{"k":{"$eq":{"$numberInt":"1"}}}},)"
      R"({"$limit":{"$numberLong":"1"}}],"as":"__subquery_orders_[2]"}})");
}

// A subquery written twice (as FIELD's operand becomes one per WHEN) runs once per
// document: the second copy's field is a copy of the first's; another pipeline is its own.
TEST(Subquery, RepeatedSubqueryIsLookedUpOnce) {
  Fixture f;
  const std::string pipeline = R"([{"$match": {"k": 1}}])";
  // The two copies differ only in their select id, so their result fields have different names,
  // __subquery_orders_[2] and __subquery_orders_[3], while collection and pipeline are equal.
  for (const int64_t id : {2, 3}) {
    Translation x = f.t.TranslateExpr(
        *std::make_shared<SQLExistsExpr>(false, Source("orders", {id}, {{"a", "a"}}, pipeline)));
    ASSERT_EQ(x.failure, nullptr) << x.failure->Error();
  }
  // Same collection but k is 2 instead of 1, so reusing the first result would give a wrong
  // answer.
  Translation other = f.t.TranslateExpr(*std::make_shared<SQLExistsExpr>(
      false, Source("orders", {4}, {{"a", "a"}}, R"([{"$match": {"k": 2}}])")));
  ASSERT_EQ(other.failure, nullptr) << other.failure->Error();
  ASSERT_EQ(f.t.subqueryLookupStages.size(), 3u);
  EXPECT_NE(dravoast::astprint::String(f.t.subqueryLookupStages[0]).find("$lookup"), std::string::npos);
  // The copy reads the field that the first lookup writes, so it must stand after that lookup in
  // the list. Position 1 of the three stages confirms this.
  EXPECT_EQ(dravoast::astprint::String(f.t.subqueryLookupStages[1]),
            R"({"$addFields":{"__subquery_orders_[3]":"$__subquery_orders_[2]"}})");
  EXPECT_NE(dravoast::astprint::String(f.t.subqueryLookupStages[2]).find("$lookup"), std::string::npos);
}

// In a field path a dot steps into a nested document, so "$__subquery_a.b" would look for b inside
// another field. The dot and the dollar sign of the collection name are therefore spelled out, and
// several select ids are joined by a space inside the brackets.
TEST(Subquery, ResultFieldIsOnePathPart) {
  Fixture f;
  Translation x = f.t.TranslateExpr(
      *std::make_shared<SQLExistsExpr>(false, Source("a.b$c", {3, 4}, {{"a", "a"}})));
  ASSERT_EQ(x.failure, nullptr);
  EXPECT_NE(Text(x.expr).find(R"("$__subquery_a_DOT_b_DOLLAR_c_[3 4]")"), std::string::npos)
      << Text(x.expr);
}

TEST(Subquery, Failures) {
  struct Case {
    // A function instead of a ready expression, so that each plan is built at the moment its case
    // runs.
    std::function<ExprPtr()> make;
    procutil::Version version;
    std::string want;  // the failure's Error
  } cases[] = {
      {[] {
         // The same kind of expression translates on 4.2 in the tests above. Version 3.4 refuses
         // it because $lookup takes a pipeline only from 3.6 on.
         return std::make_shared<SQLExistsExpr>(false, Source("o", {1}, {{"a", "a"}}));
       },
       {3, 4, 0},
       "failed to push down SQLExistsExpr: unexpected error during translation. error=cannot push "
       "down subquery exists stage to expressive lookup: expressive lookup not available"},
      {[] { return std::make_shared<SQLExistsExpr>(false, std::make_shared<FakePlan>(nullptr)); },
       {4, 2, 0},
       "failed to push down SQLExistsExpr: could not push down subquery plan."},
      {[] {
         // The plan itself pushes down, but its source has the default limit of -1. The refusal
         // thus comes from the unknown row count and not from the plan.
         return std::make_shared<SQLSubqueryExpr>(
             false, false, std::make_shared<FakePlan>(Source("o", {1}, {{"a", "a"}})));
       },
       {4, 2, 0},
       "failed to push down SQLSubqueryExpr: subquery not known to give at most one row: its "
       "row count is checked in memory."},
      {[] {
         // Both sides have two columns, so the widths agree; the error arises because > ANY
         // compares single columns. Rows of two columns are accepted for = ANY and != ALL, as the
         // peer test below shows.
         return Quantified(ExprKind::kSubqueryAny,
                           Source("DUAL", {1}, {{"x", "x"}, {"y", "y"}}, "[]", 1),
                           Source("o", {2}, {{"a", "a"}, {"b", "b"}}), ">");
       },
       {4, 2, 0},
       "failed to push down SQLSubqueryAnyExpr: unexpected error during translation. error=ERROR "
       "1241 (21000): Operand should contain 1 column(s)"},
  };
  for (const Case& c : cases) {
    PushdownConfig cfg = TestConfig(c.version);
    // Fixture fixes the version at 4.2, so each case assembles its own configuration, visitor and
    // translator. New objects also keep flags, columns and lookups of one case out of the next.
    FakeVisitor visitor;
    PushdownTranslator t = TestTranslator(cfg);
    t.pushdownVisitor = &visitor;
    Translation x = t.TranslateExpr(*c.make());
    ASSERT_NE(x.failure, nullptr);
    EXPECT_EQ(x.failure->Error(), c.want);
  }
}

// IN and NOT IN over an uncorrelated subquery never copy all its values into every
// document (outer rows times subquery rows) where memory hashes them once: the keyed
// form serves where the server and the column allow it, a copy only of a DUAL or
// few-row subquery, of a correlated one (its sub-pipeline runs per document anyway), or
// for the translate tool, which has nothing after its pipeline.
TEST(Subquery, MembershipCopiesNoUnboundedSubqueryIntoEveryDocument) {
  // The loop tells the outcomes apart by the stages it finds: refused means no lookup from u and a
  // failure, keyed means a lookup from u with a localField, and copied means a lookup from u
  // without one.
  enum Form { kRefused, kKeyed, kCopied };
  struct Case {
    std::string what;
    ExprKind kind;
    std::string op;
    procutil::Version version;
    std::string right_pipeline;
    int64_t right_limit;
    // The number of columns compared, 1 for a plain value and 2 for a row. Keep it at one of
    // these, since the loop below adds columns only for exactly 2.
    size_t width;
    bool dual, pipeline_alone;
    Form want;
  } cases[] = {
      {"IN, 4.2", ExprKind::kSubqueryAny, "=", {4, 2, 0}, "[]", -1, 1, false, false, kRefused},
      {"NOT IN, 4.2", ExprKind::kSubqueryAll, "!=", {4, 2, 0}, "[]", -1, 1, false, false,
       kRefused},
      {"IN of a stored field, 5.0", ExprKind::kSubqueryAny, "=", {5, 0, 0}, "[]", -1, 1, false,
       false, kKeyed},
      {"IN of a computed column, 5.0", ExprKind::kSubqueryAny, "=", {5, 0, 0},
       R"([{"$project": {"a": {"$add": ["$b", 1]}}}])", -1, 1, false, false, kRefused},
      {"a row IN, 5.0", ExprKind::kSubqueryAny, "=", {5, 0, 0}, "[]", -1, 2, false, false,
       kRefused},
      {"IN over a large LIMIT", ExprKind::kSubqueryAny, "=", {4, 2, 0}, "[]", 100000, 1, false,
       false, kRefused},
      {"IN over LIMIT 3", ExprKind::kSubqueryAny, "=", {4, 2, 0}, "[]", 3, 1, false, false,
       kCopied},
      {"IN over DUAL", ExprKind::kSubqueryAny, "=", {4, 2, 0}, "[]", -1, 1, true, false, kCopied},
      {"IN, correlated", ExprKind::kSubqueryAny, "=", {4, 2, 0},
       R"([{"$match": {"$expr": {"$eq": ["$a", "$$tbx_correlated_var_0"]}}}])", -1, 1, false,
       false, kCopied},
      {"IN, the translate tool", ExprKind::kSubqueryAny, "=", {4, 2, 0}, "[]", -1, 1, false, true,
       kCopied},
      // Other comparisons have no hashed form: they keep theirs.
      {"> ANY", ExprKind::kSubqueryAny, ">", {4, 2, 0}, "[]", -1, 1, false, false, kCopied},
  };
  for (const Case& c : cases) {
    // A value and a predicate are translated by different entry points, and each case must come
    // out the same through both.
    for (const bool predicate : {false, true}) {
      PushdownConfig cfg = TestConfig(c.version);
      cfg.pushDownCopiedSubqueryValues = c.pipeline_alone;
      FakeVisitor visitor;
      PushdownTranslator t = TestTranslator(cfg);
      t.pushdownVisitor = &visitor;
      // Registered first on a new visitor, so x is tbx_correlated_var_0. The "IN, correlated" case
      // has that name in its right pipeline and would no longer refer to a registered column if
      // something were registered before it.
      const std::string x = visitor.addCorrelatedColumnName("d", "t", "x")->Name;
      std::vector<std::pair<std::string, std::string>> left_cols{{"v", "v"}}, right_cols{{"a", "a"}};
      // The left side is a one-row source that reads the outer x through its variable. With the
      // pieces joined, its pipeline is [{"$project": {"_id": 0, "v": "$$tbx_correlated_var_0"}}].
      std::string left_project = R"({"_id": 0, "v": "$$)" + x + R"("})";
      if (c.width == 2) {
        left_cols.emplace_back("w", "w");
        right_cols.emplace_back("b", "b");
        left_project = R"({"_id": 0, "v": "$$)" + x + R"(", "w": "$$)" + x + R"("})";
      }
      auto right = Source("u", {2}, right_cols, c.right_pipeline, c.right_limit);
      right->dual = c.dual;
      const ExprPtr e = Quantified(
          c.kind, Source("dual", {1}, left_cols, R"([{"$project": )" + left_project + "}]", 1),
          right, c.op);
      Translation tr = predicate ? t.ToAggregationPredicate(*e) : t.TranslateExpr(*e);
      const std::string what = c.what + (predicate ? " (predicate)" : "");
      std::string stages;
      for (const ast::StagePtr& s : t.subqueryLookupStages) stages += dravoast::astprint::String(s);
      if (c.want == kRefused) {
        // Only a lookup from u is ruled out, because u is the subquery whose values must not be
        // copied. A lookup from dual for the one-row left side would not fail this check.
        EXPECT_EQ(stages.find(R"("from":"u")"), std::string::npos) << what << ": " << stages;
        ASSERT_NE(tr.failure, nullptr) << what;
        // The reason is checked as well, so that a refusal for something unrelated, such as a
        // column count, does not pass as the expected one.
        EXPECT_NE(tr.failure->Error().find("hashed in memory"), std::string::npos)
            << what << ": " << tr.failure->Error();
        continue;
      }
      ASSERT_EQ(tr.failure, nullptr) << what << ": " << tr.failure->Error();
      EXPECT_NE(stages.find(R"("from":"u")"), std::string::npos) << what << ": " << stages;
      // One comparison covers both accepted forms: a keyed lookup must show a localField, and for
      // a copied one no collected stage may have it.
      EXPECT_EQ(stages.find("\"localField\"") != std::string::npos, c.want == kKeyed)
          << what << ": " << stages;
    }
  }
}

TEST(Subquery, ShardedCollectionNeedsPermission) {
  Fixture f;
  auto src = Source("o", {1}, {{"a", "a"}});
  src->sharded = true;
  Translation x = f.t.TranslateExpr(*std::make_shared<SQLExistsExpr>(false, src));
  ASSERT_NE(x.failure, nullptr);
  EXPECT_EQ(x.failure->metadata.at("error"),
            "cannot use expressive $lookup on a sharded collection");
  // Permission is given on the Fixture's cfg after the translator was built, so this second
  // translation passes only if the translator sees the change. It also uses the same translator
  // again after a failure.
  f.cfg.allowShardedLookups = true;
  EXPECT_EQ(f.t.TranslateExpr(*std::make_shared<SQLExistsExpr>(false, src)).failure, nullptr);
}

TEST(Subquery, FailedTranslationKeepsThePlans) {
  Fixture f;
  const auto plan = std::make_shared<FakePlan>(Source("o", {1}, {{"a", "a"}}));  // no LIMIT 1
  const auto e = std::make_shared<SQLSubqueryExpr>(false, false, plan);
  ASSERT_NE(f.t.TranslateExpr(*e).failure, nullptr);
  // WalkSubqueryPlans has by then put the pushed stage into the node. Finding a FakePlan again
  // shows that the failure path undid the swap, so the expression can still run in memory.
  EXPECT_NE(dynamic_cast<const FakePlan*>(e->ChildAt(0).get()), nullptr);
  // The visitor starts with the flag off, and a failure must not leave it switched on for the rest
  // of the query.
  EXPECT_FALSE(f.visitor.canPushdownCorrelated());
}

// A successful translation too hands the node its own plan back, the very object: the
// lookup carries the pushed-down plan, and a node left in memory by the expression or
// stage around it must not run a plan that reads the lookup's variables.
TEST(Subquery, TranslationGivesTheNodeItsOwnPlanBack) {
  // The limit alone decides the outcome: with -1 the scalar subquery is refused, with 1 it
  // translates. The checks on the plan and the flag hold for both.
  for (const int64_t limit : {int64_t{-1}, int64_t{1}}) {
    Fixture f;
    const auto plan = std::make_shared<FakePlan>(Source("o", {1}, {{"a", "a"}}, "[]", limit));
    const auto e = std::make_shared<SQLSubqueryExpr>(false, false, plan);
    EXPECT_EQ(f.t.TranslateExpr(*e).failure == nullptr, limit == 1) << limit;
    // Compares pointers, so an equal clone would not do.
    EXPECT_EQ(e->ChildAt(0), plan) << limit;
    EXPECT_FALSE(f.visitor.canPushdownCorrelated());
  }
}

// The let binds the correlated columns the sub-pipeline reads, in variable order, and
// no others: a lookup that reads none has no let, so the database can run it once.
TEST(Subquery, LetItemsOfTheVariablesReadInVariableOrder) {
  Fixture f;
  // Eleven columns are needed to reach tbx_correlated_var_10, the first number with two digits,
  // where order by text and order by number part.
  for (int i = 0; i < 11; ++i) f.visitor.addCorrelatedColumnName("d", "t", "c" + std::to_string(i));
  Translation x = f.t.TranslateExpr(*std::make_shared<SQLExistsExpr>(
      false, Source("o", {1}, {{"a", "a"}},
                    R"([{"$match": {"$expr": {"$and": [{"$eq": ["$a", "$$tbx_correlated_var_2"]},)"
                    R"({"$eq": ["$b", "$$tbx_correlated_var_10"]}]}}}])")));
  ASSERT_EQ(x.failure, nullptr);
  const std::string stage = dravoast::astprint::String(f.t.subqueryLookupStages.at(0));
  // Cuts the printed stage off before its pipeline, because the pipeline names the variables too
  // and would make the searches below find them there.
  const std::string let = stage.substr(0, stage.find("\"pipeline\""));
  // Variable order is the order of the names as text: "10" comes before "2" because '1' sorts
  // before '2'.
  EXPECT_LT(let.find("tbx_correlated_var_10"), let.find("tbx_correlated_var_2")) << stage;
  // The closing quote keeps tbx_correlated_var_1 from matching the start of tbx_correlated_var_10,
  // which is expected to be there.
  EXPECT_EQ(let.find("tbx_correlated_var_1\""), std::string::npos) << stage;
  EXPECT_EQ(let.find("tbx_correlated_var_3"), std::string::npos) << stage;

  Fixture g;
  // The column is registered but the pipeline never reads it, so it must not bring in a let.
  g.visitor.addCorrelatedColumnName("d", "t", "c");
  x = g.t.TranslateExpr(*std::make_shared<SQLExistsExpr>(false, Source("o", {1}, {{"a", "a"}})));
  ASSERT_EQ(x.failure, nullptr);
  EXPECT_EQ(dravoast::astprint::String(g.t.subqueryLookupStages.at(0)).find("\"let\""),
            std::string::npos);
}

// The text of a pipeline truth value: 1, 0, or n for null (and missing).
char Truth(const bsoncore::Value& v) {
  // Anything that is not a boolean reads as 'n', a number included, so an expression that returned
  // 1 instead of true would fail its case.
  if (v.Type != bsontype::Type::Boolean) return 'n';
  return v.Boolean() ? '1' : '0';
}

// x op ANY / ALL (SELECT a FROM u) and the rows (x, y) IN / NOT IN (SELECT a, b FROM u),
// run over the peer: the outer rows' x and y reach the left sub-pipeline as variables.
// The value is SQL's three-valued answer (what the select list, NOT, CASE and IS NULL
// see); the predicate keeps a row only where the value is 1.
TEST(SubqueryOnPeer, QuantifiedComparisons) {
  std::vector<PeerRow> rows;
  for (auto [x, y] : {std::pair{"1", "1"}, {"2", "null"}, {"5", "5"}, {"null", "1"}}) {
    rows.push_back({{"x", {x, VNull()}}, {"y", {y, VNull()}}});
  }
  PeerCollection peer(rows);
  peer.AddCollection("u", {R"({"_id": 1, "a": 1, "b": 1})", R"({"_id": 2, "a": 3, "b": 3})"});
  peer.AddCollection("empty", {});
  // The second document has no b at all, so the row cases over this collection also cover a
  // missing field next to a null one.
  peer.AddCollection("withnull", {R"({"_id": 1, "a": 1, "b": 1})", R"({"_id": 2, "a": null})"});
  peer.AddCollection("pairs", {R"({"_id": 1, "a": 1, "b": 1})", R"({"_id": 2, "a": 2, "b": 3})"});
  // One document with nothing but _id, so that a $project over it gives exactly one row made of
  // the outer variables.
  peer.AddCollection("dual", {R"({"_id": 0})"});
  // The left operand: x, the row (x, y), or a one-row subquery without a row.
  enum Left { kX, kRow, kNoRow };
  // For example > ANY over u, whose a is 1 and 3: x = 1 exceeds neither, giving 0; 2 and 5 exceed
  // 1, giving 1; NULL compares as unknown with both, giving n. Together that is "011n".
  struct Case {
    ExprKind kind;
    std::string op, right;
    Left left;
    std::string want;  // per outer row (x = 1, 2, 5, NULL): 1, 0 or n for NULL
  } cases[] = {
      {ExprKind::kSubqueryAny, "=", "u", kX, "100n"},
      {ExprKind::kSubqueryAny, ">", "u", kX, "011n"},
      {ExprKind::kSubqueryAll, ">", "u", kX, "001n"},
      {ExprKind::kSubqueryAll, "<=", "u", kX, "100n"},
      {ExprKind::kSubqueryAll, "!=", "u", kX, "011n"},
      // Over no rows ANY is 0 and ALL is 1, a NULL x included.
      {ExprKind::kSubqueryAll, ">", "empty", kX, "1111"},
      {ExprKind::kSubqueryAny, "=", "empty", kX, "0000"},
      {ExprKind::kSubqueryAll, "!=", "empty", kX, "1111"},
      // A NULL among the values leaves open what no other row decides.
      {ExprKind::kSubqueryAll, ">", "withnull", kX, "0nnn"},
      {ExprKind::kSubqueryAny, "=", "withnull", kX, "1nnn"},
      {ExprKind::kSubqueryAll, "!=", "withnull", kX, "0nnn"},
      {ExprKind::kSubqueryAny, ">=", "withnull", kX, "111n"},
      {ExprKind::kSubqueryAny, "<", "withnull", kX, "nnnn"},
      // Rows: one pair of unequal non-NULL columns decides, else a NULL column leaves
      // the row open; (2, NULL) against (2, 3) is NULL, against (1, 1) unequal.
      {ExprKind::kSubqueryAny, "=", "pairs", kRow, "1n0n"},
      {ExprKind::kSubqueryAll, "!=", "pairs", kRow, "0n1n"},
      {ExprKind::kSubqueryAny, "=", "withnull", kRow, "1nnn"},
      {ExprKind::kSubqueryAll, "!=", "withnull", kRow, "0nnn"},
      {ExprKind::kSubqueryAny, "=", "empty", kRow, "0000"},
      // A subquery without a row on the left is NULL.
      {ExprKind::kSubqueryAny, "<", "u", kNoRow, "nnnn"},
      {ExprKind::kSubqueryAll, "!=", "u", kNoRow, "nnnn"},
      {ExprKind::kSubqueryAny, "=", "empty", kNoRow, "0000"},
  };
  // The items and lookups of all cases are gathered here and run as one pipeline, so every case
  // sees the same outer documents and the peer runs once.
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  std::vector<ast::StagePtr> stages;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    for (const bool predicate : {false, true}) {
      FakeVisitor visitor;
      // The translate tool's form: IN and NOT IN copy the values into every document.
      PushdownConfig cfg = TestConfig({4, 2, 0});
      cfg.pushDownCopiedSubqueryValues = true;
      PushdownTranslator t = TestTranslator(cfg);
      t.pushdownVisitor = &visitor;
      // The left operand: the outer x (and y), through correlated variables, in a
      // one-row source.
      const std::string x = visitor.addCorrelatedColumnName("d", "t", "x")->Name;
      const std::string y = visitor.addCorrelatedColumnName("d", "t", "y")->Name;
      // Gives each translation its own number: case 3 has 6 as a value and 7 as a predicate, so
      // its left ids are 106 and 107 and its right ids 206 and 207. With a shared id and
      // collection, a later lookup would overwrite the result field of an earlier one before the
      // final $project reads it.
      const int64_t id = 2 * static_cast<int64_t>(k) + (predicate ? 1 : 0);
      PlanStagePtr left, right;
      if (c.left == kRow) {
        left = Source("dual", {100 + id}, {{"v", "v"}, {"w", "w"}},
                      R"([{"$project": {"_id": 0, "v": "$$)" + x + R"(", "w": "$$)" + y + R"("}}])",
                      1);
        right = Source(c.right, {200 + id}, {{"a", "a"}, {"b", "b"}});
      } else {
        // For kNoRow the left side reads the empty collection, so it yields no row whatever x is.
        // Its limit of 1 still marks it as a one-row operand.
        left = c.left == kX ? Source("dual", {100 + id}, {{"v", "v"}},
                                     R"([{"$project": {"_id": 0, "v": "$$)" + x + R"("}}])", 1)
                            : Source("empty", {100 + id}, {{"v", "v"}}, "[]", 1);
        right = Source(c.right, {200 + id}, {{"a", "a"}});
      }
      const ExprPtr e = Quantified(c.kind, left, right, c.op);
      Translation tr = predicate ? t.ToAggregationPredicate(*e) : t.TranslateExpr(*e);
      ASSERT_EQ(tr.failure, nullptr) << tr.failure->Error();
      for (const ast::StagePtr& s : t.subqueryLookupStages) stages.push_back(s);
      // The value of case k goes to field r followed by k and its predicate to p followed by k;
      // the loop over the results looks them up by these names.
      items.push_back(
          ast::NewAssignProjectItem((predicate ? "p" : "r") + std::to_string(k), tr.expr));
    }
  }
  // Has to come last, since its items read the fields written by the lookups and it drops those
  // fields from the output.
  stages.push_back(ast::NewProjectStage(items));
  const std::vector<bsoncore::Document> docs = peer.Run(ast::NewPipeline(stages));
  ASSERT_EQ(docs.size(), rows.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    std::string value, kept, want_kept;
    // Appends one character per document, so position i in the text belongs to outer row i. This
    // relies on the documents coming back in the order of rows.
    for (const bsoncore::Document& d : docs) {
      value += Truth(d.Lookup("r" + std::to_string(k)));
      kept += Truth(d.Lookup("p" + std::to_string(k)));
    }
    // NULL counts as not kept, so "100n" becomes "1000". As Truth gives 'n' for a null, the
    // predicate has to answer a real false there, not null.
    for (char w : c.want) want_kept += w == '1' ? '1' : '0';
    const std::string what = std::string(c.left == kRow ? "(x, y) "
                                         : c.left == kX ? "x "
                                                        : "none ") +
                             c.op + (c.kind == ExprKind::kSubqueryAny ? " any " : " all ") +
                             c.right;
    EXPECT_EQ(value, c.want) << what;
    EXPECT_EQ(kept, want_kept) << "predicate: " << what;
  }
}

// Translates a scalar subquery and a row comparison with one translator, to check that their
// lookups add up in one list and work together in one pipeline.
TEST(SubqueryOnPeer, ScalarAndRowComparison) {
  PeerCollection peer({PeerRow{{"x", {"1", VNull()}}}, PeerRow{{"x", {"3", VNull()}}}});
  peer.AddCollection("u", {R"({"_id": 1, "a": 3, "b": 4})"});
  Fixture f;
  auto scalar = std::make_shared<SQLSubqueryExpr>(
      false, false, std::make_shared<FakePlan>(Source("u", {5}, {{"a", "a"}}, "[]", 1)));
  Translation s = f.t.TranslateExpr(*scalar);
  ASSERT_EQ(s.failure, nullptr) << s.failure->Error();
  const std::string var = f.visitor.addCorrelatedColumnName("d", "t", "x")->Name;
  // The left row is (x, 4). In a $project a nonzero number keeps a field instead of setting it, so
  // "b": 4 passes on the b of u's single document, which is 4.
  auto left = Source("u", {6}, {{"a", "a"}, {"b", "b"}},
                     R"([{"$project": {"a": "$$)" + var + R"(", "b": 4}}])", 1);
  auto right = Source("u", {7}, {{"a", "a"}, {"b", "b"}}, "[]", 1);
  Translation c = f.t.TranslateExpr(
      *NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryCmp, true, left, false, right, "="));
  ASSERT_EQ(c.failure, nullptr) << c.failure->Error();
  // The right lookup comes before the left one.
  ASSERT_EQ(f.t.subqueryLookupStages.size(), 3u);
  EXPECT_NE(dravoast::astprint::String(f.t.subqueryLookupStages[1]).find("__subquery_u_[7]"),
            std::string::npos);
  // Holds three lookups: first the one of the scalar subquery, then those for ids 7 and 6 of the
  // comparison.
  std::vector<ast::StagePtr> stages = f.t.subqueryLookupStages;
  stages.push_back(ast::NewProjectStage(
      {ast::NewAssignProjectItem("s", s.expr), ast::NewAssignProjectItem("c", c.expr)}));
  const std::vector<bsoncore::Document> docs = peer.Run(ast::NewPipeline(stages));
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].Lookup("s").AsInt64(), 3);
  // The first document has x = 1, so (1, 4) is compared with (3, 4) and differs. The second has x
  // = 3 and matches.
  EXPECT_FALSE(docs[0].Lookup("c").Boolean());
  EXPECT_TRUE(docs[1].Lookup("c").Boolean());
}

// (SELECT x) op (SELECT a FROM u LIMIT 1) and the rows (x, 4) op (SELECT a, b ...), over
// the peer: NULL where a NULL or a subquery without a row leaves the answer open; rows
// are ordered by their first unequal pair and unequal by any pair of non-NULL values.
TEST(SubqueryOnPeer, ComparisonsOfOneRowEach) {
  std::vector<PeerRow> rows;
  for (const char* x : {"1", "3", "null"}) rows.push_back({{"x", {x, VNull()}}});
  PeerCollection peer(rows);
  peer.AddCollection("three", {R"({"_id": 1, "a": 3, "b": 4})"});
  peer.AddCollection("threefive", {R"({"_id": 1, "a": 3, "b": 5})"});
  peer.AddCollection("nulls", {R"({"_id": 1, "a": null, "b": 4})"});
  peer.AddCollection("empty", {});
  peer.AddCollection("dual", {R"({"_id": 0})"});
  // For example (x, 4) against (3, 5): with >=, x = 1 loses on the first pair, x = 3 ties and
  // loses on 4 against 5, and a NULL x leaves the first pair open, giving "00n". With = the pair 4
  // and 5 is unequal whatever x is, so even the NULL row is 0 and the text is "000".
  struct Case {
    std::string op, right;
    bool row;          // (x, 4) against (a, b), else x against a
    std::string want;  // per outer row (x = 1, 3, NULL): 1, 0 or n for NULL
  } cases[] = {
      {"=", "three", false, "01n"},    {"<", "three", false, "10n"},
      {"=", "nulls", false, "nnn"},    {"=", "empty", false, "nnn"},
      {"!=", "empty", false, "nnn"},   {"=", "three", true, "01n"},
      {"<", "three", true, "10n"},     {"<=", "three", true, "11n"},
      {">", "threefive", true, "00n"}, {">=", "threefive", true, "00n"},
      {"=", "threefive", true, "000"}, {"!=", "threefive", true, "111"},
      {"=", "nulls", true, "nnn"},     {"<", "nulls", true, "nnn"},
      {"=", "empty", true, "nnn"},
  };
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  std::vector<ast::StagePtr> stages;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    // A new Fixture per case, so that stages holds each lookup once; a shared translator would
    // return the earlier lookups again with every case.
    Fixture f;
    const std::string x = f.visitor.addCorrelatedColumnName("d", "t", "x")->Name;
    const int64_t id = static_cast<int64_t>(k);
    // The constant 4 needs $literal here: a bare 4 in a $project would mean "keep w", and the
    // document of dual has no w.
    auto left =
        c.row ? Source("dual", {100 + id}, {{"v", "v"}, {"w", "w"}},
                       R"([{"$project": {"_id": 0, "v": "$$)" + x + R"(", "w": {"$literal": 4}}}])",
                       1)
              : Source("dual", {100 + id}, {{"v", "v"}},
                       R"([{"$project": {"_id": 0, "v": "$$)" + x + R"("}}])", 1);
    // LIMIT 1 marks the right side as giving at most one row. Its width has to follow the left
    // one, two columns for a row and one otherwise.
    auto right = c.row ? Source(c.right, {200 + id}, {{"a", "a"}, {"b", "b"}}, "[]", 1)
                       : Source(c.right, {200 + id}, {{"a", "a"}}, "[]", 1);
    Translation tr = f.t.TranslateExpr(
        *NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryCmp, true, left, false, right, c.op));
    ASSERT_EQ(tr.failure, nullptr) << tr.failure->Error();
    for (const ast::StagePtr& s : f.t.subqueryLookupStages) stages.push_back(s);
    items.push_back(ast::NewAssignProjectItem("r" + std::to_string(k), tr.expr));
  }
  stages.push_back(ast::NewProjectStage(items));
  const std::vector<bsoncore::Document> docs = peer.Run(ast::NewPipeline(stages));
  ASSERT_EQ(docs.size(), rows.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    std::string got;
    for (const bsoncore::Document& d : docs) got += Truth(d.Lookup("r" + std::to_string(k)));
    EXPECT_EQ(got, cases[k].want) << (cases[k].row ? "(x, 4) " : "x ") << cases[k].op << " "
                                  << cases[k].right;
  }
}

}  // namespace
}  // namespace dravo::evaluator

#include "evaluator/plan/source_stage.h"

namespace dravo::evaluator {
namespace {

// Checks that a real source stage offers the same view that FakeSourceStage implements by hand
// above, so the two must agree on what each method returns.
TEST(Subquery, SourceStageView) {
  auto s = std::make_shared<DravoSourceStage>();
  s->collectionNames_ = {"orders"};
  s->selectIDs_ = {3, 4};
  // The flag is stored per collection name, so the key has to equal the name in collectionNames_
  // for the view to report it.
  s->isShardedCollection_["orders"] = true;
  s->LimitRowCount = 1;
  auto col = std::make_shared<Column>();
  col->Database = "d";
  col->Table = "orders";
  col->Name = "a";
  s->mappingRegistry_.addColumn(col);
  // The column and its mapping are registered separately. Mapping a to the path x.a, a name
  // different from the column's, shows that FieldName returns the stored path and not the column
  // name.
  s->mappingRegistry_.registerMapping("d", "orders", "a", "x.a", false);
  const std::shared_ptr<const PushedDownSource> v = PushedDownSourceOf(*s);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->CollectionName(), "orders");
  EXPECT_EQ(v->SelectIDs(), (std::vector<int64_t>{3, 4}));
  EXPECT_TRUE(v->IsShardedCollection());
  EXPECT_EQ(v->LimitRowCount(), 1);
  ASSERT_EQ(v->RegistryColumns().size(), 1u);
  EXPECT_EQ(v->FieldName("d", "orders", "a"), "x.a");
  EXPECT_EQ(v->FieldName("d", "orders", "b"), std::nullopt);
  // A plan that is not a source gives null, not an empty view, so a caller can tell by the pointer
  // whether a plan was pushed down.
  EXPECT_EQ(PushedDownSourceOf(FakePlan(nullptr)), nullptr);
}

}  // namespace
}  // namespace dravo::evaluator
