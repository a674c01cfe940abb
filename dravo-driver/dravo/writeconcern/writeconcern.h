// WriteConcern: how far a write must be replicated before the server answers.
// A plain value; options are applied in order to the record under construction.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/status/status.h"

namespace dravo::writeconcern {

// "a write concern cannot have both w=0 and j=true" and the other fixed errors,
// compared by identity.
const Status& ErrInconsistent();
const Status& ErrEmptyWriteConcern();
const Status& ErrNegativeW();
const Status& ErrNegativeWTimeout();

class WriteConcern;
using Option = std::function<void(WriteConcern*)>;

// No w, an integer count, or a mode name.
using W = std::variant<std::monostate, int64_t, std::string>;

class WriteConcern {
 public:
  const W& GetW() const { return w_; }
  bool GetJ() const { return j_; }
  std::chrono::nanoseconds GetWTimeout() const { return wtimeout_; }

  // False only for j true with w the integer 0.
  bool IsValid() const;
  // True when j is set or w is anything but the integer 0.
  bool Acknowledged() const;
  // The rendered document ("w", "j", "wtimeout" in that order) or one of the
  // package errors above.
  Result<bsoncore::Buffer> MarshalBSONValue() const;
  // A copy with the options applied; the receiver is unchanged.
  WriteConcern WithOptions(const std::vector<Option>& options) const;

 private:
  friend Option WMajority();
  friend Option W_(int64_t w);
  friend Option WTagSet(std::string mode);
  friend Option J(bool j);
  friend Option WTimeout(std::chrono::nanoseconds d);
  W w_;
  bool j_ = false;
  std::chrono::nanoseconds wtimeout_{0};
};

WriteConcern New(const std::vector<Option>& options = {});
Option WMajority();
// w as a member count.
Option W_(int64_t w);
// w as a mode name.
Option WTagSet(std::string mode);
Option J(bool j);
Option WTimeout(std::chrono::nanoseconds d);

// True when wc is absent or acknowledged.
bool AckWrite(const WriteConcern* wc);
// WithOptions on a possibly absent write concern: New(options) when absent.
WriteConcern WithOptions(const WriteConcern* wc, const std::vector<Option>& options);

}  // namespace dravo::writeconcern
