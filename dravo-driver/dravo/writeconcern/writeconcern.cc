/*
 * Builds write concerns from options and renders them as BSON. New and WithOptions run each option
 * against a record, and nothing is checked at that point. Contradictory, negative or empty
 * settings surface when MarshalBSONValue is called.
 */
#include "dravo-driver/dravo/writeconcern/writeconcern.h"

namespace dravo::writeconcern {

namespace {
// The status is never freed, so references to it stay usable even during static destruction. Each
// call allocates anew, and errors are compared by identity, so call it only to initialise a
// static.
const Status& Fixed(const char* text) {
  // Callers keep the reference; each call site holds its own static.
  return *new Status(NewError(text));
}
}  // namespace

const Status& ErrInconsistent() {
  static const Status& s = Fixed("a write concern cannot have both w=0 and j=true");
  return s;
}
const Status& ErrEmptyWriteConcern() {
  static const Status& s = Fixed("a write concern must have at least one field set");
  return s;
}
const Status& ErrNegativeW() {
  static const Status& s = Fixed("write concern `w` field cannot be a negative number");
  return s;
}
const Status& ErrNegativeWTimeout() {
  static const Status& s = Fixed("write concern `wtimeout` field cannot be negative");
  return s;
}

WriteConcern New(const std::vector<Option>& options) {
  WriteConcern wc;
  // Later options overwrite earlier ones: W_(1) followed by WMajority() leaves "majority".
  for (const Option& opt : options) opt(&wc);
  return wc;
}

Option WMajority() {
  return [](WriteConcern* wc) { wc->w_ = std::string("majority"); };
}
Option W_(int64_t w) {
  return [w](WriteConcern* wc) { wc->w_ = w; };
}
// A mode named "0" is held as a string, so it does not count as the integer 0 in IsValid or
// Acknowledged.
Option WTagSet(std::string mode) {
  return [mode = std::move(mode)](WriteConcern* wc) { wc->w_ = mode; };
}
Option J(bool j) {
  return [j](WriteConcern* wc) { wc->j_ = j; };
}
Option WTimeout(std::chrono::nanoseconds d) {
  return [d](WriteConcern* wc) { wc->wtimeout_ = d; };
}

bool WriteConcern::IsValid() const {
  const int64_t* n = std::get_if<int64_t>(&w_);
  return !(j_ && n != nullptr && *n == 0);
}

bool WriteConcern::Acknowledged() const {
  // j wins over w here: w=0 with j=true is acknowledged although IsValid refuses it.
  if (j_) return true;
  const int64_t* n = std::get_if<int64_t>(&w_);
  return !(n != nullptr && *n == 0);
}

Result<bsoncore::Buffer> WriteConcern::MarshalBSONValue() const {
  // The contradiction is tested first, then w, then wtimeout, so w=-1 with a negative timeout
  // reports the error for w.
  if (!IsValid()) return ErrInconsistent();
  bsoncore::Buffer doc;
  int32_t idx = bsoncore::AppendDocumentStart(doc);
  bool any = false;
  if (const int64_t* n = std::get_if<int64_t>(&w_)) {
    if (*n < 0) return ErrNegativeW();
    bsoncore::AppendInt32Element(doc, "w", static_cast<int32_t>(*n));
    any = true;
  } else if (const std::string* s = std::get_if<std::string>(&w_)) {
    bsoncore::AppendStringElement(doc, "w", *s);
    any = true;
  }
  // j=false is not written and does not count as a set field, so New({J(false)}) renders as
  // ErrEmptyWriteConcern.
  if (j_) {
    bsoncore::AppendBooleanElement(doc, "j", true);
    any = true;
  }
  if (wtimeout_.count() < 0) return ErrNegativeWTimeout();
  // Zero stands for no timeout and is left out. Otherwise the nanoseconds become milliseconds:
  // 1,500,000,000 gives 1500.
  if (wtimeout_.count() != 0) {
    bsoncore::AppendInt64Element(
        doc, "wtimeout", std::chrono::duration_cast<std::chrono::milliseconds>(wtimeout_).count());
    any = true;
  }
  if (!any) return ErrEmptyWriteConcern();
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(doc, idx));
  return doc;
}

WriteConcern WriteConcern::WithOptions(const std::vector<Option>& options) const {
  WriteConcern copy = *this;
  for (const Option& opt : options) opt(&copy);
  return copy;
}

bool AckWrite(const WriteConcern* wc) { return wc == nullptr || wc->Acknowledged(); }

WriteConcern WithOptions(const WriteConcern* wc, const std::vector<Option>& options) {
  return wc == nullptr ? New(options) : wc->WithOptions(options);
}

}  // namespace dravo::writeconcern
