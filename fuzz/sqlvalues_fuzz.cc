// Decimal text, message formats, collations and character sets on arbitrary bytes:
// no crash, no unbounded output, decimals that print and read back as themselves,
// sort keys that agree with comparison, and conversions that keep every character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collation/collation.h"
#include "internal/mathutil/decimal.h"
#include "internal/mysqlerrors/format.h"
#include "internal/numutil/utf8.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Decimals: what parses prints, and its plain text parses back to the same value
  // and scale.
  dravo::Result<dravo::mathutil::Decimal> d = dravo::mathutil::Decimal::Parse(input);
  if (d.ok()) {
    const std::string plain = d->PlainString();
    dravo::Result<dravo::mathutil::Decimal> again = dravo::mathutil::Decimal::Parse(plain);
    Check(again.ok() && *again == *d && again->Scale() == d->Scale());
    (void)d->ToDouble();
    (void)d->IntPart();
  }

  // The input as a message format over a fixed argument list: output is bounded.
  const std::string formatted = dravo::mysqlerrors::FormatMessage(
      input, {int64_t{-7}, "t\xC3\xA9xt", 2.5, uint64_t{9}, true, 3});
  Check(formatted.size() <= 8 * (input.size() + 1) * 65536);

  // Collations: the key order is the comparison order.
  const auto collations = dravo::collation::Collations();
  const dravo::collation::Collation* c = collations[selector % collations.size()];
  const size_t half = input.size() / 2;
  const std::string a = input.substr(0, half), b = input.substr(half);
  dravo::collation::KeyBuffer buffer;
  const std::string ka = c->KeyFromString(buffer, a);
  const std::string kb = c->KeyFromString(buffer, b);
  Check(Sign(ka.compare(kb)) == c->CompareString(a, b));

  // Character sets: a single-byte set gives one character per byte, and what a
  // decoder returns is valid UTF-8 that encodes again.
  const auto charsets = dravo::collation::Charsets();
  const dravo::collation::Charset* cs = charsets[selector % charsets.size()];
  dravo::Result<std::string> decoded = cs->Decode(input);
  if (decoded.ok() && cs->MaxLen() == 1 && cs->Name() != "binary") {
    Check(dravo::numutil::RuneCount(*decoded) == input.size());
  }
  if (decoded.ok()) Check(cs->Encode(*decoded).ok());
  (void)cs->Encode(input);
  return 0;
}
