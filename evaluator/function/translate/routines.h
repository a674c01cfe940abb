// The pieces the translation files of this directory share with each other: their
// installers, the date-format translation and the year-and-week builder, and the
// translator services they call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "evaluator/function/translate/support.h"
#include "evaluator/values/time.h"
#include "internal/status/status.h"

namespace date {
class time_zone;
}  // namespace date

namespace dravo::evaluator::fntrans {

void InstallMathTranslations();
void InstallStringTranslations();
void InstallDateTranslations();
void InstallDateFormatTranslations();

// The translation of a MySQL date format applied to `date`; nullopt when the format
// holds a specifier the target cannot compute, or a trailing "%".
std::optional<PExpr> FormatDate(PushdownTranslator* t, const PExpr& date,
                                std::string_view mysql_format);

// The date constant of midnight UTC of t's calendar day.
PExpr MidnightOf(const values::Time& t);
// The zone of the server process (nullptr: UTC).
const date::time_zone* LocalZone();

// The year of d's week times 100 plus the week, in MySQL week mode `mode` (0 to 7);
// with `year_only` the year of the week alone.
PExpr yearWeekToAggregationLanguage(PExpr d, int64_t mode, bool year_only = false);

}  // namespace dravo::evaluator::fntrans
