/*
 * Makes, prints and parses 12-byte identifiers. New ones combine a timestamp, five process-wide
 * random bytes and the low 24 bits of an atomic counter, the last two held in a ProcessState that
 * is built on first use. Hexadecimal input from ObjectIDFromHex, DecodeHexText and UnmarshalJSON
 * goes through DecodeHex, which checks characters and parity but not the size of the result, so
 * callers with a fixed 12-byte target check for 24 digits first.
 */
#include "dravo-driver/bson/primitive/objectid.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "internal/numutil/ascii.h"
#include "internal/status/fault.h"

namespace dravo::primitive {
namespace {

// The five process-unique bytes and the counter, drawn once from the secure
// random source. Without that source no identifier may be made at all.
struct ProcessState {
  std::array<uint8_t, 5> unique{};
  std::atomic<uint32_t> counter{0};

  // Draws all nine bytes in one call: five for unique and four for the counter's starting value.
  ProcessState() {
    uint8_t buf[9];
    if (RAND_bytes(buf, sizeof buf) != 1) {
      char err[256];
      ERR_error_string_n(ERR_get_error(), err, sizeof err);
      throw InternalFault(
          std::string(
              "cannot initialise the object identifier module from the secure random source: ") +
          err);
    }
    for (int i = 0; i < 5; ++i) unique[i] = buf[i];
    counter.store(static_cast<uint32_t>(buf[5]) << 24 | static_cast<uint32_t>(buf[6]) << 16 |
                  static_cast<uint32_t>(buf[7]) << 8 | buf[8]);
  }
};

// The language runs the constructor of a function-local static once, even when several threads
// arrive together. If it throws, the static stays unbuilt and the next call tries again.
ProcessState& State() {
  static ProcessState state;
  return state;
}

Status InvalidHexByte(char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The unsigned value keeps the kHex indexes below within 0 to 15; a negative char would index
  // before the array. Printable ASCII is shown with its character, as in U+0067 'g', and other
  // bytes in hex alone, as in 0xe9.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "invalid byte in hexadecimal text: U+%04X '%c'", u, u);
    return NewError(buf);
  }
  return NewError(std::string("invalid byte in hexadecimal text: 0x") + kHex[u >> 4] +
                  kHex[u & 15]);
}

// Decodes the hex digits of s into out (room for s.size()/2 bytes), stopping at
// the first fault: an invalid character, or an odd length.
Status DecodeHex(std::string_view s, uint8_t* out) {
  size_t i = 0;
  // Testing i + 1, rather than subtracting from the size, keeps an empty text from wrapping round.
  // The pair 7f gives 7 << 4 | 15 = 127.
  for (; i + 1 < s.size(); i += 2) {
    int hi = numutil::HexDigitValue(s[i]);
    if (hi < 0) return InvalidHexByte(s[i]);
    int lo = numutil::HexDigitValue(s[i + 1]);
    if (lo < 0) return InvalidHexByte(s[i + 1]);
    out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (s.size() % 2 == 1) {
    // The lone last character is checked before the length is reported, so "abg" names the g while
    // "abc" gives the odd-length error.
    if (numutil::HexDigitValue(s[i]) < 0) return InvalidHexByte(s[i]);
    return NewError("odd length hexadecimal text");
  }
  return Status::OK();
}

}  // namespace

Result<std::vector<uint8_t>> DecodeHexText(std::string_view s) {
  std::vector<uint8_t> out(s.size() / 2);
  DRAVO_RETURN_IF_ERROR(DecodeHex(s, out.data()));
  return out;
}

const Status& ErrInvalidHex() {
  static const Status err = NewError("the provided hex string is not a valid ObjectID");
  return err;
}

std::chrono::sys_seconds ObjectID::Timestamp() const {
  // The casts come before the shifts because a byte is promoted to int, where 0xFF << 24 would not
  // fit. Example: bytes 65 53 f1 00 give 1700000000.
  uint32_t secs = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                  static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  return std::chrono::sys_seconds(std::chrono::seconds(secs));
}

std::string ObjectID::Hex() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(24, '0');
  for (size_t i = 0; i < 12; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return out;
}

std::string ObjectID::String() const { return "ObjectID(\"" + Hex() + "\")"; }

bool ObjectID::IsZero() const { return *this == NilObjectID; }

// Hexadecimal digits need no JSON escaping, so adding the quotes is enough.
Result<std::string> ObjectID::MarshalJSON() const { return "\"" + Hex() + "\""; }

Status ObjectID::UnmarshalJSON(std::string_view b) {
  if (b == "null") return Status::OK();
  // Every input, twelve bytes long or not, is parsed as JSON: copying twelve
  // bytes verbatim would turn a quoted ten-character text into a garbage id.
  nlohmann::json j = nlohmann::json::parse(b, nullptr, /*allow_exceptions=*/false);
  // With exceptions turned off, a syntax error comes back as a discarded value and has to be
  // tested for here.
  if (j.is_discarded()) return NewError("invalid JSON for an ObjectID: " + std::string(b));
  std::string text;
  if (j.is_string()) {
    text = j.get<std::string>();
  } else if (j.is_object() && j.contains("$oid") && j["$oid"].is_string()) {
    // The contains() test comes first because operator[] on a non-const JSON object inserts a
    // missing key.
    text = j["$oid"].get<std::string>();
  } else {
    return NewError("not an extended JSON ObjectID");
  }
  // Has to come before the length check, which would refuse a length of 0.
  if (text.empty()) {
    *this = NilObjectID;
    return Status::OK();
  }
  // Also guards the write below: DecodeHex stores size() / 2 bytes, and the target has room for
  // exactly 12.
  if (text.size() != 24) {
    return NewError("cannot unmarshal into an ObjectID, the length must be 24 but it is " +
                    std::to_string(text.size()));
  }
  return DecodeHex(text, bytes.data());
}

ObjectID NewObjectID() {
  return NewObjectIDFromTimestamp(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

ObjectID NewObjectIDFromTimestamp(std::chrono::sys_seconds timestamp) {
  ProcessState& st = State();
  ObjectID id;
  // Keeps the low 32 bits, so a time before 1970 or past 4294967295 seconds wraps round.
  auto secs = static_cast<uint32_t>(timestamp.time_since_epoch().count());
  id.bytes[0] = static_cast<uint8_t>(secs >> 24);
  id.bytes[1] = static_cast<uint8_t>(secs >> 16);
  id.bytes[2] = static_cast<uint8_t>(secs >> 8);
  id.bytes[3] = static_cast<uint8_t>(secs);
  for (int i = 0; i < 5; ++i) id.bytes[4 + i] = st.unique[i];
  // The atomic add gives concurrent calls different values, and no other data is published through
  // the counter, so relaxed order is enough. Only 24 bits are stored: 0xffffff is followed by 0,
  // and within one second an identifier could repeat after 16777216 calls.
  uint32_t c = st.counter.fetch_add(1, std::memory_order_relaxed) + 1;
  id.bytes[9] = static_cast<uint8_t>(c >> 16);
  id.bytes[10] = static_cast<uint8_t>(c >> 8);
  id.bytes[11] = static_cast<uint8_t>(c);
  return id;
}

Result<ObjectID> ObjectIDFromHex(std::string_view s) {
  std::array<uint8_t, 12> buf{};
  // Even lengths other than 24 end here, the empty text included: 22 valid digits give
  // ErrInvalidHex.
  if (s.size() % 2 == 0 && s.size() != 24) {
    // Still report a bad character before the length, as the decoder would.
    for (char c : s) {
      if (numutil::HexDigitValue(c) < 0) return InvalidHexByte(c);
    }
    return ErrInvalidHex();
  }
  if (s.size() != 24) {
    // Only odd lengths get this far, and DecodeHex fails for them with either the first bad
    // character or the odd length. The buffer is sized from the text, which may be far longer than
    // an identifier.
    std::vector<uint8_t> scratch(s.size() / 2 + 1);
    DRAVO_RETURN_IF_ERROR(DecodeHex(s, scratch.data()));
    return ErrInvalidHex();
  }
  DRAVO_RETURN_IF_ERROR(DecodeHex(s, buf.data()));
  ObjectID id;
  id.bytes = buf;
  return id;
}

}  // namespace dravo::primitive
