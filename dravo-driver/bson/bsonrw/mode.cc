#include "dravo-driver/bson/bsonrw/mode.h"

#include <utility>

namespace dravo::bsonrw {

std::string_view String(mode m) {
  switch (m) {
    case mode::mTopLevel:
      return "TopLevel";
    case mode::mDocument:
      return "DocumentMode";
    case mode::mArray:
      return "ArrayMode";
    case mode::mValue:
      return "ValueMode";
    case mode::mElement:
      return "ElementMode";
    case mode::mCodeWithScope:
      return "CodeWithScopeMode";
    case mode::mSpacer:
      return "CodeWithScopeSpacerFrame";
    default:
      return "UnknownMode";
  }
}

std::string_view TypeString(mode m) {
  switch (m) {
    case mode::mTopLevel:
      return "TopLevel";
    case mode::mDocument:
      return "Document";
    case mode::mArray:
      return "Array";
    case mode::mValue:
      return "Value";
    case mode::mElement:
      return "Element";
    case mode::mCodeWithScope:
      return "CodeWithScope";
    case mode::mSpacer:
      return "CodeWithScopeSpacer";
    default:
      return "Unknown";
  }
}

namespace {

std::string TransitionMessage(const std::string& name, mode parent, mode current, mode destination,
                              const std::vector<mode>& modes, const std::string& action) {
  std::string msg = name;
  msg += " can only ";
  msg += action;
  if (destination != mode::kNone) {
    msg += " a ";
    msg += TypeString(destination);
  }
  msg += " while positioned on a";
  const size_t n = modes.size();
  for (size_t p = 0; p < n; ++p) {
    if (p > 0 && n > 2) msg += ',';
    if (p == n - 1 && n > 1) msg += " or";
    msg += ' ';
    msg += TypeString(modes[p]);
  }
  msg += " but is positioned on a ";
  msg += TypeString(current);
  if (parent != mode::kNone) {
    msg += " with parent ";
    msg += TypeString(parent);
  }
  return msg;
}

}  // namespace

TransitionError::TransitionError(std::string name, mode parent, mode current, mode destination,
                                 std::vector<mode> modes, std::string action)
    : Error(TransitionMessage(name, parent, current, destination, modes, action)),
      name_(std::move(name)),
      parent_(parent),
      current_(current),
      destination_(destination),
      modes_(std::move(modes)),
      action_(std::move(action)) {}

Status NewTransitionError(std::string name, mode parent, mode current, mode destination,
                          std::vector<mode> modes, std::string action) {
  return MakeError<TransitionError>(std::move(name), parent, current, destination, std::move(modes),
                                    std::move(action));
}

}  // namespace dravo::bsonrw
