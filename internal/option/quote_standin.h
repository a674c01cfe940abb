// Double-quoted text with backslash escapes, as the optional values and the
// version codes print texts in their messages.
// TODO(textfmt): switch to textfmt::Quote once internal/textfmt is in the tree;
// this stand-in treats every valid non-ASCII character as printable.
#pragma once

#include <string>
#include <string_view>

namespace dravo::option::detail {

std::string Quote(std::string_view text);

}  // namespace dravo::option::detail
