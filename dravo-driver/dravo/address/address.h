// Address: the text naming one database server, as host[:port] (IPv6 literals in
// square brackets) or as the file path of a UNIX-domain socket. A plain value.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dravo::address {

class Address {
 public:
  Address() = default;
  Address(std::string text) : text_(std::move(text)) {}  // NOLINT: an address is its text
  Address(const char* text) : text_(text) {}             // NOLINT
  Address(std::string_view text) : text_(text) {}        // NOLINT

  // The text as given.
  const std::string& Text() const { return text_; }

  // "unix" when the text ends in "sock" (case-sensitive, judged on the text as
  // given), else "tcp".
  std::string_view Network() const;
  // The canonical form: lower-cased, with the default port 27017 added when a TCP
  // address names none. Texts that cannot be split come back lower-cased only.
  std::string String() const;
  Address Canonicalize() const { return Address(String()); }

  friend bool operator==(const Address&, const Address&) = default;

 private:
  std::string text_;
};

}  // namespace dravo::address
