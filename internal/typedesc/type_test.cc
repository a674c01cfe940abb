/*
 * Checks type descriptions by driving real values through the type-erased operations and comparing
 * the results with the plain C++ objects. The records declared first serve all the tests: one
 * description is read field by field, others are used to fill lists, maps, pointers and any-slots,
 * and the last test hangs facets on them. Descriptions and facet slots are process-wide, so what
 * one test creates stays in place for those that run after it.
 */
#include "internal/typedesc/type.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/status/fault.h"

namespace dravo::typedesc {
namespace {

struct Column {
  std::string name;
  int count = 0;
  std::vector<std::string> hidden;
  static constexpr auto Fields() {
    return typedesc::Fields(Field("Name", &Column::name, R"(bson:"name" yaml:"Name")"),
                            Field("Count", &Column::count),
                            Embedded("hidden", &Column::hidden, R"(yaml:",inline")"));
  }
};

// Reaches itself through children, which works because field types are held as functions and
// resolved on demand. The unique_ptr makes it move-only, so a std::vector<Tree> counts as not
// copyable too.
struct Tree {
  std::string label;
  std::vector<Tree> children;
  std::unique_ptr<Column> column;
  static constexpr auto Fields() {
    return typedesc::Fields(Field("Label", &Tree::label), Field("Children", &Tree::children),
                            Field("Column", &Tree::column));
  }
};

struct Opaque {
  int x = 0;
};

TEST(TypeTest, RecordsReadTheirOneDeclaration) {
  const Type* t = TypeOf<Column>();
  ASSERT_EQ(t->kind(), Kind::kStruct);
  EXPECT_TRUE(t->declared());
  // The anonymous namespace is dropped from the name, leaving the last named one.
  EXPECT_EQ(t->name(), "typedesc.Column");
  const auto& f = t->fields();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].name, "Name");
  EXPECT_EQ(f[0].tag, R"(bson:"name" yaml:"Name")");
  EXPECT_EQ(f[0].Tag("yaml"), "Name");
  EXPECT_EQ(f[0].Tag("bson"), "name");
  EXPECT_EQ(f[1].Tag("yaml"), "");
  EXPECT_EQ(f[1].type(), TypeOf<int>());
  EXPECT_TRUE(f[2].embedded);
  EXPECT_FALSE(f[2].exported);
  EXPECT_EQ(f[2].Tag("yaml"), ",inline");

  Column c;
  *static_cast<std::string*>(f[0].access(&c)) = "id";
  EXPECT_EQ(c.name, "id");

  EXPECT_FALSE(TypeOf<Opaque>()->declared());
  EXPECT_TRUE(TypeOf<Opaque>()->fields().empty());
}

TEST(TypeTest, KindsNamesAndOperations) {
  EXPECT_EQ(TypeOf<std::vector<Tree>>()->name(), "[]typedesc.Tree");
  EXPECT_EQ((TypeOf<std::map<std::string, int64_t>>()->name()), "map[string]int64");
  EXPECT_EQ(TypeOf<std::optional<double>>()->name(), "*float64");
  EXPECT_EQ(TypeOf<std::any>()->name(), "interface {}");
  EXPECT_EQ(TypeOf<Tree>()->fields()[1].type()->elem(), TypeOf<Tree>());

  const Type* list = TypeOf<std::vector<int32_t>>();
  std::vector<int32_t> v;
  // Growing from empty reserves max(3, 4, 0) = 4 slots but sets the length to 3, so index 2 is the
  // last valid one.
  list->Resize(&v, 3);
  list->elem()->SetInt(list->Index(&v, 2), -5);
  EXPECT_EQ(v, (std::vector<int32_t>{0, 0, -5}));
  EXPECT_EQ(list->Len(&v), 3u);

  const Type* map = TypeOf<std::map<std::string, int64_t>>();
  std::map<std::string, int64_t> m;
  std::string k = "a";
  int64_t val = 4;
  // Moves from k and val, so k's content is unspecified afterwards.
  map->MapStore(&m, &k, &val);
  EXPECT_EQ(m.at("a"), 4);

  const Type* ptr = TypeOf<std::unique_ptr<Column>>();
  std::unique_ptr<Column> p;
  EXPECT_TRUE(ptr->IsNil(&p));
  ASSERT_NE(ptr->SetNew(&p), nullptr);
  EXPECT_EQ(ptr->Deref(&p), p.get());

  std::any a = std::string("held");
  // Making the description registers it by run-time type; without that, AnyHeld could return a
  // null pair.
  TypeOf<std::string>();
  auto [held_type, held] = TypeOf<std::any>()->AnyHeld(&a);
  EXPECT_EQ(held_type, TypeOf<std::string>());
  EXPECT_EQ(*static_cast<std::string*>(held), "held");

  // The kind is settled at compile time, so the call faults without reading k.
  EXPECT_THROW(TypeOf<std::string>()->GetInt(&k), InternalFault);
}

// Two modules' facets on the same descriptions: each finds its own on every
// type reachable from the one it asked for.
struct FacetA {
  virtual ~FacetA() = default;
  virtual std::string What() const = 0;
};
template <typename T>
struct FacetAImpl final : FacetA {
  std::string What() const override { return "a:" + TypeOf<T>()->name(); }
};
struct FacetB {
  int size = 0;
};
template <typename T>
struct FacetBImpl final : FacetB {
  FacetBImpl() { size = static_cast<int>(sizeof(T)); }
};

TEST(TypeTest, FacetsReachEveryLinkedType) {
  // Static, so each slot is reserved once and the lambda below can use slot_a without capturing
  // it.
  static const int slot_a = ReserveFacetSlot();
  static const int slot_b = ReserveFacetSlot();
  const Type* t = AttachFacets<FacetAImpl, Tree>(slot_a);
  EXPECT_EQ(t, TypeOf<Tree>());
  auto a = [](const Type* x) { return static_cast<const FacetA*>(x->facet(slot_a)); };
  ASSERT_NE(a(t), nullptr);
  EXPECT_EQ(a(t)->What(), "a:typedesc.Tree");
  const Type* column = TypeOf<Column>();
  ASSERT_NE(a(column), nullptr);
  ASSERT_NE(a(column->fields()[2].type()), nullptr);
  // Reached from Tree by way of column's pointee, then the hidden list, then its element.
  EXPECT_EQ(a(column->fields()[2].type()->elem())->What(), "a:string");
  EXPECT_EQ(column->facet(slot_b), nullptr);

  AttachFacets<FacetBImpl, Column>(slot_b);
  ASSERT_NE(column->facet(slot_b), nullptr);
  EXPECT_EQ(static_cast<const FacetB*>(column->facet(slot_b))->size,
            static_cast<int>(sizeof(Column)));
  // Attachment follows links downwards only: Tree links to Column, not the reverse.
  EXPECT_EQ(TypeOf<Tree>()->facet(slot_b), nullptr);
  EXPECT_NE(a(column), nullptr);
}

}  // namespace
}  // namespace dravo::typedesc
