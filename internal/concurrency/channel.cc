/*
 * Builds the closed-channel status once, on first use, and never destroys it.
 */
#include "internal/concurrency/channel.h"

namespace dravo {

const Status& ChannelClosed() {
  static const Status* const kErr = new Status(NewError("channel closed"));
  return *kErr;
}

}  // namespace dravo
