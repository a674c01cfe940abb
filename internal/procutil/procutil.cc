#include "internal/procutil/procutil.h"

#include <string>

namespace dravo::procutil {

const Status& ErrTerminated() {
  static const Status* const terminated = new Status(NewError("received termination signal"));
  return *terminated;
}

Status ValidateDBName(std::string_view database) {
  constexpr size_t kMaxDBNameLength = 63;
  if (database.size() > kMaxDBNameLength) {
    return NewError("db name '" + std::string(database) + "' is longer than 63 characters");
  }
  // The order of this list, not the position in the name, decides what is reported.
  static constexpr char kIllegal[] = {'/', '\\', '.', ' ', '"', '\0', '$'};
  for (char c : kIllegal) {
    if (database.find(c) != std::string_view::npos) {
      return NewError(std::string("illegal character '") + c + "' found in db name '" +
                      std::string(database) + "'");
    }
  }
  return Status::OK();
}

}  // namespace dravo::procutil
