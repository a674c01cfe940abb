#include "internal/config/config.h"

namespace dravo::config {

const char* const VersionStr = "v" DRAVO_VERSION_TEXT;
const char* const Gitspec = DRAVO_GITSPEC;

const Status& ErrExitEarly() {
  static const Status err = NewError("exit early");
  return err;
}

Config Default() { return Config{}; }

}  // namespace dravo::config
