// What the date translations share besides the translator: date constants of a
// calendar day and the server's zone.
#include <date/tz.h>

#include "evaluator/function/translate/routines.h"

namespace dravo::evaluator::fntrans {
PExpr MidnightOf(const values::Time& t) {
  const values::CivilTime c = t.Civil();
  return DateMs(values::Time::FromCivil(c.year, c.month, c.day).UnixMillis());
}

const date::time_zone* LocalZone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace dravo::evaluator::fntrans
