// Reading compound interval texts ('1 2:30', '1-2'): the numbers and the sign of the
// text, and the amount they make in a compound unit's smallest field. Date
// arithmetic evaluates with them, and its translation reads literal intervals with
// them at planning time, so both read a text alike.
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/values/value.h"
#include "internal/status/status.h"

namespace dravo::evaluator::datetime {

// The interval numbers and the sign of an interval value's text.
struct IntervalNumbers {
  std::vector<int64_t> numbers;
  int64_t sign = 1;
};
IntervalNumbers DateArithmeticArgs(std::string_view unit, const values::SQLValue& value);

// The simple unit (the part after the first underscore) and the signed amount;
// "invalid argument length" for a count of numbers the unit does not admit.
struct Interval {
  std::string unit;
  int64_t amount = 0;
};
Result<Interval> CalculateInterval(std::string_view unit, const std::vector<int64_t>& numbers,
                                   int64_t sign);

}  // namespace dravo::evaluator::datetime
