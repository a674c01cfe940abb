/*
 * Starts relayed SASL conversations with id 0 and the server side open, and tells when both sides
 * of every one are done.
 */
#include "dravodb/provider/provider.h"

#include <algorithm>

namespace dravo::provider {

bool AllDone(const std::vector<SaslConversation>& conversations) {
  return std::all_of(conversations.begin(), conversations.end(),
                     [](const SaslConversation& c) { return c.ClientDone && c.serverDone; });
}

void SaslSessionAuthenticator::AddConversation(std::vector<uint8_t> payload, bool client_done) {
  conversations.push_back({std::move(payload), client_done, 0, false});
}

}  // namespace dravo::provider
