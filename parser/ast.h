// The SQL syntax tree: every node and list type the grammar builds from one
// statement, the node families through which the rest of the system holds them,
// and the generic tree protocol (Children, ReplaceChild, Copy) that Walk drives.
//
// Ownership: nodes are held through std::shared_ptr. A rewrite may put one subtree
// in several places without copying it; Copy is the only way to get a tree that
// shares nothing. Trees are changed in place and carry no locks: a tree belongs to
// the task that runs its statement and is used by one thread at a time.
//
// Every field keeps the name it has in the grammar's vocabulary (Select::Where,
// FuncExpr::Exprs, ...). Because a field may share its name with a node type, the
// declarations below spell node types as parser::T.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/concurrency/statement_stack.h"
#include "internal/option/option.h"
#include "internal/status/status.h"
#include "internal/versionutil/versionutil.h"

namespace dravo::parser {

class TrackedBuffer;
class Node;
using NodePtr = std::shared_ptr<Node>;
#define DRAVO_AST_TYPE(Name, Holding, Shape, Families) class Name;
#include "parser/ast.def"

// ---------------------------------------------------------------------------
// Kinds and families.

// One enumerator per node type (kSelect, kStrVal, ...); kNone is the kind of a
// bare empty entry, which has no type.
enum class NodeKind : uint8_t {
  kNone = 0,
#define DRAVO_AST_TYPE(Name, Holding, Shape, Families) k##Name,
#include "parser/ast.def"
};

inline constexpr int kNumNodeTypes = 0
#define DRAVO_AST_TYPE(Name, Holding, Shape, Families) +1
#include "parser/ast.def"
    ;
static_assert(kNumNodeTypes == 89);

// The node families, as bits of a FamilySet.
enum class Family : uint32_t {
  kStatement = 1u << 0,
  kSelectStatement = 1u << 1,
  kIgnorableStatement = 1u << 2,
  kExpr = 1u << 3,
  kValue = 1u << 4,
  kTuple = 1u << 5,
  kSelectExpr = 1u << 6,
  kTableExpr = 1u << 7,
  kSimpleTableExpr = 1u << 8,
  kColumnOrIndexDefinition = 1u << 9,
  kTableOption = 1u << 10,
};
using FamilySet = uint32_t;

namespace ast_internal {
inline constexpr FamilySet kFamiliesByKind[] = {
    0,
#define DRAVO_AST_FAMILY(F) static_cast<FamilySet>(Family::k##F)
#define DRAVO_AST_TYPE(Name, Holding, Shape, Families) (Families),
#include "parser/ast.def"
#undef DRAVO_AST_FAMILY
};
}  // namespace ast_internal

// The families a node type belongs to (0 for kNone and for family-less types).
constexpr FamilySet FamiliesOf(NodeKind k) {
  return ast_internal::kFamiliesByKind[static_cast<size_t>(k)];
}
constexpr bool InFamily(NodeKind k, Family f) {
  return (FamiliesOf(k) & static_cast<FamilySet>(f)) != 0;
}

// The type's name ("Select", "StrVal"), or "" for kNone.
std::string_view NodeKindName(NodeKind k);
// The number of slots declared for a fixed-slot type; -1 for list types and for
// the four types whose slots follow their own lists.
int DeclaredSlotCount(NodeKind k);

// ---------------------------------------------------------------------------
// Printing interface.

// Anything that prints itself as SQL.
class SQLNode {
 public:
  virtual ~SQLNode() = default;
  // Appends this node's SQL text to `buf`.
  virtual void Format(TrackedBuffer& buf) const = 0;
};

// The SQL text of `node`. Never fails: on a tree nested deeper than kMaxTreeDepth
// the text stops at the limit; use CheckedString where that must be an error.
std::string String(const SQLNode& node);
// The SQL text of `node`, or the depth-limit error (TreeTooDeepError).
Result<std::string> CheckedString(const SQLNode& node);

// ---------------------------------------------------------------------------
// Depth limit.

// Every recursive pass over a tree (Walk, Copy, printing, and the passes of the
// later layers) enters each level through a TreeLevel and stops past
// kMaxTreeDepth (internal/concurrency/statement_stack.h) with TreeTooDeepError.
// Statements come from the network: a pass over a deep statement runs on a
// statement stack (RunOnStatementStack), which holds every level up to the limit.
using ::dravo::kMaxTreeDepth;

// The error of a pass that met a tree nested deeper than kMaxTreeDepth: MySQL
// error 1064 (SQLSTATE 42000).
Status TreeTooDeepError();
// The message of TreeTooDeepError, "statement is nested too deeply: more than
// 100000 levels"; the parser reports it with the position it stopped at.
const std::string& TreeTooDeepMessage();

// ---------------------------------------------------------------------------
// Entries and family handles.

template <Family F>
class FamilyRef;

// A child entry: a node, an empty entry of a type (an absent slot whose field
// holds one fixed node or list type; an absent list is one), or a bare empty
// entry (an absent slot of a family field; no type).
class Entry {
 public:
  // A bare empty entry.
  Entry() = default;
  Entry(std::nullptr_t) {}  // NOLINT: implicit, a bare empty entry
  // The node, or a bare empty entry when `node` is null.
  Entry(NodePtr node);  // NOLINT: implicit
  // The node, or an empty entry of T when `node` is null.
  template <typename T,
            typename = std::enable_if_t<std::is_base_of_v<Node, T> && !std::is_same_v<T, Node>>>
  Entry(std::shared_ptr<T> node)  // NOLINT: implicit
      : node_(std::move(node)), kind_(T::kKind) {}
  // The member node, or a bare empty entry.
  template <Family F>
  Entry(const FamilyRef<F>& ref);  // NOLINT: implicit

  // An empty entry of type `kind`.
  static Entry EmptyOf(NodeKind kind) {
    Entry e;
    e.kind_ = kind;
    return e;
  }

  bool empty() const { return node_ == nullptr; }
  bool IsBare() const { return node_ == nullptr && kind_ == NodeKind::kNone; }
  // The node's type, or the type of an empty entry of a type, or kNone.
  NodeKind kind() const { return kind_; }
  const NodePtr& node() const { return node_; }
  Node* get() const { return node_.get(); }
  Node* operator->() const { return node_.get(); }

  // True when the entry is of type T, empty or not.
  template <typename T>
  bool Is() const {
    return kind_ == T::kKind;
  }
  // The node as T, or null when the entry is empty or of another type.
  template <typename T>
  std::shared_ptr<T> As() const {
    if (node_ == nullptr || kind_ != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(node_);
  }
  // True when the entry's type is a member of `f` (false for a bare entry).
  bool InFamily(Family f) const { return parser::InFamily(kind_, f); }

  // Same node (by identity) and same kind.
  friend bool operator==(const Entry& a, const Entry& b) {
    return a.node_ == b.node_ && a.kind_ == b.kind_;
  }

 private:
  NodePtr node_;
  NodeKind kind_ = NodeKind::kNone;
};

// A field that holds any member of family F, or nothing. Built from a node of a
// member type (checked at compile time) or from any node through Checked.
template <Family F>
class FamilyRef {
 public:
  static constexpr Family kFamily = F;

  FamilyRef() = default;
  FamilyRef(std::nullptr_t) {}  // NOLINT: implicit, absent
  template <typename T,
            typename = std::enable_if_t<(T::kFamilies & static_cast<FamilySet>(F)) != 0>>
  FamilyRef(std::shared_ptr<T> node)  // NOLINT: implicit
      : node_(std::move(node)) {}

  // `node` as a member of F; a programming fault when it is not one.
  static FamilyRef Checked(NodePtr node);

  explicit operator bool() const { return node_ != nullptr; }
  Node* get() const { return node_.get(); }
  Node* operator->() const { return node_.get(); }
  Node& operator*() const { return *node_; }
  const NodePtr& node() const { return node_; }
  // The member's type, or kNone when absent.
  NodeKind kind() const;
  template <typename T>
  bool Is() const {
    return kind() == T::kKind;
  }
  template <typename T>
  std::shared_ptr<T> As() const {
    if (kind() != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(node_);
  }
  void reset() { node_.reset(); }
  // Gives up the member, leaving this absent.
  NodePtr release() { return std::move(node_); }

  friend bool operator==(const FamilyRef& a, const FamilyRef& b) { return a.node_ == b.node_; }
  friend bool operator==(const FamilyRef& a, std::nullptr_t) { return a.node_ == nullptr; }

 private:
  NodePtr node_;
};

using Statement = FamilyRef<Family::kStatement>;
using SelectStatement = FamilyRef<Family::kSelectStatement>;
using IgnorableStatement = FamilyRef<Family::kIgnorableStatement>;
using Expr = FamilyRef<Family::kExpr>;
using Value = FamilyRef<Family::kValue>;
using Tuple = FamilyRef<Family::kTuple>;
using SelectExpr = FamilyRef<Family::kSelectExpr>;
using TableExpr = FamilyRef<Family::kTableExpr>;
using SimpleTableExpr = FamilyRef<Family::kSimpleTableExpr>;
using ColumnOrIndexDefinition = FamilyRef<Family::kColumnOrIndexDefinition>;
using TableOption = FamilyRef<Family::kTableOption>;

// ---------------------------------------------------------------------------
// The node base.

namespace ast_internal {
struct CopyState;
}

// Every one of the 88 tree types. Children, ReplaceChild and Copy are the tree
// protocol; Walk (walk.h) drives passes over it.
class Node : public SQLNode {
 public:
  virtual NodeKind kind() const = 0;
  FamilySet families() const { return FamiliesOf(kind()); }
  bool InFamily(Family f) const { return parser::InFamily(kind(), f); }

  // The child entries in slot order, built on each call. Every slot is listed,
  // present or absent, so slot i always names the same field.
  std::vector<Entry> Children() const {
    std::vector<Entry> out;
    AppendChildren(out);
    return out;
  }
  // Appends the entries Children returns to `out`, so that a pass can reuse
  // one buffer for many nodes.
  virtual void AppendChildren(std::vector<Entry>& out) const;
  // Puts `child` into slot i. An index naming no slot, or an entry that does not
  // fit the slot (another type, a non-member, or an empty entry for a required
  // slot) is a programming fault (InternalFault) and leaves the node unchanged.
  virtual void ReplaceChild(int64_t i, const Entry& child);
  // A deep copy sharing no node and no list with this tree (texts are values);
  // the copy has this node's type. Fails only with TreeTooDeepError.
  Result<NodePtr> Copy() const;

  // Deep copy at the current depth of `st`; for the implementations of the tree
  // protocol. Returns null once `st` holds an error.
  NodePtr CopyAt(ast_internal::CopyState& st) const;

  // Moves every child this node owns into `out`. Node destructors use it to
  // release a tree level by level instead of recursing once per level, so no
  // depth of tree can exhaust the stack when it is dropped.
  virtual void TakeChildren(std::vector<NodePtr>& out);

 protected:
  Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;

  // A new node of the same type with every field copied as it stands.
  virtual NodePtr Clone() const = 0;
  // The deep copy of this node (Clone, then each slot replaced by its copy).
  virtual NodePtr CopyNode(ast_internal::CopyState& st) const;
};

// Copy of a typed node, keeping its type; null stays null.
template <typename T>
Result<std::shared_ptr<T>> Copy(const std::shared_ptr<T>& node) {
  if (node == nullptr) return std::shared_ptr<T>();
  DRAVO_ASSIGN_OR_RETURN(NodePtr copy, node->Copy());
  return std::static_pointer_cast<T>(copy);
}
// Copy of a family member, keeping its type; absent stays absent.
template <Family F>
Result<FamilyRef<F>> Copy(const FamilyRef<F>& ref) {
  if (!ref) return FamilyRef<F>();
  DRAVO_ASSIGN_OR_RETURN(NodePtr copy, ref->Copy());
  return FamilyRef<F>::Checked(std::move(copy));
}
// Copy of an entry; an empty entry is returned as it is.
Result<Entry> Copy(const Entry& entry);

// Per-type declarations every node class carries.
#define DRAVO_AST_NODE(Name)                                                                  \
 public:                                                                                      \
  static constexpr ::dravo::parser::NodeKind kKind = ::dravo::parser::NodeKind::k##Name;      \
  static constexpr ::dravo::parser::FamilySet kFamilies = ::dravo::parser::FamiliesOf(kKind); \
  ::dravo::parser::NodeKind kind() const override { return kKind; }                           \
  void Format(::dravo::parser::TrackedBuffer& buf) const override;                            \
  ~Name() override;                                                                           \
                                                                                              \
 protected:                                                                                   \
  ::dravo::parser::NodePtr Clone() const override;                                            \
                                                                                              \
 public:

// ---------------------------------------------------------------------------
// List types: one slot per element. A list held in a parent's field is shared
// storage: replacing an element through the list changes the parent's list. A
// list field that is null is an absent list, which is not an empty list.

template <typename Derived, typename Elem, bool kElementsRequired = false>
class NodeList : public Node {
 public:
  using element_type = Elem;

  NodeList() = default;
  NodeList(std::initializer_list<Elem> items) : Items(items) {}
  explicit NodeList(std::vector<Elem> items) : Items(std::move(items)) {}

  std::vector<Elem> Items;

  size_t size() const { return Items.size(); }
  bool empty() const { return Items.empty(); }
  Elem& operator[](size_t i) { return Items[i]; }
  const Elem& operator[](size_t i) const { return Items[i]; }
  auto begin() { return Items.begin(); }
  auto end() { return Items.end(); }
  auto begin() const { return Items.begin(); }
  auto end() const { return Items.end(); }
  void push_back(Elem e) { Items.push_back(std::move(e)); }

  void AppendChildren(std::vector<Entry>& out) const override;
  // The entry must fit the element type (tested first); then an index outside
  // the list is a fault. An empty entry leaves an absent element in place
  // (a fault for lists whose elements are required).
  void ReplaceChild(int64_t i, const Entry& child) override;
  void TakeChildren(std::vector<NodePtr>& out) override;

 protected:
  NodePtr CopyNode(ast_internal::CopyState& st) const override;
};

// ---------------------------------------------------------------------------
// Values printed by their owners or printing only themselves.

// A column's type in CREATE TABLE: the lower-case type keyword and its width.
class ColumnType final : public SQLNode {
 public:
  ColumnType() = default;
  ColumnType(std::string base_type, option::Int width)
      : BaseType(std::move(base_type)), Width(width) {}
  void Format(TrackedBuffer& buf) const override;

  std::string BaseType;
  option::Int Width;
};

// The lock type of LOCK TABLES: "read" or "write".
class LockType final : public SQLNode {
 public:
  LockType() = default;
  explicit LockType(std::string text) : Text(std::move(text)) {}
  void Format(TrackedBuffer& buf) const override;

  std::string Text;
};

// "read" or "write" for those texts; any other text is a programming fault
// ("unknown LockType '%s'").
LockType GetLockType(std::string_view text);

// The kind of FLUSH: "logs" or "sample".
using FlushKind = std::string;

// ---------------------------------------------------------------------------
// Statements.

class Select final : public Node {
  DRAVO_AST_NODE(Select)
  Select() = default;
  Select(std::shared_ptr<parser::With> with, std::shared_ptr<parser::Comments> comments,
         std::shared_ptr<parser::QueryGlobals> query_globals,
         std::shared_ptr<parser::SelectExprs> select_exprs,
         std::shared_ptr<parser::TableExprs> from, std::shared_ptr<parser::Where> where,
         std::shared_ptr<parser::GroupBy> group_by, std::shared_ptr<parser::Where> having,
         std::shared_ptr<parser::OrderBy> order_by, std::shared_ptr<parser::Limit> limit,
         std::string lock)
      : With(std::move(with)),
        Comments(std::move(comments)),
        QueryGlobals(std::move(query_globals)),
        SelectExprs(std::move(select_exprs)),
        From(std::move(from)),
        Where(std::move(where)),
        GroupBy(std::move(group_by)),
        Having(std::move(having)),
        OrderBy(std::move(order_by)),
        Limit(std::move(limit)),
        Lock(std::move(lock)) {}

  std::shared_ptr<parser::With> With;
  std::shared_ptr<parser::Comments> Comments;
  std::shared_ptr<parser::QueryGlobals> QueryGlobals;
  std::shared_ptr<parser::SelectExprs> SelectExprs;
  // Null when the query has no FROM clause; present and empty differs.
  std::shared_ptr<parser::TableExprs> From;
  std::shared_ptr<parser::Where> Where;  // Type "where"
  std::shared_ptr<parser::GroupBy> GroupBy;
  std::shared_ptr<parser::Where> Having;  // Type "having"
  std::shared_ptr<parser::OrderBy> OrderBy;
  std::shared_ptr<parser::Limit> Limit;
  // "", " for update" or " lock in share mode" (leading blank included).
  std::string Lock;
};

class Union final : public Node {
  DRAVO_AST_NODE(Union)
  Union() = default;
  Union(std::shared_ptr<parser::With> with, std::string type, parser::SelectStatement left,
        parser::SelectStatement right)
      : With(std::move(with)),
        Type(std::move(type)),
        Left(std::move(left)),
        Right(std::move(right)) {}

  std::shared_ptr<parser::With> With;
  // "union", "union all", "except", "intersect" or "minus".
  std::string Type;
  parser::SelectStatement Left;
  parser::SelectStatement Right;
  // The ORDER BY and LIMIT written after the last operand: they order and limit the
  // whole result, as MySQL reads them, not the last operand alone.
  std::shared_ptr<parser::OrderBy> OrderBy;
  std::shared_ptr<parser::Limit> Limit;
};

class Set final : public Node {
  DRAVO_AST_NODE(Set)
  Set() = default;
  Set(std::string scope, std::shared_ptr<parser::Comments> comments,
      std::shared_ptr<parser::UpdateExprs> exprs)
      : Scope(std::move(scope)), Comments(std::move(comments)), Exprs(std::move(exprs)) {}

  std::string Scope;  // "", "global" or "session"
  std::shared_ptr<parser::Comments> Comments;
  std::shared_ptr<parser::UpdateExprs> Exprs;
};

class Use final : public Node {
  DRAVO_AST_NODE(Use)
  Use() = default;
  explicit Use(std::string db_name) : DBName(std::move(db_name)) {}

  std::string DBName;
};

class Show final : public Node {
  DRAVO_AST_NODE(Show)
  Show() = default;
  Show(std::string section, std::string key, parser::Expr from,
       std::shared_ptr<parser::ShowPredicate> predicate, std::string modifier)
      : Section(std::move(section)),
        Key(std::move(key)),
        From(std::move(from)),
        Predicate(std::move(predicate)),
        Modifier(std::move(modifier)) {}

  std::string Section;
  std::string Key;
  parser::Expr From;
  std::shared_ptr<parser::ShowPredicate> Predicate;
  std::string Modifier;
};

// The LIKE or WHERE part of SHOW; at most one is set. Printed by Show.
class ShowPredicate final : public Node {
  DRAVO_AST_NODE(ShowPredicate)
  ShowPredicate() = default;
  ShowPredicate(option::String like, parser::Expr where)
      : Like(std::move(like)), Where(std::move(where)) {}

  option::String Like;
  parser::Expr Where;
};

class Explain final : public Node {
  DRAVO_AST_NODE(Explain)
  Explain() = default;
  Explain(std::string section, std::shared_ptr<parser::TableName> table,
          std::shared_ptr<parser::ColName> column, std::string explain_type,
          option::String connection, parser::Statement statement)
      : Section(std::move(section)),
        Table(std::move(table)),
        Column(std::move(column)),
        ExplainType(std::move(explain_type)),
        Connection(std::move(connection)),
        Statement(std::move(statement)) {}

  std::string Section;  // "table" or "plan"
  std::shared_ptr<parser::TableName> Table;
  std::shared_ptr<parser::ColName> Column;
  std::string ExplainType;  // "", "extended", "partitions", "traditional", "json"
  option::String Connection;
  parser::Statement Statement;
};

class Kill final : public Node {
  DRAVO_AST_NODE(Kill)
  Kill() = default;
  Kill(std::string scope, parser::Expr id) : Scope(std::move(scope)), ID(std::move(id)) {}

  std::string Scope;  // "connection" or "query"
  parser::Expr ID;
};

class Flush final : public Node {
  DRAVO_AST_NODE(Flush)
  Flush() = default;
  explicit Flush(parser::FlushKind kind) : Kind(std::move(kind)) {}

  parser::FlushKind Kind;
};

class CreateDatabase final : public Node {
  DRAVO_AST_NODE(CreateDatabase)
  CreateDatabase() = default;
  CreateDatabase(std::string name, bool if_not_exists)
      : Name(std::move(name)), IfNotExists(if_not_exists) {}

  std::string Name;
  bool IfNotExists = false;
};

class DropDatabase final : public Node {
  DRAVO_AST_NODE(DropDatabase)
  DropDatabase() = default;
  DropDatabase(std::string name, bool if_exists) : Name(std::move(name)), IfExists(if_exists) {}

  std::string Name;
  bool IfExists = false;
};

// Slot 0 is Name, then one slot per definition, then one per table option; every
// slot is required.
class CreateTable final : public Node {
  DRAVO_AST_NODE(CreateTable)
  CreateTable() = default;
  CreateTable(std::shared_ptr<parser::TableName> name, bool if_not_exists,
              std::vector<parser::ColumnOrIndexDefinition> definitions,
              std::vector<parser::TableOption> table_options)
      : Name(std::move(name)),
        IfNotExists(if_not_exists),
        Definitions(std::move(definitions)),
        TableOptions(std::move(table_options)) {}

  void AppendChildren(std::vector<Entry>& out) const override;
  void ReplaceChild(int64_t i, const Entry& child) override;
  void TakeChildren(std::vector<NodePtr>& out) override;

  // The column definitions and the index definitions, each in statement order.
  std::pair<std::vector<std::shared_ptr<parser::ColumnDefinition>>,
            std::vector<std::shared_ptr<parser::IndexDefinition>>>
  GetColumnAndIndexDefintions() const;

  std::shared_ptr<parser::TableName> Name;
  bool IfNotExists = false;
  std::vector<parser::ColumnOrIndexDefinition> Definitions;
  std::vector<parser::TableOption> TableOptions;

 protected:
  NodePtr CopyNode(ast_internal::CopyState& st) const override;
};

class DropTable final : public Node {
  DRAVO_AST_NODE(DropTable)
  DropTable() = default;
  DropTable(std::shared_ptr<parser::TableName> name, bool if_exists, option::String opt)
      : Name(std::move(name)), IfExists(if_exists), Opt(std::move(opt)) {}

  std::shared_ptr<parser::TableName> Name;
  bool IfExists = false;
  option::String Opt;  // "restrict" or "cascade"
};

class AlterTable final : public Node {
  DRAVO_AST_NODE(AlterTable)
  AlterTable() = default;
  AlterTable(std::shared_ptr<parser::TableName> table, std::shared_ptr<parser::AlterSpecs> specs)
      : Table(std::move(table)), Specs(std::move(specs)) {}

  std::shared_ptr<parser::TableName> Table;
  std::shared_ptr<parser::AlterSpecs> Specs;
};

class AlterSpec final : public Node {
  DRAVO_AST_NODE(AlterSpec)
  AlterSpec() = default;
  AlterSpec(std::string type, std::shared_ptr<parser::ColName> column,
            std::shared_ptr<parser::ColName> new_column,
            std::shared_ptr<parser::TableName> new_table, std::string new_column_type)
      : Type(std::move(type)),
        Column(std::move(column)),
        NewColumn(std::move(new_column)),
        NewTable(std::move(new_table)),
        NewColumnType(std::move(new_column_type)) {}

  // "drop_column", "rename_column", "modify_column" or "rename_table".
  std::string Type;
  std::shared_ptr<parser::ColName> Column;
  std::shared_ptr<parser::ColName> NewColumn;
  std::shared_ptr<parser::TableName> NewTable;
  std::string NewColumnType;
};

class RenameTable final : public Node {
  DRAVO_AST_NODE(RenameTable)
  RenameTable() = default;
  explicit RenameTable(std::shared_ptr<parser::RenameSpecs> renames)
      : Renames(std::move(renames)) {}

  std::shared_ptr<parser::RenameSpecs> Renames;
};

class RenameSpec final : public Node {
  DRAVO_AST_NODE(RenameSpec)
  RenameSpec() = default;
  RenameSpec(std::shared_ptr<parser::TableName> table, std::shared_ptr<parser::TableName> new_table)
      : Table(std::move(table)), NewTable(std::move(new_table)) {}

  std::shared_ptr<parser::TableName> Table;
  std::shared_ptr<parser::TableName> NewTable;
};

// Slot 0 is Table, then one slot per column, then Values; every slot is required.
class Insert final : public Node {
  DRAVO_AST_NODE(Insert)
  Insert() = default;
  Insert(std::shared_ptr<parser::TableName> table,
         std::vector<std::shared_ptr<parser::ColName>> columns,
         std::shared_ptr<parser::ValueListList> values)
      : Table(std::move(table)), Columns(std::move(columns)), Values(std::move(values)) {}

  void AppendChildren(std::vector<Entry>& out) const override;
  void ReplaceChild(int64_t i, const Entry& child) override;
  void TakeChildren(std::vector<NodePtr>& out) override;

  std::shared_ptr<parser::TableName> Table;
  std::vector<std::shared_ptr<parser::ColName>> Columns;  // possibly empty
  std::shared_ptr<parser::ValueListList> Values;

 protected:
  NodePtr CopyNode(ast_internal::CopyState& st) const override;
};

// A statement accepted without effect.
class IgnoredStatement final : public Node {
  DRAVO_AST_NODE(IgnoredStatement)
  IgnoredStatement() = default;
  explicit IgnoredStatement(parser::IgnorableStatement statement)
      : Statement(std::move(statement)) {}

  parser::IgnorableStatement Statement;
};

// A statement text that begins with "/*!": the five version characters and the
// text after them without the closing "*/".
class ConditionallyExecutableComment final : public Node {
  DRAVO_AST_NODE(ConditionallyExecutableComment)
  ConditionallyExecutableComment() = default;
  ConditionallyExecutableComment(versionutil::MySQLFixedWidthVersionCode version_code,
                                 std::string sql)
      : VersionCode(std::move(version_code)), SQL(std::move(sql)) {}

  versionutil::MySQLFixedWidthVersionCode VersionCode;
  std::string SQL;
};

// One table of LOCK TABLES (held by value in LockTables::LockList).
class TableLock final : public Node {
  DRAVO_AST_NODE(TableLock)
  TableLock() = default;
  TableLock(std::shared_ptr<parser::TableName> table_name, option::String alias,
            parser::LockType lock_type)
      : TableName(std::move(table_name)), Alias(std::move(alias)), LockType(std::move(lock_type)) {}

  std::shared_ptr<parser::TableName> TableName;
  option::String Alias;
  parser::LockType LockType;
};

// One slot per lock, each given as a copy of its TableLock; ReplaceChild stores
// the TableLock it is given back into the list.
class LockTables final : public Node {
  DRAVO_AST_NODE(LockTables)
  LockTables() = default;
  explicit LockTables(std::vector<parser::TableLock> lock_list) : LockList(std::move(lock_list)) {}

  void AppendChildren(std::vector<Entry>& out) const override;
  void ReplaceChild(int64_t i, const Entry& child) override;
  void TakeChildren(std::vector<NodePtr>& out) override;

  std::vector<parser::TableLock> LockList;

 protected:
  NodePtr CopyNode(ast_internal::CopyState& st) const override;
};

class UnlockTables final : public Node {
  DRAVO_AST_NODE(UnlockTables)
};

class EnableKeys final : public Node {
  DRAVO_AST_NODE(EnableKeys)
};

class DisableKeys final : public Node {
  DRAVO_AST_NODE(DisableKeys)
};

// The full text "/*!" + version code + SQL + "*/" of a conditional comment whose
// version is above the server's.
class UnexecutableComment final : public Node {
  DRAVO_AST_NODE(UnexecutableComment)
  UnexecutableComment() = default;
  explicit UnexecutableComment(std::string text) : Text(std::move(text)) {}

  std::string Text;
};

// BEGIN, START TRANSACTION, COMMIT or ROLLBACK, in lower case. The server writes
// nothing, so there is no transaction to begin or end: connection pools and DB-API
// drivers send these on every checkout, commit and return, and get OK.
class TransactionStatement final : public Node {
  DRAVO_AST_NODE(TransactionStatement)
  TransactionStatement() = default;
  explicit TransactionStatement(std::string text) : Text(std::move(text)) {}

  std::string Text;
};

// ---------------------------------------------------------------------------
// Query parts.

class With final : public Node {
  DRAVO_AST_NODE(With)
  With() = default;
  With(std::shared_ptr<parser::CTEs> ctes, bool recursive)
      : CTEs(std::move(ctes)), Recursive(recursive) {}

  std::shared_ptr<parser::CTEs> CTEs;
  bool Recursive = false;
};

class CTE final : public Node {
  DRAVO_AST_NODE(CTE)
  CTE() = default;
  CTE(std::shared_ptr<parser::TableName> table_name,
      std::shared_ptr<parser::ColumnExprs> column_exprs, parser::SelectStatement query)
      : TableName(std::move(table_name)),
        ColumnExprs(std::move(column_exprs)),
        Query(std::move(query)) {}

  std::shared_ptr<parser::TableName> TableName;
  std::shared_ptr<parser::ColumnExprs> ColumnExprs;  // null without a column list
  parser::SelectStatement Query;
};

// DISTINCT and STRAIGHT_JOIN of a SELECT; printed by Select.
class QueryGlobals final : public Node {
  DRAVO_AST_NODE(QueryGlobals)
  QueryGlobals() = default;
  QueryGlobals(bool distinct, bool straight_join)
      : Distinct(distinct), StraightJoin(straight_join) {}

  bool Distinct = false;
  bool StraightJoin = false;
};

// The comments written right after SELECT or SET, each with its delimiters.
class Comments final : public Node {
  DRAVO_AST_NODE(Comments)
  Comments() = default;
  Comments(std::initializer_list<std::string> items) : Items(items) {}
  explicit Comments(std::vector<std::string> items) : Items(std::move(items)) {}

  size_t size() const { return Items.size(); }
  bool empty() const { return Items.empty(); }
  void push_back(std::string s) { Items.push_back(std::move(s)); }

  std::vector<std::string> Items;
};

class StarExpr final : public Node {
  DRAVO_AST_NODE(StarExpr)
  StarExpr() = default;
  StarExpr(option::String database_name, option::String table_name)
      : DatabaseName(std::move(database_name)), TableName(std::move(table_name)) {}

  option::String DatabaseName;
  option::String TableName;
};

class NonStarExpr final : public Node {
  DRAVO_AST_NODE(NonStarExpr)
  NonStarExpr() = default;
  NonStarExpr(parser::Expr expr, option::String as) : Expr(std::move(expr)), As(std::move(as)) {}

  parser::Expr Expr;
  option::String As;
};

class AliasedTableExpr final : public Node {
  DRAVO_AST_NODE(AliasedTableExpr)
  AliasedTableExpr() = default;
  AliasedTableExpr(parser::SimpleTableExpr expr, option::String as,
                   std::shared_ptr<parser::IndexHints> hints)
      : Expr(std::move(expr)), As(std::move(as)), Hints(std::move(hints)) {}

  parser::SimpleTableExpr Expr;
  option::String As;
  std::shared_ptr<parser::IndexHints> Hints;
};

class JoinTableExpr final : public Node {
  DRAVO_AST_NODE(JoinTableExpr)
  JoinTableExpr() = default;
  JoinTableExpr(parser::TableExpr left_expr, std::string join, parser::TableExpr right_expr,
                parser::Expr on, std::shared_ptr<parser::ColumnExprs> using_)
      : LeftExpr(std::move(left_expr)),
        Join(std::move(join)),
        RightExpr(std::move(right_expr)),
        On(std::move(on)),
        Using(std::move(using_)) {}

  parser::TableExpr LeftExpr;
  // "join", "straight_join", "left join", "right join", "cross join",
  // "natural join", "natural left join" or "natural right join".
  std::string Join;
  parser::TableExpr RightExpr;
  parser::Expr On;
  std::shared_ptr<parser::ColumnExprs> Using;  // null when USING was not written
};

class ParenTableExpr final : public Node {
  DRAVO_AST_NODE(ParenTableExpr)
  ParenTableExpr() = default;
  explicit ParenTableExpr(parser::TableExpr expr) : Expr(std::move(expr)) {}

  parser::TableExpr Expr;
};

class IndexHints final : public Node {
  DRAVO_AST_NODE(IndexHints)
  IndexHints() = default;
  IndexHints(std::string type, std::vector<std::string> indexes)
      : Type(std::move(type)), Indexes(std::move(indexes)) {}

  std::string Type;  // "use", "ignore" or "force"
  std::vector<std::string> Indexes;
};

class TableName final : public Node {
  DRAVO_AST_NODE(TableName)
  TableName() = default;
  TableName(option::String qualifier, std::string name)
      : Qualifier(std::move(qualifier)), Name(std::move(name)) {}

  option::String Qualifier;  // the database
  std::string Name;
};

class Subquery final : public Node {
  DRAVO_AST_NODE(Subquery)
  Subquery() = default;
  Subquery(parser::SelectStatement select, bool is_derived)
      : Select(std::move(select)), IsDerived(is_derived) {}

  parser::SelectStatement Select;
  bool IsDerived = false;
};

// A WHERE or HAVING clause; present only when its clause was written.
class Where final : public Node {
  DRAVO_AST_NODE(Where)
  Where() = default;
  Where(std::string type, parser::Expr expr) : Type(std::move(type)), Expr(std::move(expr)) {}

  std::string Type;  // "where" or "having"
  parser::Expr Expr;
};

// A Where of `type` over `expr`, or null when `expr` is absent.
std::shared_ptr<Where> NewWhere(std::string type, Expr expr);

class Order final : public Node {
  DRAVO_AST_NODE(Order)
  Order() = default;
  Order(parser::Expr expr, std::string direction)
      : Expr(std::move(expr)), Direction(std::move(direction)) {}

  parser::Expr Expr;
  std::string Direction;  // "asc" or "desc"
};

class Limit final : public Node {
  DRAVO_AST_NODE(Limit)
  Limit() = default;
  Limit(parser::Expr offset, parser::Expr rowcount)
      : Offset(std::move(offset)), Rowcount(std::move(rowcount)) {}

  parser::Expr Offset;
  parser::Expr Rowcount;
};

// ---------------------------------------------------------------------------
// Expressions.

class AndExpr final : public Node {
  DRAVO_AST_NODE(AndExpr)
  AndExpr() = default;
  AndExpr(parser::Expr left, parser::Expr right) : Left(std::move(left)), Right(std::move(right)) {}

  parser::Expr Left;
  parser::Expr Right;
};

class OrExpr final : public Node {
  DRAVO_AST_NODE(OrExpr)
  OrExpr() = default;
  OrExpr(parser::Expr left, parser::Expr right) : Left(std::move(left)), Right(std::move(right)) {}

  parser::Expr Left;
  parser::Expr Right;
};

class XorExpr final : public Node {
  DRAVO_AST_NODE(XorExpr)
  XorExpr() = default;
  XorExpr(parser::Expr left, parser::Expr right) : Left(std::move(left)), Right(std::move(right)) {}

  parser::Expr Left;
  parser::Expr Right;
};

class NotExpr final : public Node {
  DRAVO_AST_NODE(NotExpr)
  NotExpr() = default;
  explicit NotExpr(parser::Expr expr) : Expr(std::move(expr)) {}

  parser::Expr Expr;
};

class ComparisonExpr final : public Node {
  DRAVO_AST_NODE(ComparisonExpr)
  ComparisonExpr() = default;
  ComparisonExpr(std::string op, parser::Expr left, parser::Expr right,
                 std::string subquery_operator)
      : Operator(std::move(op)),
        Left(std::move(left)),
        Right(std::move(right)),
        SubqueryOperator(std::move(subquery_operator)) {}

  // "=", "<", ">", "<=", ">=", "!=", "<=>", "in", "not in", "is", "is not".
  std::string Operator;
  parser::Expr Left;
  parser::Expr Right;
  // "" for a plain comparison; "any", "all", "some", or for IN and NOT IN with a
  // subquery the same text as Operator.
  std::string SubqueryOperator;
  // For an equality an IN list of several elements was made into: the list's other
  // elements that are no literals (a ValTuple, perhaps empty), whose collations the
  // comparison's texts aggregate with as MySQL aggregates all the IN's operands'.
  // Absent otherwise; never printed.
  parser::Expr Peers;
};

class LikeExpr final : public Node {
  DRAVO_AST_NODE(LikeExpr)
  LikeExpr() = default;
  LikeExpr(std::string op, parser::Expr left, parser::Expr right, parser::Expr escape)
      : Operator(std::move(op)),
        Left(std::move(left)),
        Right(std::move(right)),
        Escape(std::move(escape)) {}

  std::string Operator;  // "like", "not like", "like binary", "not like binary"
  parser::Expr Left;
  parser::Expr Right;
  parser::Expr Escape;
};

// REGEXP.
class RegexExpr final : public Node {
  DRAVO_AST_NODE(RegexExpr)
  RegexExpr() = default;
  RegexExpr(parser::Expr operand, parser::Expr pattern)
      : Operand(std::move(operand)), Pattern(std::move(pattern)) {}

  parser::Expr Operand;
  parser::Expr Pattern;
};

// RLIKE.
class RLikeExpr final : public Node {
  DRAVO_AST_NODE(RLikeExpr)
  RLikeExpr() = default;
  RLikeExpr(parser::Expr operand, parser::Expr pattern)
      : Operand(std::move(operand)), Pattern(std::move(pattern)) {}

  parser::Expr Operand;
  parser::Expr Pattern;
};

class RangeCond final : public Node {
  DRAVO_AST_NODE(RangeCond)
  RangeCond() = default;
  RangeCond(std::string op, parser::Expr left, parser::Expr from, parser::Expr to)
      : Operator(std::move(op)), Left(std::move(left)), From(std::move(from)), To(std::move(to)) {}

  std::string Operator;  // "between" or "not between"
  parser::Expr Left;
  parser::Expr From;
  parser::Expr To;
};

class ExistsExpr final : public Node {
  DRAVO_AST_NODE(ExistsExpr)
  ExistsExpr() = default;
  explicit ExistsExpr(std::shared_ptr<parser::Subquery> subquery) : Subquery(std::move(subquery)) {}

  std::shared_ptr<parser::Subquery> Subquery;
};

class BinaryExpr final : public Node {
  DRAVO_AST_NODE(BinaryExpr)
  BinaryExpr() = default;
  BinaryExpr(std::string op, parser::Expr left, parser::Expr right)
      : Operator(std::move(op)), Left(std::move(left)), Right(std::move(right)) {}

  std::string Operator;  // "&", "|", "^", "+", "-", "*", "/", "div", "%"
  parser::Expr Left;
  parser::Expr Right;
};

class UnaryExpr final : public Node {
  DRAVO_AST_NODE(UnaryExpr)
  UnaryExpr() = default;
  UnaryExpr(char op, parser::Expr expr) : Operator(op), Expr(std::move(expr)) {}

  char Operator = 0;  // '+', '-' or '~'
  parser::Expr Expr;
};

// A function call: its arguments, and for group_concat its ORDER BY, which walks
// visit after the arguments (the rewrites reach its expressions as any other).
class FuncExpr final : public Node {
  DRAVO_AST_NODE(FuncExpr)
  FuncExpr() = default;
  FuncExpr(std::string name, bool distinct, std::shared_ptr<parser::SelectExprs> exprs,
           std::shared_ptr<parser::OrderBy> order_by, option::String separator)
      : Name(std::move(name)),
        Distinct(distinct),
        Exprs(std::move(exprs)),
        OrderBy(std::move(order_by)),
        Separator(std::move(separator)) {}

  std::string Name;  // lower case
  bool Distinct = false;
  std::shared_ptr<parser::SelectExprs> Exprs;
  std::shared_ptr<parser::OrderBy> OrderBy;
  option::String Separator;
};

class CaseExpr final : public Node {
  DRAVO_AST_NODE(CaseExpr)
  CaseExpr() = default;
  CaseExpr(parser::Expr expr, std::shared_ptr<parser::Whens> whens, parser::Expr else_)
      : Expr(std::move(expr)), Whens(std::move(whens)), Else(std::move(else_)) {}

  parser::Expr Expr;  // the operand of a simple CASE
  std::shared_ptr<parser::Whens> Whens;
  parser::Expr Else;
};

class When final : public Node {
  DRAVO_AST_NODE(When)
  When() = default;
  When(parser::Expr cond, parser::Expr val) : Cond(std::move(cond)), Val(std::move(val)) {}

  parser::Expr Cond;
  parser::Expr Val;  // required
};

// A column reference; also system ("@@") and user ("@") variables.
class ColName final : public Node {
  DRAVO_AST_NODE(ColName)
  ColName() = default;
  explicit ColName(std::string name) : Name(std::move(name)) {}
  ColName(option::String database, option::String qualifier, std::string name)
      : Database(std::move(database)), Qualifier(std::move(qualifier)), Name(std::move(name)) {}

  option::String Database;
  option::String Qualifier;
  std::string Name;
};

// A keyword standing as an argument (interval units, cast types), lower case.
class KeywordVal final : public Node {
  DRAVO_AST_NODE(KeywordVal)
  KeywordVal() = default;
  explicit KeywordVal(std::string text) : Text(std::move(text)) {}

  std::string Text;
};

// ---------------------------------------------------------------------------
// Literal values.

// A string literal's text, escapes resolved, without quotes.
class StrVal final : public Node {
  DRAVO_AST_NODE(StrVal)
  StrVal() = default;
  explicit StrVal(std::string text) : Text(std::move(text)) {}

  std::string Text;
};

// A number literal as written (a folded minus sign included). A hexadecimal or bit
// literal is written 0x41 or 0b101 however it was given (X'41', B'101').
class NumVal final : public Node {
  DRAVO_AST_NODE(NumVal)
  NumVal() = default;
  explicit NumVal(std::string text) : Text(std::move(text)) {}

  std::string Text;
};

// True iff a NumVal's text is a hexadecimal or bit literal's (0x..., 0b...): MySQL's
// binary string, not a number.
inline bool IsBitsLiteral(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X' || text[1] == 'b');
}

// A bind variable, its text including the leading ':' (":v1" for the first "?").
class ValArg final : public Node {
  DRAVO_AST_NODE(ValArg)
  ValArg() = default;
  explicit ValArg(std::string text) : Text(std::move(text)) {}

  std::string Text;
};

class DateVal final : public Node {
  DRAVO_AST_NODE(DateVal)
  DateVal() = default;
  DateVal(std::string name, std::string val) : Name(std::move(name)), Val(std::move(val)) {}

  std::string Name;  // "date", "time" or "timestamp"
  std::string Val;
};

class NullVal final : public Node {
  DRAVO_AST_NODE(NullVal)
};

class TrueVal final : public Node {
  DRAVO_AST_NODE(TrueVal)
};

class FalseVal final : public Node {
  DRAVO_AST_NODE(FalseVal)
};

class UnknownVal final : public Node {
  DRAVO_AST_NODE(UnknownVal)
};

// DEFAULT in an INSERT row.
class Default final : public Node {
  DRAVO_AST_NODE(Default)
};

// ---------------------------------------------------------------------------
// Table definitions and assignments.

class ColumnDefinition final : public Node {
  DRAVO_AST_NODE(ColumnDefinition)
  ColumnDefinition() = default;
  ColumnDefinition(std::shared_ptr<parser::ColName> name, parser::ColumnType type, bool null,
                   bool unique, option::String comment)
      : Name(std::move(name)),
        Type(std::move(type)),
        Null(null),
        Unique(unique),
        Comment(std::move(comment)) {}

  std::shared_ptr<parser::ColName> Name;  // required
  parser::ColumnType Type;
  bool Null = false;  // true when the column may be NULL
  bool Unique = false;
  option::String Comment;
};

// One column of an index (held by value in IndexDefinition::KeyParts).
class KeyPart final : public Node {
  DRAVO_AST_NODE(KeyPart)
  KeyPart() = default;
  KeyPart(std::shared_ptr<parser::ColName> column, int64_t direction)
      : Column(std::move(column)), Direction(direction) {}

  std::shared_ptr<parser::ColName> Column;  // required
  int64_t Direction = 1;                    // 1 ascending, -1 descending
};

// One slot per key part, each given as a copy of its KeyPart; ReplaceChild
// stores the KeyPart it is given back into the list.
class IndexDefinition final : public Node {
  DRAVO_AST_NODE(IndexDefinition)
  IndexDefinition() = default;
  IndexDefinition(option::String name, bool unique, bool full_text,
                  std::vector<parser::KeyPart> key_parts)
      : Name(std::move(name)),
        Unique(unique),
        FullText(full_text),
        KeyParts(std::move(key_parts)) {}

  void AppendChildren(std::vector<Entry>& out) const override;
  void ReplaceChild(int64_t i, const Entry& child) override;
  void TakeChildren(std::vector<NodePtr>& out) override;

  option::String Name;
  bool Unique = false;
  bool FullText = false;
  std::vector<parser::KeyPart> KeyParts;

 protected:
  NodePtr CopyNode(ast_internal::CopyState& st) const override;
};

// The COMMENT table option; printed by CreateTable.
class TableComment final : public Node {
  DRAVO_AST_NODE(TableComment)
  TableComment() = default;
  explicit TableComment(std::string text) : Text(std::move(text)) {}

  std::string Text;
};

// Any other table option, accepted and ignored.
class IgnoredTableOption final : public Node {
  DRAVO_AST_NODE(IgnoredTableOption)
};

class UpdateExpr final : public Node {
  DRAVO_AST_NODE(UpdateExpr)
  UpdateExpr() = default;
  UpdateExpr(std::shared_ptr<parser::ColName> name, parser::Expr expr)
      : Name(std::move(name)), Expr(std::move(expr)) {}

  std::shared_ptr<parser::ColName> Name;
  parser::Expr Expr;
};

// ---------------------------------------------------------------------------
// List types.

#define DRAVO_AST_LIST(Name, Elem, Required)                 \
  class Name final : public NodeList<Name, Elem, Required> { \
    DRAVO_AST_NODE(Name)                                     \
    using NodeList::NodeList;                                \
  };

DRAVO_AST_LIST(CTEs, std::shared_ptr<CTE>, false)
DRAVO_AST_LIST(SelectExprs, SelectExpr, false)
// A parenthesised list of select expressions; prints nothing when absent.
DRAVO_AST_LIST(Columns, SelectExpr, false)
DRAVO_AST_LIST(ColumnExprs, std::shared_ptr<ColName>, false)
DRAVO_AST_LIST(TableExprs, TableExpr, false)
// A parenthesised expression list.
DRAVO_AST_LIST(ValTuple, Expr, false)
// A working list of expressions; no node holds one in a slot.
DRAVO_AST_LIST(Exprs, Expr, false)
DRAVO_AST_LIST(Whens, std::shared_ptr<When>, false)
DRAVO_AST_LIST(GroupBy, Expr, false)
DRAVO_AST_LIST(OrderBy, std::shared_ptr<Order>, false)
DRAVO_AST_LIST(UpdateExprs, std::shared_ptr<UpdateExpr>, false)
DRAVO_AST_LIST(AlterSpecs, std::shared_ptr<AlterSpec>, false)
DRAVO_AST_LIST(RenameSpecs, std::shared_ptr<RenameSpec>, false)
// The rows of INSERT ... VALUES; every row required.
DRAVO_AST_LIST(ValueListList, std::shared_ptr<ValueList>, true)
// One row of INSERT values; every value required.
DRAVO_AST_LIST(ValueList, Value, true)

#undef DRAVO_AST_LIST

// The list types' protocol is instantiated once, in ast.cc.
#define DRAVO_AST_LIST_EXTERN(Name, Elem, Required) \
  extern template class NodeList<Name, Elem, Required>;
DRAVO_AST_LIST_EXTERN(CTEs, std::shared_ptr<CTE>, false)
DRAVO_AST_LIST_EXTERN(SelectExprs, SelectExpr, false)
DRAVO_AST_LIST_EXTERN(Columns, SelectExpr, false)
DRAVO_AST_LIST_EXTERN(ColumnExprs, std::shared_ptr<ColName>, false)
DRAVO_AST_LIST_EXTERN(TableExprs, TableExpr, false)
DRAVO_AST_LIST_EXTERN(ValTuple, Expr, false)
DRAVO_AST_LIST_EXTERN(Exprs, Expr, false)
DRAVO_AST_LIST_EXTERN(Whens, std::shared_ptr<When>, false)
DRAVO_AST_LIST_EXTERN(GroupBy, Expr, false)
DRAVO_AST_LIST_EXTERN(OrderBy, std::shared_ptr<Order>, false)
DRAVO_AST_LIST_EXTERN(UpdateExprs, std::shared_ptr<UpdateExpr>, false)
DRAVO_AST_LIST_EXTERN(AlterSpecs, std::shared_ptr<AlterSpec>, false)
DRAVO_AST_LIST_EXTERN(RenameSpecs, std::shared_ptr<RenameSpec>, false)
DRAVO_AST_LIST_EXTERN(ValueListList, std::shared_ptr<ValueList>, true)
DRAVO_AST_LIST_EXTERN(ValueList, Value, true)
#undef DRAVO_AST_LIST_EXTERN

// ---------------------------------------------------------------------------
// Out-of-line pieces of the templates above.

template <Family F>
NodeKind FamilyRef<F>::kind() const {
  return node_ == nullptr ? NodeKind::kNone : node_->kind();
}

inline Entry::Entry(NodePtr node)
    : node_(std::move(node)), kind_(node_ == nullptr ? NodeKind::kNone : node_->kind()) {}

template <Family F>
Entry::Entry(const FamilyRef<F>& ref) : node_(ref.node()), kind_(ref.kind()) {}

namespace ast_internal {
[[noreturn]] void FailNotInFamily(NodeKind kind, Family f);
}

template <Family F>
FamilyRef<F> FamilyRef<F>::Checked(NodePtr node) {
  FamilyRef r;
  if (node != nullptr && !parser::InFamily(node->kind(), F)) {
    ast_internal::FailNotInFamily(node->kind(), F);
  }
  r.node_ = std::move(node);
  return r;
}

// The declaration macro is local to this header, so that other trees' X-macros of the
// same name can be included after it.
#undef DRAVO_AST_NODE

}  // namespace dravo::parser
