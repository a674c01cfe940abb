// Record field declarations: the one place a record names its fields. A record
// declares them with a static Fields() function returning typedesc::Fields(...):
//
//   struct Column {
//     std::string name;
//     std::string sql_type;
//     std::unique_ptr<Extra> extra;
//     static constexpr auto Fields() {
//       return dravo::typedesc::Fields(
//           dravo::typedesc::Field("Name", &Column::name, R"(bson:"name" yaml:"Name")"),
//           dravo::typedesc::Field("SqlType", &Column::sql_type, R"(yaml:"SqlType,omitempty")"),
//           dravo::typedesc::Embedded("Extra", &Column::extra, R"(bson:",inline")"));
//     }
//   };
//
// Each entry gives the field's declared name (which also decides whether the field
// is exported: it is when the name begins with an upper-case letter), the member,
// and the full tag text in the key:"value" form, kept as written so that every
// consumer (BSON codecs, YAML, configuration) runs its own tag rules over it.
// The run-time description built from it is typedesc::TypeOf<R>() (type.h).
// The declarations are constant data: any number of threads may read them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace dravo::typedesc {

// One declared field of record R with member type M.
template <typename R, typename M>
struct FieldDecl {
  using Record = R;
  using Member = M;

  std::string_view name;  // the declared name, as in messages and default keys
  M R::*member;
  std::string_view tag;   // the whole tag text: bson:"key,omitempty" yaml:"Key"
  bool embedded = false;  // an embedded (anonymous) field
};

// A field of the record itself.
template <typename R, typename M>
constexpr FieldDecl<R, M> Field(std::string_view name, M R::*member, std::string_view tag = {}) {
  return FieldDecl<R, M>{name, member, tag, false};
}

// An embedded field: its own fields may be promoted into the record (with the
// inline option of the consumer's tag rules).
template <typename R, typename M>
constexpr FieldDecl<R, M> Embedded(std::string_view name, M R::*member, std::string_view tag = {}) {
  return FieldDecl<R, M>{name, member, tag, true};
}

// The declaration list a record's Fields() returns.
template <typename... F>
constexpr std::tuple<F...> Fields(F... fields) {
  return std::tuple<F...>(fields...);
}

// True for records that declare their fields.
template <typename T>
concept HasFields = requires {
  T::Fields();
};

// Calls f(decl) for each declared field of R, in declaration order; decl is a
// FieldDecl<R, M> with the member's static type.
template <typename R, typename F>
requires HasFields<R>
void ForEachField(F&& f) {
  std::apply([&](const auto&... decl) { (f(decl), ...); }, R::Fields());
}

// The count of declared fields of R.
template <typename R>
requires HasFields<R>
constexpr size_t FieldCount() { return std::tuple_size_v<decltype(R::Fields())>; }

// True when a declared name is exported: its first character is an upper-case
// ASCII letter.
bool IsExportedName(std::string_view name);

// The value of the entry `key` in a key:"value" tag text, unquoted; nullopt
// when there is no such entry or the text is not in that form from that point.
std::optional<std::string> LookupTag(std::string_view tag, std::string_view key);

// Every well-formed key:"value" entry of a tag text, in order, values unquoted;
// reading stops at the first malformed entry.
std::vector<std::pair<std::string, std::string>> TagEntries(std::string_view tag);

}  // namespace dravo::typedesc
