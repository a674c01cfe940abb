#include "internal/memdebug/memdebug.h"

#include <gtest/gtest.h>

#include "internal/status/fault.h"

namespace dravo::memdebug {
namespace {

struct Named {
  std::string name;
};
template <typename F>
void SizeofFields(const Named& r, F&& field) {
  field(r.name);
}

struct Node {
  int64_t value = 0;
  Node* next = nullptr;
};
template <typename F>
void SizeofFields(const Node& r, F&& field) {
  field(r.value);
  field(r.next);
}

struct Column {
  std::string sql_name;
  int32_t sql_type = 0;
  std::vector<std::string> tags;
};
template <typename F>
void SizeofFields(const Column& r, F&& field) {
  field(r.sql_name);
  field(r.sql_type);
  field(r.tags);
}

TEST(SizeofTest, TextsSequencesAndNatives) {
  struct Case {
    const char* what;
    uint64_t got;
    uint64_t want;
  };
  const Case cases[] = {
      {"10-byte text", Sizeof(std::string("0123456789")), 26},
      {"empty text", Sizeof(std::string()), kStringSize},
      {"int32 counts twice", Sizeof(int32_t{7}), 8},
      {"zero int32 counts once", Sizeof(int32_t{0}), 4},
      {"native sequence by length", Sizeof(std::vector<int32_t>{1, 2, 3}), 24 + 12},
      {"sequence of texts", Sizeof(std::vector<std::string>{"ab", ""}), 24 + 18 + 16},
      {"native array", Sizeof(std::array<int16_t, 4>{1, 0, 0, 0}), 8 + 8},
      {"array of texts: elements only", Sizeof(std::array<std::string, 2>{"ab", "c"}), 18 + 17},
      {"native map", Sizeof(std::map<int32_t, double>{{1, 2.0}}),
       sizeof(std::map<int32_t, double>) + 12},
      {"map of texts", Sizeof(std::map<std::string, std::string>{{"k", "vv"}}),
       sizeof(std::map<std::string, std::string>) + 17 + 18},
      {"function", Sizeof(std::function<void()>([] {})), sizeof(std::function<void()>) + 8},
      {"variant holds a text", Sizeof(std::variant<int32_t, std::string>(std::string("abc"))),
       sizeof(std::variant<int32_t, std::string>) + 19},
      {"several values add up", Sizeof(std::string("ab"), int64_t{1}), 18 + 16},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(SizeofTest, RecordFieldsCountWithoutTheirHeaders) {
  EXPECT_EQ(Sizeof(Named{"0123456789"}), sizeof(Named) + 10);
  // An all-zero record counts its own size only.
  EXPECT_EQ(Sizeof(Named{}), sizeof(Named));
  Column c{"name", 5, {"a"}};
  // Own size; the text field's bytes; the native field's size; the sequence field's
  // element (a text counted as a value of its own).
  EXPECT_EQ(Sizeof(c), sizeof(Column) + 4 + 4 + (kStringSize + 1));
  // A zero field inside a non-zero record still counts its type's size.
  Column sparse{"name", 0, {}};
  EXPECT_EQ(Sizeof(sparse), sizeof(Column) + 4 + 4 + kSliceSize);
  EXPECT_DOUBLE_EQ(SizeofKB(std::string(1024 - 16, 'x')), 1.0);
}

TEST(SizeofTest, PointeeReachedTwiceCountsOnce) {
  Node n{42, nullptr};
  Node* p = &n;
  uint64_t once = Sizeof(p);
  EXPECT_EQ(once, sizeof(Node*) + sizeof(Node) + 8 + sizeof(Node*));
  EXPECT_EQ(Sizeof(p, p), once + sizeof(Node*));
  auto shared = std::make_shared<Named>(Named{"abc"});
  EXPECT_EQ(Sizeof(shared, shared), 2 * sizeof(shared) + sizeof(Named) + 3);
}

TEST(SizeofTest, CycleOfPointersEnds) {
  Node a{1, nullptr};
  Node b{2, &a};
  a.next = &b;
  // Pointer fields add nothing of their own; the second visit of `a` stops the walk.
  EXPECT_EQ(Sizeof(&a), sizeof(Node*) + 2 * (sizeof(Node) + 8));
}

TEST(SizeofTest, DeepChainIsAFault) {
  std::vector<Node> chain(600);
  for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
  for (Node& n : chain) n.value = 1;
  try {
    Sizeof(&chain[0]);
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "sizeOf recursed more than 1000 times.");
  }
  // A chain within the limit is walked.
  EXPECT_GT(Sizeof(&chain[300]), 0u);
}

}  // namespace
}  // namespace dravo::memdebug
