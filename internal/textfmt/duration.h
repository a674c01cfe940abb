// The text form of a time span: hours, minutes and seconds with unit letters
// ("8h0m0s", "1m30s", "1.5s"), and smaller units below one second ("500ms", "1µs",
// "2ns"). Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <string>

namespace dravo::textfmt {

// `d` as text. Zero is "0s". From one second up: [-][Hh][Mm]S[.fff]s, where the
// hours and minutes appear once the span reaches them (then minutes and seconds are
// shown even when 0) and the fraction of the second has no trailing zeros. Below
// one second: the span in ms, µs (U+00B5) or ns, whichever is the largest unit not
// exceeding it, with a fraction without trailing zeros ("1.5ms").
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace dravo::textfmt
