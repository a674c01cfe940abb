// Printing the syntax tree as SQL: the buffer every node's Format writes into,
// with its small format language. A buffer belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/status/status.h"
#include "parser/ast.h"
#include "parser/sqltypes/sqltypes.h"

namespace dravo::parser {

// Where a bind variable was written: the buffer length just before its ':' and
// its length including the ':'.
struct BindLocation {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Prints a node in place of its own Format when set on a buffer.
using NodeFormatter = std::function<void(TrackedBuffer& buf, const SQLNode& node)>;

// One value of Fprintf's argument list.
class FormatArg {
 public:
  enum class Type { kNode, kText, kByte, kRune };

  FormatArg(const SQLNode& node) : type_(Type::kNode), node_(&node) {}  // NOLINT: implicit
  template <typename T, typename = std::enable_if_t<std::is_base_of_v<SQLNode, T>>>
  FormatArg(const std::shared_ptr<T>& node)  // NOLINT: implicit; null prints nothing
      : type_(Type::kNode), node_(node.get()) {}
  template <Family F>
  FormatArg(const FamilyRef<F>& ref)  // NOLINT: implicit; absent prints nothing
      : type_(Type::kNode), node_(ref.get()) {}
  FormatArg(std::string_view text) : type_(Type::kText), text_(text) {}    // NOLINT: implicit
  FormatArg(const std::string& text) : type_(Type::kText), text_(text) {}  // NOLINT: implicit
  FormatArg(const char* text) : type_(Type::kText), text_(text) {}         // NOLINT: implicit
  FormatArg(char byte) : type_(Type::kByte), rune_(static_cast<uint8_t>(byte)) {}  // NOLINT
  FormatArg(unsigned char byte) : type_(Type::kByte), rune_(byte) {}  // NOLINT: implicit
  FormatArg(char32_t rune) : type_(Type::kRune), rune_(rune) {}       // NOLINT: implicit

  Type type() const { return type_; }
  const SQLNode* node() const { return node_; }
  std::string_view text() const { return text_; }
  char32_t rune() const { return rune_; }

 private:
  Type type_;
  const SQLNode* node_ = nullptr;
  std::string_view text_;
  char32_t rune_ = 0;
};

class TrackedBuffer final : public sqltypes::BinWriter {
 public:
  // A buffer with room for 128 bytes and 4 bind locations.
  explicit TrackedBuffer(NodeFormatter formatter = nullptr);

  // Appends according to `format`: "%v" prints a node (nothing when null),
  // "%s" a text, "%c" a byte or a character (UTF-8), "%a" a bind variable name
  // through WriteArg; every other character is written as it stands. A format
  // that does not match its values is a programming fault.
  template <typename... Args>
  void Fprintf(std::string_view format, const Args&... args) {
    FprintfList(format, {FormatArg(args)...});
  }
  void FprintfList(std::string_view format, std::initializer_list<FormatArg> args);

  // Prints `node` (nothing when null) at one level deeper, through the node
  // formatter when set. Past kMaxTreeDepth nothing more is printed and status()
  // holds TreeTooDeepError.
  void PrintNode(const SQLNode* node);

  // Records a bind location, then writes ':' and `name`.
  void WriteArg(std::string_view name);

  Status Write(std::string_view bytes) override;
  Status WriteByte(uint8_t byte) override;
  void WriteString(std::string_view s) { buf_.append(s); }
  void WriteChar(char c) { buf_.push_back(c); }

  // The text written so far.
  const std::string& String() const { return buf_; }
  // The text, moved out; the buffer is left empty.
  std::string TakeString() { return std::move(buf_); }
  size_t Len() const { return buf_.size(); }
  const std::vector<BindLocation>& bindLocations() const { return bind_locations_; }
  // OK, or TreeTooDeepError once printing met a tree nested too deeply.
  const Status& status() const { return status_; }

 private:
  [[gnu::noinline]] void WriteVerb(char verb, const FormatArg& arg);

  std::string buf_;
  std::vector<BindLocation> bind_locations_;
  NodeFormatter node_formatter_;
  Status status_;
};

// A new buffer with the given node formatter (none for every buffer the system
// makes itself).
inline TrackedBuffer NewTrackedBuffer(NodeFormatter formatter = nullptr) {
  return TrackedBuffer(std::move(formatter));
}

// Name formatters of the printer.
std::string prependAs(std::string_view s);     // " as " + s
std::string prependSpace(std::string_view s);  // " " + s
std::string appendDot(std::string_view s);     // s + "."
// `s` between backquotes when its lower-case form is a keyword that cannot stand
// as an identifier; otherwise unchanged. Nothing inside is escaped.
std::string escape(std::string_view s);

}  // namespace dravo::parser
