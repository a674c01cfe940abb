// SQL text of every node type, the printing buffer and the name formatters.
// The printed form is what clients see as column names, so it is exact down to
// blanks and letter case, oddities included ("x between from 1 to 2").
#include "parser/ast_print.h"

#include <string>

#include "parser/keywords.h"

namespace dravo::parser {

namespace {

// A name the grammar would read as a keyword rather than an identifier.
bool IsReservedWord(std::string_view name) {
  // Some keywords are also allowed as identifiers. IsKeywordAsID picks those out, so they count as
  // not reserved and print bare.
  return LookupKeyword(name).has_value() && !IsKeywordAsID(name);
}

// Elements of a list joined by `sep`; absent elements print nothing.
template <typename List>
void PrintJoined(TrackedBuffer& buf, const List& items, std::string_view sep) {
  // Separators follow position and not printed text: an absent element still clears the flag, so
  // the separators around it are written as usual.
  bool first = true;
  for (const auto& item : items) {
    if (!first) buf.WriteString(sep);
    first = false;
    buf.PrintNode(item.get());
  }
}

void PrintTexts(TrackedBuffer& buf, const std::vector<std::string>& texts, std::string_view sep) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) buf.WriteString(sep);
    buf.WriteString(texts[i]);
  }
}

// Used for the parts in front of a name. An absent qualifier prints neither text nor dot; a
// reserved one is backquoted by itself, with the dot outside the quotes.
void PrintEscapedName(TrackedBuffer& buf, const option::String& qualifier) {
  if (qualifier.IsSome()) buf.WriteString(appendDot(escape(qualifier.Unwrap())));
}

// The pieces of a node's text in order: texts are written, nodes printed one
// level deeper. Node printers use this rather than Fprintf so that the frames
// that nest once per tree level stay small.
inline void EmitOne(TrackedBuffer& b, const std::string& s) { b.WriteString(s); }
// Without this overload a string literal would be turned into a temporary std::string for the
// overload above.
inline void EmitOne(TrackedBuffer& b, const char* s) { b.WriteString(s); }
inline void EmitOne(TrackedBuffer& b, char c) { b.WriteChar(c); }
// For nodes held by value, which cannot be absent. The pointer overloads below can pass null.
inline void EmitOne(TrackedBuffer& b, const SQLNode& n) { b.PrintNode(&n); }
template <typename T>
void EmitOne(TrackedBuffer& b, const std::shared_ptr<T>& n) {
  // A null pointer prints nothing, because PrintNode returns at once. Callers can therefore hand
  // optional clauses to Emit without testing them, as Select::Format does with Where or Limit.
  b.PrintNode(n.get());
}
template <Family F>
void EmitOne(TrackedBuffer& b, const FamilyRef<F>& n) {
  b.PrintNode(n.get());
}
// The comma fold runs strictly left to right, so the text comes out in argument order. All
// arguments are evaluated before the first piece is written.
template <typename... Pieces>
void Emit(TrackedBuffer& b, const Pieces&... pieces) {
  (EmitOne(b, pieces), ...);
}

// Kept out of line so that the printer's frames, which nest once per tree
// level, hold no temporaries of their own.
[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void FailFormat(const char* what) {
  // A wrong format string or argument is a programming error and is thrown. A tree that is too
  // deep depends on the client's statement and goes into status_ instead.
  throw InternalFault(std::string("Fprintf: ") + what);
}

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void FailArgType(FormatArg::Type t) {
  // Stays "?" if the type holds a value outside the enumerators below.
  const char* name = "?";
  switch (t) {
    case FormatArg::Type::kNode:
      name = "node";
      break;
    case FormatArg::Type::kText:
      name = "text";
      break;
    case FormatArg::Type::kByte:
      name = "byte";
      break;
    case FormatArg::Type::kRune:
      name = "rune";
      break;
  }
  throw InternalFault(std::string("Fprintf: unexpected type ") + name);
}

[[gnu::noinline]] void AppendText(std::string& out, std::string_view text) { out.append(text); }

// Appends one code point as one to four bytes; the first byte tells the length and each later one
// carries six bits. For 0x20AC the third branch applies: 0xE0 | 0x2 gives E2, 0x80 | 0x02 gives
// 82, and 0x80 | 0x2C gives AC. Expects a code point no higher than 0x10FFFF.
[[gnu::noinline]] void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// --- Name formatters ------------------------------------------------------------

std::string prependAs(std::string_view s) { return " as " + std::string(s); }
std::string prependSpace(std::string_view s) { return " " + std::string(s); }
std::string appendDot(std::string_view s) { return std::string(s) + "."; }

// Backquotes are added for reserved words only. Any other name is returned unchanged, which keeps
// the column names clients see free of quotes.
std::string escape(std::string_view s) {
  if (IsReservedWord(s)) return "`" + std::string(s) + "`";
  return std::string(s);
}

// --- TrackedBuffer ----------------------------------------------------------------

TrackedBuffer::TrackedBuffer(NodeFormatter formatter) : node_formatter_(std::move(formatter)) {
  // Texts of up to 128 bytes with up to four bind arguments are built without growing either
  // container.
  buf_.reserve(128);
  bind_locations_.reserve(4);
}

Status TrackedBuffer::Write(std::string_view bytes) {
  // A long run (a literal) gets room for the few bytes that close it: pushing those
  // would double the buffer.
  if (bytes.size() > 4096 && buf_.size() + bytes.size() > buf_.capacity()) {
    // With 1000 bytes held and 5000 to come, at least 6256 are reserved: 6000 are filled at once
    // and 256 remain for the closing bytes. Runs of 4096 bytes or fewer are left to the string's
    // own growth.
    buf_.reserve(buf_.size() + bytes.size() + 256);
  }
  buf_.append(bytes);
  // Status is always OK, since appending can fail only by throwing. status_ is not consulted here,
  // so bytes written after a depth error are still appended.
  return Status::OK();
}

Status TrackedBuffer::WriteByte(uint8_t byte) {
  buf_.push_back(static_cast<char>(byte));
  return Status::OK();
}

[[gnu::noinline]] void TrackedBuffer::WriteArg(std::string_view name) {
  // The location must be recorded before the colon is pushed, because the buffer's size is the
  // argument's offset. The extra 1 counts the colon. With "a = " in the buffer and the name "v1",
  // the entry is offset 4, length 3, and the text becomes "a = :v1".
  bind_locations_.push_back(
      BindLocation{static_cast<int64_t>(buf_.size()), static_cast<int64_t>(name.size()) + 1});
  buf_.push_back(':');
  buf_.append(name);
}

namespace {
// A separate function so that the temporary Status does not take room in PrintNode's frame, which
// is repeated for each nested node.
[[gnu::noinline]] [[gnu::cold]] void SetTooDeep(Status& status) { status = TreeTooDeepError(); }
}  // namespace

void TrackedBuffer::PrintNode(const SQLNode* node) {
  // Once an error is set, no further node is printed, so status_ keeps the first error and the
  // rest of the tree is passed over quickly. Null stands for an absent optional part.
  if (node == nullptr || !status_.ok()) return;
  // Must be a named local: it has to live until the nested Format call below has returned. A
  // temporary would be gone before the recursion starts.
  const TreeLevel level;
  if (!level.ok()) {
    SetTooDeep(status_);
    return;
  }
  // A custom formatter replaces the node's own Format and decides whether to call it. If it does,
  // the children come back through PrintNode and reach the formatter as well.
  if (node_formatter_) {
    node_formatter_(*this, *node);
  } else {
    node->Format(*this);
  }
}

// Copies plain text up to the next '%', then consumes one value per verb. For "%v = %s" it prints
// the node, then " = ", then the text. There is no escape for a percent sign: "%%" takes a value
// like any verb and ends in FailFormat.
void TrackedBuffer::FprintfList(std::string_view format, std::initializer_list<FormatArg> args) {
  const FormatArg* next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    const size_t pct = format.find('%', i);
    // No verb is left, so the remainder is plain text and the work is done. Values not yet
    // consumed are ignored.
    if (pct == std::string_view::npos) {
      AppendText(buf_, format.substr(i));
      return;
    }
    if (pct > i) AppendText(buf_, format.substr(i, pct - i));
    // Both checks must come before the reads they guard: the verb character at pct + 1 and the
    // value at next.
    if (pct + 1 >= format.size()) FailFormat("'%' at the end of the format");
    if (next == args.end()) FailFormat("more verbs than values");
    const FormatArg& arg = *next++;
    // Handled here and not in WriteVerb, so that nested nodes do not add a WriteVerb frame per
    // level.
    if (format[pct + 1] == 'v') {
      if (arg.type() != FormatArg::Type::kNode) FailFormat("%v of a value that is not a node");
      PrintNode(arg.node());
    } else {
      WriteVerb(format[pct + 1], arg);
    }
    // Skips the '%' and the verb character.
    i = pct + 2;
  }
}

// Every verb but %v, which is the only one that nests.
void TrackedBuffer::WriteVerb(char verb, const FormatArg& arg) {
  switch (verb) {
    case 'c':
      // A byte is stored as it is, while a rune is encoded as UTF-8. The value 0xE9 gives the
      // single byte E9 as a byte, but the two bytes C3 A9 as a rune.
      if (arg.type() == FormatArg::Type::kByte) {
        buf_.push_back(static_cast<char>(arg.rune()));
      } else if (arg.type() == FormatArg::Type::kRune) {
        AppendUtf8(buf_, arg.rune());
      } else {
        FailArgType(arg.type());
      }
      break;
    case 's':
      if (arg.type() != FormatArg::Type::kText) FailArgType(arg.type());
      AppendText(buf_, arg.text());
      break;
    case 'a':
      if (arg.type() != FormatArg::Type::kText) FailFormat("%a of a value that is not a text");
      // The text is passed without a colon; WriteArg adds it and records the location.
      WriteArg(arg.text());
      break;
    default:
      FailFormat("unexpected");
  }
}

// --- Entry points -------------------------------------------------------------------

std::string String(const SQLNode& node) {
  // The buffer's status is not looked at. For a tree past the depth limit the result lacks the
  // nodes that were not printed; CheckedString is the variant that reports this.
  TrackedBuffer buf;
  buf.Fprintf("%v", node);
  return buf.TakeString();
}

Result<std::string> CheckedString(const SQLNode& node) {
  TrackedBuffer buf;
  buf.Fprintf("%v", node);
  // Must be tested before the text is taken, since after a depth error the buffer holds only part
  // of the statement.
  if (!buf.status().ok()) return buf.status();
  return buf.TakeString();
}

// --- Statements -----------------------------------------------------------------------

void Select::Format(TrackedBuffer& buf) const {
  if (With != nullptr) Emit(buf, With, " ");
  Emit(buf, "select ", Comments);
  // The flags are spelled out here because QueryGlobals::Format prints nothing itself.
  if (QueryGlobals != nullptr) {
    if (QueryGlobals->Distinct) buf.WriteString("distinct ");
    if (QueryGlobals->StraightJoin) buf.WriteString("straight join ");
  }
  buf.PrintNode(SelectExprs.get());
  // From prints only its tables, so the keyword is added here. Where, GroupBy, OrderBy and Limit
  // start with their own blank and keyword, so an absent one leaves no stray blank.
  if (From != nullptr) buf.WriteString(" from ");
  Emit(buf, From, Where, GroupBy, Having, OrderBy, Limit, Lock);
}

void Union::Format(TrackedBuffer& buf) const {
  // OrderBy and Limit come after the right side because they belong to the whole union.
  Emit(buf, Left, " ", Type, " ", Right, OrderBy, Limit);
}

void With::Format(TrackedBuffer& buf) const {
  buf.WriteString("with ");
  if (Recursive) buf.WriteString("recursive ");
  buf.PrintNode(CTEs.get());
}

void CTE::Format(TrackedBuffer& buf) const {
  Emit(buf, TableName, " ");
  // ColumnExprs prints a bare comma list, so the parentheses are added here. They are left out for
  // an empty list, which would otherwise give "()".
  if (ColumnExprs != nullptr && !ColumnExprs->empty()) Emit(buf, "(", ColumnExprs, ") ");
  Emit(buf, "as (", Query, ")");
}

void Set::Format(TrackedBuffer& buf) const {
  // Split in two so that an empty scope does not leave two blanks after "set".
  if (!Scope.empty()) {
    Emit(buf, "set ", Scope, " ", Comments, Exprs);
  } else {
    Emit(buf, "set ", Comments, Exprs);
  }
}

void Use::Format(TrackedBuffer& buf) const { Emit(buf, "USE ", DBName); }

void Show::Format(TrackedBuffer& buf) const {
  Emit(buf, "show ", Section, " ", Key);
  if (From) Emit(buf, " from ", From);
  if (Predicate != nullptr) {
    // Like takes precedence over Where. The predicate is unpacked here because
    // ShowPredicate::Format is empty.
    if (Predicate->Like.IsSome()) {
      Emit(buf, " like ", Predicate->Like.Unwrap());
    } else if (Predicate->Where) {
      Emit(buf, " where ", Predicate->Where);
    }
  }
}

void ShowPredicate::Format(TrackedBuffer&) const {}

void Explain::Format(TrackedBuffer& buf) const { Emit(buf, "explain ", Table, Column); }

void Kill::Format(TrackedBuffer& buf) const { Emit(buf, "kill ", Scope, " ", ID); }

void Flush::Format(TrackedBuffer& buf) const { Emit(buf, "flush ", Kind); }

void CreateDatabase::Format(TrackedBuffer& buf) const {
  buf.WriteString("create database ");
  if (IfNotExists) buf.WriteString("if not exists ");
  // Database names are backquoted here whether reserved or not, unlike names that go through
  // escape.
  Emit(buf, "`", Name, "`");
}

void DropDatabase::Format(TrackedBuffer& buf) const {
  buf.WriteString("drop database ");
  if (IfExists) buf.WriteString("if exists ");
  Emit(buf, "`", Name, "`");
}

void CreateTable::Format(TrackedBuffer& buf) const {
  buf.WriteString("create table ");
  if (IfNotExists) buf.WriteString("if not exists ");
  Emit(buf, Name, "(");
  PrintJoined(buf, Definitions, ", ");
  buf.WriteString(")");
  for (const auto& o : TableOptions) {
    // Comments are the only table options that appear in the text; As yields null for the other
    // kinds and they are passed over.
    if (auto c = o.As<TableComment>()) Emit(buf, " comment = '", c->Text, "'");
  }
}

void ColumnType::Format(TrackedBuffer& buf) const {
  buf.WriteString(BaseType);
  if (Width.IsSome()) Emit(buf, "(", std::to_string(Width.Unwrap()), ")");
}

void ColumnDefinition::Format(TrackedBuffer& buf) const {
  Emit(buf, Name, " ", Type);
  // Only "not null" is spelled out; a nullable column gets no word for it.
  if (!Null) buf.WriteString(" not null");
  if (Unique) buf.WriteString(" unique");
  if (Comment.IsSome()) Emit(buf, " comment '", Comment.Unwrap(), "'");
}

void IndexDefinition::Format(TrackedBuffer& buf) const {
  if (FullText) buf.WriteString("fulltext ");
  if (Unique) buf.WriteString("unique ");
  if (Name.IsSome()) {
    Emit(buf, "index `", Name.Unwrap(), "`");
  } else {
    buf.WriteString("index");
  }
  buf.WriteString("(");
  for (size_t i = 0; i < KeyParts.size(); ++i) {
    if (i > 0) buf.WriteString(", ");
    // Direction 1 means ascending and any other value prints "desc". Two parts of an index i can
    // give "index `i`(a asc, b desc)".
    Emit(buf, KeyParts[i].Column, " ", KeyParts[i].Direction == 1 ? "asc" : "desc");
  }
  buf.WriteString(")");
}

// These nodes add no text when printed directly. IndexDefinition writes the key parts and
// CreateTable writes the comment option.
void KeyPart::Format(TrackedBuffer&) const {}
void TableComment::Format(TrackedBuffer&) const {}
void IgnoredTableOption::Format(TrackedBuffer&) const {}

void DropTable::Format(TrackedBuffer& buf) const {
  buf.WriteString("drop table ");
  if (IfExists) buf.WriteString("if exists ");
  buf.PrintNode(Name.get());
  if (Opt.IsSome()) buf.WriteString(prependSpace(Opt.Unwrap()));
}

void AlterTable::Format(TrackedBuffer& buf) const {
  // Reads the bare Name and does not print the node, so neither qualifier nor backquotes appear. A
  // missing table gives an empty name.
  Emit(buf, "alter table ", Table != nullptr ? Table->Name : std::string(), " ", Specs);
}

void AlterSpec::Format(TrackedBuffer& buf) const {
  // Type selects the wording by exact string match, and a value not listed prints nothing. Both
  // "modify_column" and "rename_column" come out as "change column": the first is followed by the
  // new type, the second by the new name, as in "change column a b".
  const std::string column = Column != nullptr ? Column->Name : std::string();
  if (Type == "drop_column") {
    Emit(buf, "drop column ", column);
  } else if (Type == "rename_table") {
    Emit(buf, "rename to ", NewTable != nullptr ? NewTable->Name : std::string());
  } else if (Type == "modify_column") {
    Emit(buf, "change column ", column, " ", NewColumnType);
  } else if (Type == "rename_column") {
    Emit(buf, "change column ", column, " ",
         NewColumn != nullptr ? NewColumn->Name : std::string());
  }
}

void RenameTable::Format(TrackedBuffer& buf) const { Emit(buf, "rename table ", Renames); }

void RenameSpec::Format(TrackedBuffer& buf) const {
  Emit(buf, Table != nullptr ? Table->Name : std::string(), " to ",
       NewTable != nullptr ? NewTable->Name : std::string());
}

void Insert::Format(TrackedBuffer& buf) const {
  Emit(buf, "insert into ", Table);
  // Without columns the parentheses are dropped too, giving "insert into t values" rather than
  // "insert into t() values".
  if (!Columns.empty()) {
    buf.WriteString("(");
    PrintJoined(buf, Columns, ", ");
    buf.WriteString(")");
  }
  Emit(buf, " values", Values);
}

void IgnoredStatement::Format(TrackedBuffer& buf) const { Emit(buf, "/* IGNORED */ ", Statement); }

void ConditionallyExecutableComment::Format(TrackedBuffer& buf) const {
  // No blank is put between the version and the SQL, so one appears only if either text contains
  // it.
  Emit(buf, "/*!", VersionCode, SQL, "*/");
}

void LockTables::Format(TrackedBuffer& buf) const {
  buf.WriteString("lock tables ");
  for (size_t i = 0; i < LockList.size(); ++i) {
    if (i > 0) buf.WriteString(", ");
    buf.PrintNode(&LockList[i]);
  }
}

void TableLock::Format(TrackedBuffer& buf) const {
  // The alias is always printed, falling back to the table's own name: a lock on t without an
  // alias starts "t as `t` ".
  const std::string alias =
      Alias.IsSome() ? Alias.Unwrap() : (TableName != nullptr ? TableName->Name : std::string());
  Emit(buf, TableName, " as `", alias, "` ", LockType);
}

void LockType::Format(TrackedBuffer& buf) const { buf.WriteString(Text); }

void UnlockTables::Format(TrackedBuffer& buf) const { buf.WriteString("unlock tables"); }
void EnableKeys::Format(TrackedBuffer& buf) const { buf.WriteString("enable keys"); }
void DisableKeys::Format(TrackedBuffer& buf) const { buf.WriteString("disable keys"); }
void UnexecutableComment::Format(TrackedBuffer& buf) const { buf.WriteString(Text); }
void TransactionStatement::Format(TrackedBuffer& buf) const { buf.WriteString(Text); }

// --- Query parts ------------------------------------------------------------------------

void QueryGlobals::Format(TrackedBuffer&) const {}

void Comments::Format(TrackedBuffer& buf) const { PrintTexts(buf, Items, " "); }

void StarExpr::Format(TrackedBuffer& buf) const {
  // Each qualifier brings its own dot, so the possible forms run from "*" through "t.*" to
  // "d.t.*".
  if (DatabaseName.IsSome()) Emit(buf, DatabaseName.Unwrap(), ".");
  if (TableName.IsSome()) Emit(buf, TableName.Unwrap(), ".");
  buf.WriteString("*");
}

void NonStarExpr::Format(TrackedBuffer& buf) const {
  buf.PrintNode(Expr.get());
  if (As.IsSome()) Emit(buf, " as ", As.Unwrap());  // prependAs, without a temporary
}

void AliasedTableExpr::Format(TrackedBuffer& buf) const {
  buf.PrintNode(Expr.get());
  if (As.IsSome()) Emit(buf, " as ", As.Unwrap());
  // Hints may be null and then print nothing; otherwise IndexHints starts with its own blank.
  buf.PrintNode(Hints.get());
}

void IndexHints::Format(TrackedBuffer& buf) const {
  Emit(buf, " ", Type, " index (");
  PrintTexts(buf, Indexes, ", ");
  buf.WriteString(")");
}

void JoinTableExpr::Format(TrackedBuffer& buf) const {
  Emit(buf, LeftExpr, " ", Join, " ", RightExpr);
  if (On) Emit(buf, " on ", On);
  if (Using != nullptr) Emit(buf, " using (", Using, ")");
}

void ParenTableExpr::Format(TrackedBuffer& buf) const { Emit(buf, "(", Expr, ")"); }

void TableName::Format(TrackedBuffer& buf) const {
  PrintEscapedName(buf, Qualifier);
  buf.WriteString(escape(Name));
}

void ColName::Format(TrackedBuffer& buf) const {
  // Each part is checked for reserved words separately, so a single part of "d.t.c" can be quoted
  // while the others stay bare.
  PrintEscapedName(buf, Database);
  PrintEscapedName(buf, Qualifier);
  buf.WriteString(escape(Name));
}

void Subquery::Format(TrackedBuffer& buf) const { Emit(buf, "(", Select, ")"); }

void Where::Format(TrackedBuffer& buf) const { Emit(buf, " ", Type, " ", Expr); }

void GroupBy::Format(TrackedBuffer& buf) const {
  // An empty list suppresses the keyword as well, so a present but empty node prints the same as
  // an absent one.
  if (Items.empty()) return;
  buf.WriteString(" group by ");
  PrintJoined(buf, Items, ", ");
}

void OrderBy::Format(TrackedBuffer& buf) const {
  if (Items.empty()) return;
  buf.WriteString(" order by ");
  PrintJoined(buf, Items, ", ");
}

void Order::Format(TrackedBuffer& buf) const { Emit(buf, Expr, " ", Direction); }

void Limit::Format(TrackedBuffer& buf) const {
  buf.WriteString(" limit ");
  // The offset goes first, as MySQL reads the comma form: "limit 5, 10" skips 5 rows and returns
  // up to 10.
  if (Offset) Emit(buf, Offset, ", ");
  buf.PrintNode(Rowcount.get());
}

// --- Expressions ----------------------------------------------------------------------------

void AndExpr::Format(TrackedBuffer& buf) const { Emit(buf, Left, " and ", Right); }
// None of these operators adds parentheses for precedence. They come from nodes that print their
// own, such as ValTuple and Subquery.
void OrExpr::Format(TrackedBuffer& buf) const { Emit(buf, Left, " or ", Right); }
void XorExpr::Format(TrackedBuffer& buf) const { Emit(buf, Left, " xor ", Right); }
void NotExpr::Format(TrackedBuffer& buf) const { Emit(buf, "not ", Expr); }

void ComparisonExpr::Format(TrackedBuffer& buf) const {
  Emit(buf, Left, " ", Operator);
  // The second operator is printed only if it differs from the first. "=" with "any" gives "a =
  // any ...", while "in" stored in both fields appears once.
  if (!SubqueryOperator.empty() && SubqueryOperator != Operator) {
    Emit(buf, " ", SubqueryOperator);
  }
  Emit(buf, " ", Right);
}

void LikeExpr::Format(TrackedBuffer& buf) const {
  Emit(buf, Left, " ", Operator, " ", Right);
  if (!Escape) return;
  // A single backslash is MySQL's default escape character, so naming it would add nothing. An
  // escape that is not a string literal makes As yield null and is printed.
  if (auto s = Escape.As<StrVal>(); s != nullptr && s->Text == "\\") return;
  Emit(buf, " escape ", Escape);
}

void RangeCond::Format(TrackedBuffer& buf) const {
  Emit(buf, Left, " ", Operator, " from ", From, " to ", To);
}

void RegexExpr::Format(TrackedBuffer& buf) const { Emit(buf, Operand, " regexp ", Pattern); }
void RLikeExpr::Format(TrackedBuffer& buf) const { Emit(buf, Operand, " rlike ", Pattern); }
void ExistsExpr::Format(TrackedBuffer& buf) const { Emit(buf, "exists ", Subquery); }

void BinaryExpr::Format(TrackedBuffer& buf) const {
  // "div" is a word and needs blanks to stay apart from its operands: without them a and b would
  // give "adivb". Other operators are written exactly as stored, as in "a+b".
  if (Operator == "div") {
    Emit(buf, Left, " div ", Right);
  } else {
    Emit(buf, Left, Operator, Right);
  }
}

void UnaryExpr::Format(TrackedBuffer& buf) const { Emit(buf, Operator, Expr); }

void FuncExpr::Format(TrackedBuffer& buf) const {
  Emit(buf, Name, "(");
  if (Distinct) buf.WriteString("distinct ");
  // The ordering and the separator belong inside the parentheses, as in group_concat(distinct a
  // order by b asc separator ","). A null OrderBy prints nothing.
  Emit(buf, Exprs, OrderBy);
  if (Separator.IsSome()) Emit(buf, " separator \"", Separator.Unwrap(), "\"");
  buf.WriteString(")");
}

void CaseExpr::Format(TrackedBuffer& buf) const {
  buf.WriteString("case ");
  if (Expr) Emit(buf, Expr, " ");
  // Whens already ends each branch with a blank, so this one makes two: "case when a then b  end".
  // Clients see this text as a column name, so changing the blanks changes the name.
  Emit(buf, Whens, " ");
  if (Else) Emit(buf, "else ", Else, " ");
  buf.WriteString("end");
}

void Whens::Format(TrackedBuffer& buf) const {
  for (const auto& w : Items) Emit(buf, w, " ");
}

void When::Format(TrackedBuffer& buf) const { Emit(buf, "when ", Cond, " then ", Val); }

void ValTuple::Format(TrackedBuffer& buf) const {
  buf.WriteString("(");
  PrintJoined(buf, Items, ", ");
  buf.WriteString(")");
}

void UpdateExpr::Format(TrackedBuffer& buf) const { Emit(buf, Name, " = ", Expr); }

void KeywordVal::Format(TrackedBuffer& buf) const { buf.WriteString(Text); }

// --- Literal values ---------------------------------------------------------------------------

void StrVal::Format(TrackedBuffer& buf) const { sqltypes::EncodeSqlString(Text, buf); }
// Printed from the stored text and not from a parsed number, so a literal such as 1.50 keeps its
// last zero.
void NumVal::Format(TrackedBuffer& buf) const { buf.WriteString(Text); }

void ValArg::Format(TrackedBuffer& buf) const {
  // Text includes the leading colon, which is dropped here because WriteArg writes its own: ":v1"
  // is passed as "v1". The empty case needs the test, since substr(1) on an empty view throws.
  buf.WriteArg(std::string_view(Text).substr(Text.empty() ? 0 : 1));
}

void DateVal::Format(TrackedBuffer& buf) const { Emit(buf, Name, " '", Val, "'"); }
void NullVal::Format(TrackedBuffer& buf) const { buf.WriteString("null"); }
void TrueVal::Format(TrackedBuffer& buf) const { buf.WriteString("true"); }
void FalseVal::Format(TrackedBuffer& buf) const { buf.WriteString("false"); }
void UnknownVal::Format(TrackedBuffer& buf) const { buf.WriteString("unknown"); }
void Default::Format(TrackedBuffer& buf) const { buf.WriteString("default"); }

// --- Lists joined by ", " ---------------------------------------------------------------------

#define DRAVO_AST_COMMA_LIST(Name) \
  void Name::Format(TrackedBuffer& buf) const { PrintJoined(buf, Items, ", "); }
// These lists print without parentheses, and an empty one prints nothing. Where SQL needs
// parentheses the owner adds them, as CTE and FuncExpr do.
DRAVO_AST_COMMA_LIST(SelectExprs)
DRAVO_AST_COMMA_LIST(Exprs)
DRAVO_AST_COMMA_LIST(TableExprs)
DRAVO_AST_COMMA_LIST(ColumnExprs)
DRAVO_AST_COMMA_LIST(UpdateExprs)
DRAVO_AST_COMMA_LIST(CTEs)
DRAVO_AST_COMMA_LIST(AlterSpecs)
DRAVO_AST_COMMA_LIST(RenameSpecs)
DRAVO_AST_COMMA_LIST(ValueListList)
#undef DRAVO_AST_COMMA_LIST

void Columns::Format(TrackedBuffer& buf) const {
  // Unlike the lists above, Columns and ValueList carry their own parentheses, so the code that
  // prints them must not add another pair. An empty list gives "()".
  buf.WriteString("(");
  PrintJoined(buf, Items, ", ");
  buf.WriteString(")");
}

void ValueList::Format(TrackedBuffer& buf) const {
  buf.WriteString("(");
  PrintJoined(buf, Items, ", ");
  buf.WriteString(")");
}

}  // namespace dravo::parser
