// UTF-8 decoding and encoding in the one way the whole system reads text: every
// byte that does not start a well-formed sequence decodes on its own to U+FFFD.
// Pure functions; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravo::numutil {

inline constexpr char32_t kRuneError = 0xFFFD;    // replaces each invalid byte
inline constexpr char32_t kMaxRune = 0x10FFFF;    // largest code point
inline constexpr unsigned char kRuneSelf = 0x80;  // bytes below this are one-byte runes
inline constexpr int kUTFMax = 4;                 // longest encoding in bytes

struct DecodedRune {
  char32_t rune;
  int size;  // bytes consumed: 0 only for empty input
  friend bool operator==(const DecodedRune&, const DecodedRune&) = default;
};

// The first rune of `s` and its length in bytes. Empty input gives {kRuneError, 0};
// a byte that does not start a valid, shortest-form encoding of a code point
// (outside the surrogates, at most kMaxRune) gives {kRuneError, 1}. Reads no byte
// beyond s.size().
DecodedRune DecodeRune(std::string_view s);

// The last rune of `s`, with the same rules read from the end.
DecodedRune DecodeLastRune(std::string_view s);

// Returns true iff `s` is entirely well-formed UTF-8.
bool ValidUTF8(std::string_view s);

// The number of runes DecodeRune steps through in `s` (each invalid byte counts one).
size_t RuneCount(std::string_view s);

// Returns true iff `r` is a code point that can be encoded (not a surrogate, at most
// kMaxRune).
bool ValidRune(char32_t r);

// The number of bytes of r's encoding, or -1 when r is not a valid rune.
int RuneLen(char32_t r);

// Appends the encoding of r to `out`; an invalid rune is written as U+FFFD.
void AppendRune(std::string& out, char32_t r);

}  // namespace dravo::numutil
