// The tree protocol of the syntax tree: Children, ReplaceChild and Copy of every
// fixed-slot type come from the slot declarations of ast.def; the list types
// share one template; the four types whose slots follow their own lists are
// written out here.
#include "parser/ast.h"

#include <array>

#include "parser/ast_internal.h"

namespace dravo::parser {

using ast_internal::CopyState;

namespace {

// Says where a type's children come from: kFixed from slot rows in ast.def, kList from the
// NodeList template, kVarying from the handwritten methods below. The enumerators are pasted
// together from words in ast.def and must match them.
enum class Shape : uint8_t { kNone, kFixed, kList, kVarying };

// Indexed directly by NodeKind, so its rows must follow the enum's order. Entry 0 stands for no
// type and shifts the first real type to 1.
constexpr Shape kShapeByKind[] = {
    Shape::kNone,
#define DRAVO_AST_TYPE(Name, Holding, ShapeName, Families) Shape::k##ShapeName,
#include "parser/ast.def"
};

// Same indexing as kShapeByKind. The names end up in fault texts, as in "can only anonymize select
// statements, but got a *parser.Show".
constexpr std::string_view kNameByKind[] = {
    "",
#define DRAVO_AST_TYPE(Name, Holding, Shape, Families) #Name,
#include "parser/ast.def"
};

// Each row of ast.def expands to one more "+(condition)" term, so the sum is the number of rows
// whose condition holds.
constexpr int kRefTypes = 0
#define DRAVO_AST_TYPE(Name, Holding, Shape, Families) +(std::string_view(#Holding) == "Ref")
#include "parser/ast.def"
    ;
constexpr int kListTypes = 0
#define DRAVO_AST_TYPE(Name, Holding, ShapeName, Families) +(Shape::k##ShapeName == Shape::kList)
#include "parser/ast.def"
    ;
// The three counts add up to 58 + 15 + 16 = 89 types. Adding, removing or reclassifying a type in
// ast.def stops the build here until the numbers are brought in line.
static_assert(kRefTypes == 58, "58 node types are held by reference");
static_assert(kListTypes == 15, "15 list types");
static_assert(kNumNodeTypes - kRefTypes - kListTypes == 16, "16 other types are held by value");

// --- Storing entries into fields -------------------------------------------

[[noreturn]] void FailMisfit(NodeKind owner, std::string_view slot, const Entry& child) {
  // Tells apart an empty entry without a kind, an empty entry that has one and a real node of the
  // wrong kind. A bare empty entry for a table's name gives "slot Name of CreateTable cannot hold
  // a bare empty entry".
  std::string what =
      child.empty()
          ? (child.IsBare() ? std::string("a bare empty entry")
                            : "an empty entry of " + std::string(NodeKindName(child.kind())))
          : "a " + std::string(NodeKindName(child.kind()));
  throw InternalFault("ReplaceChild: slot " + std::string(slot) + " of " +
                      std::string(NodeKindName(owner)) + " cannot hold " + what);
}

// Lists use this for any bad index; the handwritten types use it for negative ones and
// FailOutOfBounds for those past the end.
[[noreturn]] void FailIndexOutOfRange(int64_t i, size_t length) {
  throw InternalFault("index out of range [" + std::to_string(i) + "] with length " +
                      std::to_string(length));
}

[[noreturn]] void FailOutOfBounds() { throw InternalFault("ReplaceChild out of bounds"); }

template <typename T>
void StoreInto(std::shared_ptr<T>& field, const Entry& child, bool required, NodeKind owner,
               std::string_view slot) {
  // An empty child clears an optional field, provided it is bare or of the field's own kind. A
  // required field refuses both. Each refusal throws before the field is touched, so the old child
  // stays.
  if (child.empty()) {
    if (required || !(child.IsBare() || child.kind() == T::kKind)) FailMisfit(owner, slot, child);
    field.reset();
    return;
  }
  // static_pointer_cast checks nothing, so this comparison is what makes the cast valid.
  if (child.kind() != T::kKind) FailMisfit(owner, slot, child);
  field = std::static_pointer_cast<T>(child.node());
}

template <Family F>
void StoreInto(FamilyRef<F>& field, const Entry& child, bool required, NodeKind owner,
               std::string_view slot) {
  // As above, but a member of any kind in family F fits, and an empty entry must be bare or belong
  // to that family.
  if (child.empty()) {
    if (required || !(child.IsBare() || child.InFamily(F))) FailMisfit(owner, slot, child);
    field.reset();
    return;
  }
  if (!child.InFamily(F)) FailMisfit(owner, slot, child);
  field = FamilyRef<F>::Checked(child.node());
}

// --- Copying fields ----------------------------------------------------------

template <typename T>
std::shared_ptr<T> CopyField(const std::shared_ptr<T>& field, CopyState& st) {
  if (field == nullptr) return nullptr;
  // After an error CopyAt gives null, which the cast passes on, so the copy may have holes;
  // Node::Copy then drops it.
  return std::static_pointer_cast<T>(field->CopyAt(st));
}

template <Family F>
FamilyRef<F> CopyField(const FamilyRef<F>& field, CopyState& st) {
  if (!field) return FamilyRef<F>();
  return FamilyRef<F>::Checked(field->CopyAt(st));
}

// --- Releasing fields ----------------------------------------------------------

template <typename T>
void TakeField(std::shared_ptr<T>& field, std::vector<NodePtr>& out) {
  // Moving leaves the field null, so the owner's destructor finds no child to destroy recursively.
  if (field != nullptr) out.push_back(std::move(field));
}

template <Family F>
void TakeField(FamilyRef<F>& field, std::vector<NodePtr>& out) {
  if (field) out.push_back(field.release());
}

// --- Slot descriptors of the fixed-slot types ------------------------------

template <typename M>
struct MemberTraits;
// Recovers the owning class from a member pointer's type, so that the slot functions below need
// just &Owner::Field as their argument.
template <typename C, typename F>
struct MemberTraits<F C::*> {
  using Class = C;
};

// One row per child slot, with the field's type hidden behind plain function pointers. The
// functions cast Node to the owner unchecked, so a row may be used only on a node whose kind is
// owner; looking rows up through RangeOf(kind()) ensures that.
struct SlotDesc {
  NodeKind owner;
  std::string_view field;
  // Enforced by set alone; copying and releasing take the field as it is.
  bool required;
  Entry (*get)(const Node&);
  void (*set)(Node&, const Entry&, bool required, std::string_view field);
  void (*copy)(const Node& src, Node& dst, CopyState& st);
  void (*take)(Node& n, std::vector<NodePtr>& out);
};

template <auto M>
Entry GetSlot(const Node& n) {
  using C = typename MemberTraits<decltype(M)>::Class;
  return Entry(static_cast<const C&>(n).*M);
}

template <auto M>
void SetSlot(Node& n, const Entry& child, bool required, std::string_view field) {
  using C = typename MemberTraits<decltype(M)>::Class;
  StoreInto(static_cast<C&>(n).*M, child, required, C::kKind, field);
}

template <auto M>
void CopySlot(const Node& src, Node& dst, CopyState& st) {
  using C = typename MemberTraits<decltype(M)>::Class;
  // dst starts as a shallow clone that shares this child with src; the assignment replaces the
  // shared pointer with a copy.
  static_cast<C&>(dst).*M = CopyField(static_cast<const C&>(src).*M, st);
}

template <auto M>
void TakeSlot(Node& n, std::vector<NodePtr>& out) {
  using C = typename MemberTraits<decltype(M)>::Class;
  TakeField(static_cast<C&>(n).*M, out);
}

// ast.def names these two without the k, which the slot macro pastes on.
constexpr bool kRequired = true;
constexpr bool kOptional = false;

// The order of the rows is the order of the children: a type's first row is its child 0. Moving a
// row changes walk order and the indexes ReplaceChild takes.
constexpr SlotDesc kAllSlots[] = {
#define DRAVO_AST_SLOT(Owner, Field, Req) \
  {NodeKind::k##Owner,                    \
   #Field,                                \
   k##Req,                                \
   &GetSlot<&Owner::Field>,               \
   &SetSlot<&Owner::Field>,               \
   &CopySlot<&Owner::Field>,              \
   &TakeSlot<&Owner::Field>},
#include "parser/ast.def"
};
constexpr size_t kNumSlots = std::size(kAllSlots);

// Half-open range of rows in kAllSlots. The default 0, 0 is an empty range and serves the types
// without slot rows.
struct SlotRange {
  uint16_t begin = 0;
  uint16_t end = 0;
};

// Scans the rows once and turns each run with the same owner into a range: owners A, A, B give [0,
// 2) and [2, 3).
constexpr std::array<SlotRange, kNumNodeTypes + 1> BuildSlotRanges() {
  std::array<SlotRange, kNumNodeTypes + 1> ranges{};
  size_t i = 0;
  while (i < kNumSlots) {
    const auto k = static_cast<size_t>(kAllSlots[i].owner);
    size_t j = i;
    while (j < kNumSlots && static_cast<size_t>(kAllSlots[j].owner) == k) ++j;
    // A stored range ends at 1 or more, so a nonzero end means this owner already had a run
    // earlier in the table.
    if (ranges[k].end != 0) throw "the slots of one type must be declared together";
    if (kShapeByKind[k] != Shape::kFixed) throw "only fixed-slot types declare slots";
    ranges[k] = SlotRange{static_cast<uint16_t>(i), static_cast<uint16_t>(j)};
    i = j;
  }
  return ranges;
}
// Being constexpr makes the function run at compile time, where reaching one of its throws is a
// build error.
constexpr std::array<SlotRange, kNumNodeTypes + 1> kSlotRanges = BuildSlotRanges();

const SlotRange& RangeOf(NodeKind k) { return kSlotRanges[static_cast<size_t>(k)]; }

}  // namespace

// --- Names and counts --------------------------------------------------------

std::string_view NodeKindName(NodeKind k) { return kNameByKind[static_cast<size_t>(k)]; }

// Lists and handwritten types answer -1, as their number of children depends on the instance. A
// fixed type without slots answers 0.
int DeclaredSlotCount(NodeKind k) {
  if (kShapeByKind[static_cast<size_t>(k)] != Shape::kFixed) return -1;
  const SlotRange& r = RangeOf(k);
  return r.end - r.begin;
}

namespace ast_internal {

[[noreturn]] void FailNotInFamily(NodeKind kind, Family f) {
  throw InternalFault("a " + std::string(NodeKindName(kind)) +
                      " is not a member of the node family " +
                      std::to_string(static_cast<FamilySet>(f)));
}

}  // namespace ast_internal

// --- Node ------------------------------------------------------------------------

void Node::AppendChildren(std::vector<Entry>& out) const {
  const SlotRange& r = RangeOf(kind());
  // An unset field still adds an entry, so position i in out matches index i of ReplaceChild.
  for (size_t i = r.begin; i < r.end; ++i) out.push_back(kAllSlots[i].get(*this));
}

void Node::ReplaceChild(int64_t i, const Entry& child) {
  const SlotRange& r = RangeOf(kind());
  // The index counts within the type's own range. For rows [10, 13), i = 2 reaches row 12 and i =
  // 3 is refused.
  if (i < 0 || i >= r.end - r.begin) FailOutOfBounds();
  const SlotDesc& s = kAllSlots[r.begin + i];
  s.set(*this, child, s.required, s.field);
}

NodePtr Node::CopyNode(CopyState& st) const {
  // The clone carries over the plain fields but shares the children until the loop replaces them.
  // A child pointer without a slot row in ast.def would stay shared between the original and the
  // copy.
  NodePtr n = Clone();
  const SlotRange& r = RangeOf(kind());
  for (size_t i = r.begin; i < r.end; ++i) kAllSlots[i].copy(*this, *n, st);
  return n;
}

NodePtr Node::CopyAt(CopyState& st) const {
  // Once an error is recorded, the remaining calls return at once, so the first error is kept and
  // the rest of the tree is skipped.
  if (!st.error.ok()) return nullptr;
  // Has to stay in scope during CopyNode, which comes back here for the children, so that the
  // nesting is measured along the path.
  const TreeLevel level;
  if (!level.ok()) {
    st.error = TreeTooDeepError();
    return nullptr;
  }
  return CopyNode(st);
}

Result<NodePtr> Node::Copy() const {
  CopyState st;
  NodePtr n = CopyAt(st);
  // Looks at the error and not at n, since a failure deeper down leaves a non-null root with
  // missing children.
  if (!st.error.ok()) return st.error;
  return n;
}

void Node::TakeChildren(std::vector<NodePtr>& out) {
  const SlotRange& r = RangeOf(kind());
  for (size_t i = r.begin; i < r.end; ++i) kAllSlots[i].take(*this, out);
}

namespace {

// Called by every node's destructor. The outermost call drains a work list of
// released children; a destructor run while draining only adds its own children
// to the list, so dropping a tree never nests more than one level of
// destructors.
void ReleaseTree(Node& n) noexcept {
  // One list per thread, so trees dropped at the same time on different threads do not mix.
  // Non-null means an outer call on this thread is draining.
  static thread_local std::vector<NodePtr>* pending = nullptr;
  if (pending != nullptr) {
    n.TakeChildren(*pending);
    return;
  }
  std::vector<NodePtr> local;
  n.TakeChildren(local);
  if (local.empty()) return;
  pending = &local;
  while (!local.empty()) {
    // Taken out of the list before it is released: the reset can run a destructor that appends to
    // local, which may move its elements. For a chain a, b, c the list holds a, then b, then c,
    // while the call depth stays the same. A node that still has another owner simply lives on.
    NodePtr p = std::move(local.back());
    local.pop_back();
    p.reset();
  }
  // local is about to go out of scope, and the next tree dropped on this thread must start its own
  // list.
  pending = nullptr;
}

}  // namespace

Result<Entry> Copy(const Entry& entry) {
  // Returned as it came, so an empty entry that carries a kind keeps it.
  if (entry.empty()) return entry;
  DRAVO_ASSIGN_OR_RETURN(NodePtr n, entry->Copy());
  return Entry(std::move(n));
}

// --- Lists -----------------------------------------------------------------------

template <typename D, typename E, bool R>
void NodeList<D, E, R>::AppendChildren(std::vector<Entry>& out) const {
  for (const E& e : Items) out.push_back(Entry(e));
}

template <typename D, typename E, bool R>
void NodeList<D, E, R>::ReplaceChild(int64_t i, const Entry& child) {
  // Stored into a temporary first, so a refused child leaves the list unchanged. The child is also
  // judged before the index: a misfit at index 9 of a two-element list is reported as a misfit.
  E value;
  StoreInto(value, child, R, D::kKind, "element");
  if (i < 0 || static_cast<uint64_t>(i) >= Items.size()) FailIndexOutOfRange(i, Items.size());
  Items[i] = std::move(value);
}

template <typename D, typename E, bool R>
void NodeList<D, E, R>::TakeChildren(std::vector<NodePtr>& out) {
  for (E& e : Items) TakeField(e, out);
}

template <typename D, typename E, bool R>
NodePtr NodeList<D, E, R>::CopyNode(CopyState& st) const {
  // Builds a new list and fills in Items alone; any other field added to a list type would not
  // reach the copy.
  auto n = std::make_shared<D>();
  n->Items.reserve(Items.size());
  for (const E& e : Items) n->Items.push_back(CopyField(e, st));
  return n;
}

// The template bodies are in this source file, so a list type needs its row here or its methods
// will not link.
#define DRAVO_AST_LIST_INSTANTIATE(Name, Elem, Required) \
  template class NodeList<Name, Elem, Required>;
// The last argument says whether ReplaceChild refuses empty elements, which it does for
// ValueListList and ValueList.
DRAVO_AST_LIST_INSTANTIATE(CTEs, std::shared_ptr<CTE>, false)
DRAVO_AST_LIST_INSTANTIATE(SelectExprs, SelectExpr, false)
DRAVO_AST_LIST_INSTANTIATE(Columns, SelectExpr, false)
DRAVO_AST_LIST_INSTANTIATE(ColumnExprs, std::shared_ptr<ColName>, false)
DRAVO_AST_LIST_INSTANTIATE(TableExprs, TableExpr, false)
DRAVO_AST_LIST_INSTANTIATE(ValTuple, Expr, false)
DRAVO_AST_LIST_INSTANTIATE(Exprs, Expr, false)
DRAVO_AST_LIST_INSTANTIATE(Whens, std::shared_ptr<When>, false)
DRAVO_AST_LIST_INSTANTIATE(GroupBy, Expr, false)
DRAVO_AST_LIST_INSTANTIATE(OrderBy, std::shared_ptr<Order>, false)
DRAVO_AST_LIST_INSTANTIATE(UpdateExprs, std::shared_ptr<UpdateExpr>, false)
DRAVO_AST_LIST_INSTANTIATE(AlterSpecs, std::shared_ptr<AlterSpec>, false)
DRAVO_AST_LIST_INSTANTIATE(RenameSpecs, std::shared_ptr<RenameSpec>, false)
DRAVO_AST_LIST_INSTANTIATE(ValueListList, std::shared_ptr<ValueList>, true)
DRAVO_AST_LIST_INSTANTIATE(ValueList, Value, true)
#undef DRAVO_AST_LIST_INSTANTIATE

// --- Clone and destructor of every type ---------------------------------------------

#define DRAVO_AST_TYPE(Name, Holding, Shape, Families)                  \
  NodePtr Name::Clone() const { return std::make_shared<Name>(*this); } \
  Name::~Name() { ReleaseTree(*this); }
#include "parser/ast.def"

// --- Types whose slots follow their own lists ---------------------------------------

void CreateTable::AppendChildren(std::vector<Entry>& out) const {
  // Child order is the name, the definitions, then the options; ReplaceChild must use the same
  // numbering.
  out.push_back(Entry(Name));
  for (const auto& d : Definitions) out.push_back(Entry(d));
  for (const auto& o : TableOptions) out.push_back(Entry(o));
}

// With two definitions and one option, index 0 is the name, 1 and 2 are definitions, 3 is
// TableOptions[0] and 4 is out of bounds.
void CreateTable::ReplaceChild(int64_t i, const Entry& child) {
  const auto d = static_cast<int64_t>(Definitions.size());
  const auto o = static_cast<int64_t>(TableOptions.size());
  if (i < 0) FailIndexOutOfRange(i, 1 + d + o);
  if (i == 0) {
    StoreInto(Name, child, kRequired, kKind, "Name");
  } else if (i <= d) {
    StoreInto(Definitions[i - 1], child, kRequired, kKind, "Definitions");
  } else if (i <= d + o) {
    StoreInto(TableOptions[i - 1 - d], child, kRequired, kKind, "TableOptions");
  } else {
    FailOutOfBounds();
  }
}

void CreateTable::TakeChildren(std::vector<NodePtr>& out) {
  TakeField(Name, out);
  for (auto& d : Definitions) TakeField(d, out);
  for (auto& o : TableOptions) TakeField(o, out);
}

NodePtr CreateTable::CopyNode(CopyState& st) const {
  // Starts from an empty node instead of a clone, so a new field of CreateTable must be copied
  // here by hand.
  auto n = std::make_shared<CreateTable>();
  n->Name = CopyField(Name, st);
  n->IfNotExists = IfNotExists;
  n->Definitions.reserve(Definitions.size());
  for (const auto& d : Definitions) n->Definitions.push_back(CopyField(d, st));
  n->TableOptions.reserve(TableOptions.size());
  for (const auto& o : TableOptions) n->TableOptions.push_back(CopyField(o, st));
  return n;
}

std::pair<std::vector<std::shared_ptr<ColumnDefinition>>,
          std::vector<std::shared_ptr<IndexDefinition>>>
CreateTable::GetColumnAndIndexDefintions() const {
  std::pair<std::vector<std::shared_ptr<ColumnDefinition>>,
            std::vector<std::shared_ptr<IndexDefinition>>>
      out;
  // Splits the definitions by kind, keeping their order and skipping other kinds. The results
  // point to the tree's own nodes, so edits through them change the statement.
  for (const auto& d : Definitions) {
    if (auto c = d.As<ColumnDefinition>()) {
      out.first.push_back(std::move(c));
    } else if (auto x = d.As<IndexDefinition>()) {
      out.second.push_back(std::move(x));
    }
  }
  return out;
}

void Insert::AppendChildren(std::vector<Entry>& out) const {
  out.push_back(Entry(Table));
  for (const auto& c : Columns) out.push_back(Entry(c));
  out.push_back(Entry(Values));
}

void Insert::ReplaceChild(int64_t i, const Entry& child) {
  // The values follow the columns, so their index moves: with two columns the table is 0, the
  // columns 1 and 2, the values 3, and 4 is refused.
  const auto n = static_cast<int64_t>(Columns.size());
  if (i < 0) FailIndexOutOfRange(i, n + 2);
  if (i == 0) {
    StoreInto(Table, child, kRequired, kKind, "Table");
  } else if (i <= n) {
    StoreInto(Columns[i - 1], child, kRequired, kKind, "Columns");
  } else if (i == n + 1) {
    StoreInto(Values, child, kRequired, kKind, "Values");
  } else {
    FailOutOfBounds();
  }
}

void Insert::TakeChildren(std::vector<NodePtr>& out) {
  TakeField(Table, out);
  for (auto& c : Columns) TakeField(c, out);
  TakeField(Values, out);
}

NodePtr Insert::CopyNode(CopyState& st) const {
  auto n = std::make_shared<Insert>();
  n->Table = CopyField(Table, st);
  n->Columns.reserve(Columns.size());
  for (const auto& c : Columns) n->Columns.push_back(CopyField(c, st));
  n->Values = CopyField(Values, st);
  return n;
}

void IndexDefinition::AppendChildren(std::vector<Entry>& out) const {
  // Key parts are held by value, so the caller gets a fresh copy of each. Setting a field of that
  // copy does not change the index; ReplaceChild does.
  for (const KeyPart& k : KeyParts) out.push_back(Entry(std::make_shared<KeyPart>(k)));
}

void IndexDefinition::ReplaceChild(int64_t i, const Entry& child) {
  const auto n = static_cast<int64_t>(KeyParts.size());
  if (i < 0) FailIndexOutOfRange(i, n);
  if (i >= n) FailOutOfBounds();
  auto k = child.As<KeyPart>();
  // Covers a child of another kind, as there is no KeyPart to copy from.
  if (k == nullptr) FailMisfit(kKind, "KeyParts", child);
  KeyParts[i] = *k;
}

void IndexDefinition::TakeChildren(std::vector<NodePtr>& out) {
  // The parts go away with the vector, so just the column pointers inside them need handing over.
  for (KeyPart& k : KeyParts) TakeField(k.Column, out);
}

NodePtr IndexDefinition::CopyNode(CopyState& st) const {
  auto n = std::make_shared<IndexDefinition>();
  n->Name = Name;
  n->Unique = Unique;
  n->FullText = FullText;
  n->KeyParts.reserve(KeyParts.size());
  for (const KeyPart& k : KeyParts) {
    // Copies the part's fields directly and not through CopyAt, so a key part adds no tree level
    // of its own. A new KeyPart field must be added here.
    n->KeyParts.emplace_back(CopyField(k.Column, st), k.Direction);
  }
  return n;
}

void LockTables::AppendChildren(std::vector<Entry>& out) const {
  // Locks are held by value like key parts, so these entries are copies too.
  for (const TableLock& l : LockList) out.push_back(Entry(std::make_shared<TableLock>(l)));
}

void LockTables::ReplaceChild(int64_t i, const Entry& child) {
  const auto n = static_cast<int64_t>(LockList.size());
  if (i < 0) FailIndexOutOfRange(i, n);
  if (i >= n) FailOutOfBounds();
  auto l = child.As<TableLock>();
  if (l == nullptr) FailMisfit(kKind, "LockList", child);
  // Copies the lock's value, so later changes to the child's own fields do not reach the
  // statement.
  LockList[i] = *l;
}

void LockTables::TakeChildren(std::vector<NodePtr>& out) {
  for (TableLock& l : LockList) TakeField(l.TableName, out);
}

NodePtr LockTables::CopyNode(CopyState& st) const {
  auto n = std::make_shared<LockTables>();
  n->LockList.reserve(LockList.size());
  for (const TableLock& l : LockList) {
    // The table name is deep-copied, while alias and lock type are passed along as plain values.
    n->LockList.emplace_back(CopyField(l.TableName, st), l.Alias, l.LockType);
  }
  return n;
}

// --- Small constructors -------------------------------------------------------------

LockType GetLockType(std::string_view text) {
  // Matches exact lower case, so "READ" throws.
  if (text == "read" || text == "write") return LockType(std::string(text));
  throw InternalFault("unknown LockType '" + std::string(text) + "'");
}

std::shared_ptr<Where> NewWhere(std::string type, Expr expr) {
  // Without a condition there is no Where node at all, so callers must expect null.
  if (!expr) return nullptr;
  return std::make_shared<Where>(std::move(type), std::move(expr));
}

}  // namespace dravo::parser
