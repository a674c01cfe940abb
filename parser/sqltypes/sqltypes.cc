/*
 * Turns SQL literal values into text on a BinWriter: numbers keep their stored text, strings are
 * quoted and escaped, and a missing payload becomes null. Sink results pass through Check, so a
 * failed write surfaces as an InternalFault exception.
 */
#include "parser/sqltypes/sqltypes.h"

#include "internal/textfmt/base64.h"

namespace dravo::sqltypes {

namespace {

void Check(const Status& s) {
  if (!s.ok()) throw InternalFault("writing an SQL literal: " + s.ToString());
}

std::string Base64(std::string_view in) {
  return textfmt::Base64Encode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in.data()), in.size()));
}

}  // namespace

void EncodeSqlString(std::string_view text, BinWriter& w) {
  Check(w.WriteByte('\''));
  size_t run = 0;  // start of the pending run of bytes written as themselves
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
    const uint8_t letter = SqlEncodeMap[static_cast<uint8_t>(text[i])];
    if (letter == DONTESCAPE) continue;
    // For it's, the quote at i = 2 flushes "it" first, then run becomes 3 and the tail "s" is
    // written after the loop.
    if (i > run) Check(w.Write(text.substr(run, i - run)));
    Check(w.WriteByte('\\'));
    Check(w.WriteByte(letter));
    run = i + 1;
  }
  if (text.size() > run) Check(w.Write(text.substr(run)));
  Check(w.WriteByte('\''));
}

void Numeric::encodeAscii(BinWriter& w) const { Check(w.Write(bytes_)); }
void Numeric::encodeSql(BinWriter& w) const { Check(w.Write(bytes_)); }
void Fractional::encodeAscii(BinWriter& w) const { Check(w.Write(bytes_)); }
void Fractional::encodeSql(BinWriter& w) const { Check(w.Write(bytes_)); }

void String::encodeSql(BinWriter& w) const { EncodeSqlString(bytes_, w); }

void String::encodeAscii(BinWriter& w) const {
  Check(w.WriteByte('\''));
  // The Base64 alphabet has no quote or backslash, so no escaping is needed.
  Check(w.Write(Base64(bytes_)));
  Check(w.WriteByte('\''));
}

void Value::EncodeSql(BinWriter& w) const {
  if (Inner == nullptr) {
    Check(w.Write(nullstr));
    return;
  }
  Inner->encodeSql(w);
}

}  // namespace dravo::sqltypes
