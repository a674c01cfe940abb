// Every recursive reader and writer at the depth limit, on a statement stack:
// the deepest input a pass accepts goes through within its stack budget (a pass
// over budget crashes here), and one node more is the depth error.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dravoast/parser/parser.h"
#include "dravoast/parser/parser_internal.h"
#include "internal/concurrency/statement_stack.h"
#include "parser/ast.h"

namespace dravo::dravoast::parser {
namespace {

using bsontype::Type;
using parser_internal::IsTreeTooDeep;

// The levels one node of each pass enters.
constexpr int kExprReadLevels = 4;
constexpr int kFilterReadLevels = 4;  // the filter, and its $and
constexpr int kStageReadLevels = 4;   // the pipeline, and its stage
constexpr int kExprWriteLevels = 2;
constexpr int kStageWriteLevels = 3;  // the pipeline, and its stage

void Int32LE(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void Header(std::vector<uint8_t>& b, Type t, std::string_view key) {
  b.push_back(static_cast<uint8_t>(t));
  b.insert(b.end(), key.begin(), key.end());
  b.push_back(0);
}

// Containers nested `levels` times around `inner` (the bytes of a value of
// type `inner_type`), in one pass: each level is the chain of containers
// `chain` (outermost first, each the only element of the one before under
// its key), so that every level adds `growth` bytes.
RawValue Nested(int levels, const std::vector<std::pair<Type, std::string>>& chain, Type inner_type,
                const std::vector<uint8_t>& inner) {
  // Sizes from the inside out: each container is its length, its element's
  // header and value, and its terminating 0.
  std::vector<std::vector<int32_t>> sizes(levels);
  auto size = static_cast<int32_t>(inner.size());
  for (int l = levels - 1; l >= 0; --l) {
    sizes[l].resize(chain.size());
    for (size_t c = chain.size(); c-- > 0;) {
      // Container c holds one element under its key: container c+1, the next
      // level's first container, or the inner value.
      size = 4 + 1 + static_cast<int32_t>(chain[c].second.size()) + 1 + size + 1;
      sizes[l][c] = size;
    }
  }
  std::vector<uint8_t> b;
  for (int l = 0; l < levels; ++l) {
    for (size_t c = 0; c < chain.size(); ++c) {
      Int32LE(b, sizes[l][c]);
      Type element = c + 1 < chain.size() ? chain[c + 1].first
                     : l + 1 < levels     ? chain[0].first
                                          : inner_type;
      Header(b, element, chain[c].second);
    }
  }
  b.insert(b.end(), inner.begin(), inner.end());
  b.insert(b.end(), static_cast<size_t>(levels) * chain.size(), 0);
  return RawValue::Own(chain[0].first, std::move(b));
}

// Runs f on a statement stack.
void OnStatementStack(const std::function<void()>& f) {
  Status s = RunOnStatementStack(f);
  ASSERT_TRUE(s.ok()) << s.ToString();
}

TEST(DeepTest, ExpressionsAtTheLimit) {
  constexpr int kMost = kMaxTreeDepth / kExprReadLevels;
  std::vector<uint8_t> one;
  Int32LE(one, 1);
  bool ok = false, too_deep = false;
  OnStatementStack([&] {
    // kMost - 1 arrays around the number: kMost values.
    ok = ParseExpr(Nested(kMost - 1, {{Type::Array, "0"}}, Type::Int32, one)).ok();
    too_deep =
        IsTreeTooDeep(ParseExpr(Nested(kMost, {{Type::Array, "0"}}, Type::Int32, one)).status());
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(too_deep);

  // Operators with readers of their own, the one-argument ones in both spellings.
  for (const char* op : {"$not", "$trunc", "$abs"}) {
    std::vector<std::pair<Type, std::string>> chain = {{Type::EmbeddedDocument, op},
                                                       {Type::Array, "0"}};
    bool op_ok = false, op_too_deep = false;
    OnStatementStack([&] {
      op_ok = ParseExpr(Nested(kMost - 1, chain, Type::Int32, one)).ok();
      op_too_deep = IsTreeTooDeep(ParseExpr(Nested(kMost, chain, Type::Int32, one)).status());
    });
    EXPECT_TRUE(op_ok) << op;
    EXPECT_TRUE(op_too_deep) << op;
  }

  constexpr int kWritten = kMaxTreeDepth / kExprWriteLevels;
  bool written = false, written_too_deep = false;
  size_t size = 0;
  OnStatementStack([&] {
    ExprPtr e = ast::ConstantInt32One();
    for (int i = 1; i < kWritten; ++i) e = ast::NewUnary("$not", e);
    Result<RawValue> v = DeparseExprErr(e);
    written = v.ok();
    if (v.ok()) size = v->Data.size();
    Result<RawValue> deeper = DeparseExprErr(ast::NewUnary("$not", e));
    written_too_deep = IsTreeTooDeep(deeper.status());
    EXPECT_EQ(deeper.status().ToString(), ::dravo::parser::TreeTooDeepError().ToString());
  });
  EXPECT_TRUE(written);
  // Written in place: each level adds its own bytes only ({"$not": [ ... ]}).
  EXPECT_EQ(size, 4u + 19u * (kWritten - 1));
  EXPECT_TRUE(written_too_deep);

  // Writers with parameter documents.
  bool lets = false, maps = false;
  OnStatementStack([&] {
    ExprPtr let = ast::ConstantInt32One(), map = ast::ConstantInt32One();
    for (int i = 1; i < kWritten; ++i) {
      let = ast::NewLet({ast::NewLetVariable("v", let)}, ast::NewVariableRef("v"));
      map = ast::NewMap(map, "this", ast::NewVariableRef("this"));
    }
    lets = DeparseExprErr(let).ok();
    maps = DeparseExprErr(map).ok();
  });
  EXPECT_TRUE(lets);
  EXPECT_TRUE(maps);
}

TEST(DeepTest, FiltersAtTheLimit) {
  // The innermost filter, {a: 1}, and its field take 6 levels.
  constexpr int kMost = (kMaxTreeDepth - 6) / kFilterReadLevels + 1;
  // {a: 1}
  std::vector<uint8_t> a_is_1;
  Int32LE(a_is_1, 12);
  Header(a_is_1, Type::Int32, "a");
  Int32LE(a_is_1, 1);
  a_is_1.push_back(0);
  bool ok = false, written = false, too_deep = false;
  OnStatementStack([&] {
    const std::vector<std::pair<Type, std::string>> chain = {{Type::EmbeddedDocument, "$and"},
                                                             {Type::Array, "0"}};
    Result<ExprPtr> e = ParseMatchExpr(Nested(kMost - 1, chain, Type::EmbeddedDocument, a_is_1));
    ok = e.ok();

    if (ok) written = DeparseMatchExprErr(*e).ok();
    too_deep = IsTreeTooDeep(
        ParseMatchExpr(Nested(kMost, chain, Type::EmbeddedDocument, a_is_1)).status());
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(written);
  EXPECT_TRUE(too_deep);
}

TEST(DeepTest, NestedPipelinesAtTheLimit) {
  constexpr int kMost = kMaxTreeDepth / kStageReadLevels;
  // [{"$limit": 1}]
  std::vector<uint8_t> limit;
  Int32LE(limit, 25);
  Header(limit, Type::EmbeddedDocument, "0");
  Int32LE(limit, 17);
  Header(limit, Type::Int32, "$limit");
  Int32LE(limit, 1);
  limit.push_back(0);
  limit.push_back(0);
  const std::vector<std::pair<Type, std::string>> chain = {
      {Type::Array, "0"}, {Type::EmbeddedDocument, "$facet"}, {Type::EmbeddedDocument, "f"}};
  bool ok = false, too_deep = false, written = false, written_too_deep = false;
  OnStatementStack([&] {
    Result<PipelinePtr> p = ParsePipeline(Nested(kMost - 1, chain, Type::Array, limit));
    ok = p.ok();
    if (!ok) {
      for (int n = kMost - 2; n > kMost - 6; --n) {
        if (ParsePipeline(Nested(n, chain, Type::Array, limit)).ok()) {
          ADD_FAILURE() << "deepest accepted " << n;
          break;
        }
      }
    }
    too_deep = IsTreeTooDeep(ParsePipeline(Nested(kMost, chain, Type::Array, limit)).status());

    constexpr int kWritten = kMaxTreeDepth / kStageWriteLevels;
    ast::PipelinePtr q = ast::NewPipeline({ast::NewLimitStage(1)});
    for (int i = 1; i < kWritten; ++i) {
      q = ast::NewPipeline({ast::NewFacetStage({ast::NewFacetItem("f", q)})});
    }
    written = DeparsePipelineErr(*q).ok();
    auto deeper = ast::NewPipeline({ast::NewFacetStage({ast::NewFacetItem("f", q)})});
    written_too_deep = IsTreeTooDeep(DeparsePipelineErr(*deeper).status());
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(too_deep);
  EXPECT_TRUE(written);
  EXPECT_TRUE(written_too_deep);
}

}  // namespace
}  // namespace dravo::dravoast::parser
