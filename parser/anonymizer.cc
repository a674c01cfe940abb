/*
 * Rewrites a deep copy of a query in one walk, turning names into numbered placeholders and
 * literals into fixed samples. AnonymizeStatement turns away other statements, runs the node
 * count, copies the tree and hands the copy to the walker, whose PreVisit either edits a node in
 * place or returns a replacement for it. The placeholders come from four Renamers that live for
 * one call, so equal names within a query stay equal and the numbering starts afresh with the next
 * query.
 */
#include "parser/anonymizer.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "parser/rewrite_budget.h"
#include "parser/walk.h"

namespace dravo::parser {

namespace {

// True when `text` reads as a signed 64-bit decimal integer (an optional sign,
// then digits only).
bool IsInt64(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so one plus is dropped first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return false;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // Both tests are needed: "1.5" parses but stops at the point, so ptr is not end, while
  // 99999999999999999999 sets ec because it overflows. Either way the literal counts as a
  // non-integer.
  return ec == std::errc() && ptr == end;
}

// Placeholders of one kind of name: the same name always gets the same one.
class Renamer {
 public:
  explicit Renamer(std::string prefix) : prefix_(std::move(prefix)) {}

  std::string Rename(const std::string& name) {
    // Names compare byte by byte, so A and a get two placeholders. The number advances only on a
    // first sight: t, u, t gives tbl_1, tbl_2, tbl_1.
    auto [it, inserted] = names_.try_emplace(name);
    if (inserted) it->second = prefix_ + std::to_string(next_++);
    return it->second;
  }

 private:
  std::string prefix_;
  std::map<std::string, std::string> names_;
  int64_t next_ = 1;
};

class Anonymizer final : public Walker {
 public:
  Result<Entry> PreVisit(const Entry& node) override {
    // An empty entry can still carry a kind, so it has to leave before the switch, whose cases
    // dereference the node.
    if (node.empty()) return node;
    switch (node.kind()) {
      case NodeKind::kTableName: {
        auto t = node.As<TableName>();
        t->Name = tables_.Rename(t->Name);
        if (t->Qualifier.IsSome())
          t->Qualifier = option::String(dbs_.Rename(t->Qualifier.Unwrap()));
        return node;
      }
      case NodeKind::kColName: {
        auto c = node.As<ColName>();
        c->Name = cols_.Rename(c->Name);
        if (c->Qualifier.IsSome()) {
          c->Qualifier = option::String(tables_.Rename(c->Qualifier.Unwrap()));
        }
        if (c->Database.IsSome()) c->Database = option::String(dbs_.Rename(c->Database.Unwrap()));
        return node;
      }
      case NodeKind::kStarExpr: {
        auto s = node.As<StarExpr>();
        if (s->TableName.IsSome()) {
          s->TableName = option::String(tables_.Rename(s->TableName.Unwrap()));
        }
        if (s->DatabaseName.IsSome()) {
          s->DatabaseName = option::String(dbs_.Rename(s->DatabaseName.Unwrap()));
        }
        return node;
      }
      // Aliases share tables_ with real table names, so that a qualifier x in x.a gets the
      // placeholder given to "t as x".
      case NodeKind::kAliasedTableExpr: {
        auto a = node.As<AliasedTableExpr>();
        if (a->As.IsSome()) a->As = option::String(tables_.Rename(a->As.Unwrap()));
        return node;
      }
      case NodeKind::kIndexHints: {
        // Index names are schema too.
        for (std::string& index : node.As<IndexHints>()->Indexes) index = indexes_.Rename(index);
        return node;
      }
      case NodeKind::kNonStarExpr: {
        auto n = node.As<NonStarExpr>();
        if (n->As.IsSome()) n->As = option::String(cols_.Rename(n->As.Unwrap()));
        return node;
      }
      case NodeKind::kFuncExpr: {
        // A separator is user data like any string literal.
        auto f = node.As<FuncExpr>();
        if (f->Separator.IsSome()) f->Separator = option::String("abc");
        return node;
      }
      case NodeKind::kComments:
        return Entry(std::make_shared<Comments>());
      case NodeKind::kStrVal:
        return Entry(std::make_shared<StrVal>("abc"));
      case NodeKind::kNumVal:
        return Entry(std::make_shared<NumVal>(IsInt64(node.As<NumVal>()->Text) ? "123" : "4.56"));
      // Edited in place, which keeps the node's other fields: a timestamp literal still prints as
      // a timestamp.
      case NodeKind::kDateVal:
        node.As<DateVal>()->Val = "2012-03-04";
        return node;
      case NodeKind::kTrueVal:
        return Entry(std::make_shared<FalseVal>());
      case NodeKind::kUnknownVal:
        return Entry(std::make_shared<NullVal>());
      case NodeKind::kValArg:
        throw InternalFault("cannot anonymize ValArg");
      default:
        return node;
    }
  }

  Result<Entry> PostVisit(const Entry& node) override { return node; }


 private:
  Renamer dbs_{"db_"};
  Renamer tables_{"tbl_"};
  Renamer cols_{"col_"};
  Renamer indexes_{"idx_"};
};

}  // namespace

Result<Statement> AnonymizeStatement(const Statement& statement) {
  if (!statement.Is<Select>() && !statement.Is<Union>()) {
    const std::string type =
        statement ? "*parser." + std::string(NodeKindName(statement.kind())) : "<nil>";
    throw InternalFault("can only anonymize select statements, but got a " + type);
  }
  DRAVO_RETURN_IF_ERROR(CountNodes(Entry(statement)).status());
  // The walk edits nodes in place, so it needs a tree of its own. Copying also splits a node used
  // in two places into two, which would otherwise be renamed twice.
  DRAVO_ASSIGN_OR_RETURN(Statement copy, Copy(statement));
  Anonymizer anonymizer;
  DRAVO_ASSIGN_OR_RETURN(Entry result, Walk(anonymizer, Entry(copy)));
  return Statement::Checked(result.node());
}

}  // namespace dravo::parser
