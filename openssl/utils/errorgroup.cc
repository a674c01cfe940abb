/*
 * Reduces the errors an ErrorGroup has gathered to one Status, building a new joined error only
 * for two or more.
 */
#include <string>

#include "openssl/utils/future.h"

namespace dravo::openssl::utils {

Status ErrorGroup::Finalize() const {
  if (errors_.empty()) return Status();
  if (errors_.size() == 1) return errors_.front();
  std::string text;
  for (const Status& e : errors_) {
    if (!text.empty()) text += '\n';
    text += e.ToString();
  }
  return NewError(std::move(text));
}

}  // namespace dravo::openssl::utils
