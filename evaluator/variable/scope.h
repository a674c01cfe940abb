// Scopes and kinds of variables: which container a read or a SET addresses, the set
// of scopes at which SET may change a variable, and whether a name is a system,
// status or user variable.
// Thread-safe: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace dravo::variable {

// A bit set: the scope of a container (1 global, 2 session, 0 for one made without a
// constructor), the scope asked for, or the scopes at which SET may change a variable
// (0 read-only, 1 GLOBAL only, 2 SESSION only, 3 both; kSessionReadOnlyBit below).
enum Scope : int64_t {
  GlobalScope = 1,
  SessionScope = 2,
};
inline constexpr Scope kReadOnly = static_cast<Scope>(0);
inline constexpr Scope kGlobalScope = GlobalScope;
inline constexpr Scope kSessionScope = SessionScope;
inline constexpr Scope kBothScopes = static_cast<Scope>(3);
// Set only by SET GLOBAL, but read per session: a session's value is the global one
// when the session began, and SET SESSION refuses it as read-only (1621), not as a
// global variable (1229), as MySQL answers for max_allowed_packet.
inline constexpr Scope kSessionReadOnlyBit = static_cast<Scope>(4);
inline constexpr Scope kGlobalScopeSessionReadOnly = static_cast<Scope>(GlobalScope | 4);

enum Kind : int64_t {
  SystemKind = 0,
  StatusKind = 1,
  UserKind = 2,
};

// "GLOBAL" when the global bit is set, else "SESSION" when the session bit is set,
// else the empty text.
std::string_view String(Scope scope);
// GlobalScope for "GLOBAL" and SessionScope for "SESSION", in any letter case;
// otherwise 0.
Scope ScopeFromString(std::string_view scope);

}  // namespace dravo::variable
