// DravoDB connection strings ("dravodb://user:pass@host1,host2:27018/db?opt=v"):
// parsing into a ConnString record, and the separate validation of its
// authentication, TLS, write-concern and direct-connection combinations.
//
// Parse and Validate share no state and may run concurrently. A "dravodb+srv"
// string blocks its parse while DNS answers.
//
// The password and the secret options (the certificate key password and the
// mechanism properties, which may carry a session token) never appear in a text
// meant for printing: String(), Options and every error text show "<protected>".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/dravo/driver/dns/dns.h"
#include "internal/status/status.h"

namespace dravo::connstring {

using Duration = std::chrono::nanoseconds;

enum class ConnectMode : uint8_t { AutoConnect = 0, SingleConnect = 1 };
// "automatic", "direct", or "unknown".
std::string String(ConnectMode mode);

// What a secret is replaced with in printable texts.
inline constexpr std::string_view kProtected = "<protected>";

struct ConnString {
  // The text as given, password included: only for parsing again, never for printing.
  std::string Original;
  std::string AppName;
  std::string AuthMechanism;
  std::optional<std::map<std::string, std::string>> AuthMechanismProperties;
  bool AuthMechanismPropertiesSet = false;
  std::string AuthSource;
  bool AuthSourceSet = false;
  std::vector<std::string> Compressors;
  ConnectMode Connect = ConnectMode::AutoConnect;
  bool ConnectSet = false;
  bool DirectConnection = false;
  bool DirectConnectionSet = false;
  Duration ConnectTimeout{0};
  bool ConnectTimeoutSet = false;
  std::string Database;
  Duration HeartbeatInterval{0};
  bool HeartbeatIntervalSet = false;
  std::vector<std::string> Hosts;
  bool J = false;
  bool JSet = false;
  Duration LocalThreshold{0};
  bool LocalThresholdSet = false;
  Duration MaxConnIdleTime{0};
  bool MaxConnIdleTimeSet = false;
  uint64_t MaxPoolSize = 0;
  bool MaxPoolSizeSet = false;
  uint64_t MinPoolSize = 0;
  bool MinPoolSizeSet = false;
  std::string Password;
  bool PasswordSet = false;
  std::string ReadConcernLevel;
  std::string ReadPreference;
  std::vector<std::map<std::string, std::string>> ReadPreferenceTagSets;
  bool RetryWrites = false;
  bool RetryWritesSet = false;
  bool RetryReads = false;
  bool RetryReadsSet = false;
  Duration MaxStaleness{0};
  bool MaxStalenessSet = false;
  std::string ReplicaSet;
  std::string Scheme;
  Duration ServerSelectionTimeout{0};
  bool ServerSelectionTimeoutSet = false;
  Duration SocketTimeout{0};
  bool SocketTimeoutSet = false;
  bool SSL = false;
  bool SSLSet = false;
  std::string SSLClientCertificateKeyFile;
  bool SSLClientCertificateKeyFileSet = false;
  // Returns the certificate key's password; empty when none was given.
  std::function<std::string()> SSLClientCertificateKeyPassword;
  bool SSLClientCertificateKeyPasswordSet = false;
  std::string SSLCertificateFile;
  bool SSLCertificateFileSet = false;
  std::string SSLPrivateKeyFile;
  bool SSLPrivateKeyFileSet = false;
  bool SSLInsecure = false;
  bool SSLInsecureSet = false;
  std::string SSLCaFile;
  bool SSLCaFileSet = false;
  bool SSLDisableOCSPEndpointCheck = false;
  bool SSLDisableOCSPEndpointCheckSet = false;
  std::string WString;
  int64_t WNumber = 0;
  bool WNumberSet = false;
  std::string Username;
  bool UsernameSet = false;
  int64_t ZlibLevel = 0;
  bool ZlibLevelSet = false;
  int64_t ZstdLevel = 0;
  bool ZstdLevelSet = false;
  Duration WTimeout{0};
  bool WTimeoutSet = false;
  bool WTimeoutSetFromOption = false;
  // Every accepted option under its lower-cased name, values in order; the values
  // of secret options are kProtected.
  std::map<std::string, std::vector<std::string>> Options;
  // The options no rule recognises, likewise.
  std::map<std::string, std::vector<std::string>> UnknownOptions;

  // Checks the authentication and TLS combinations, w=0 with journal, and direct
  // connections; the first failure, unwrapped. The record is not changed.
  Status Validate() const;
  // Returns true iff a mechanism, mechanism properties, a user or a password is given.
  bool HasAuthParameters() const;
  // The original text with its password and secret option values replaced by
  // "<protected>".
  std::string String() const;
};

// Parses a connection string; failures read "error parsing uri: <reason>".
Result<ConnString> Parse(std::string_view text);
// The same with a given resolver for the "dravodb+srv" look-ups.
Result<ConnString> ParseWithResolver(std::string_view text, const dns::Resolver& resolver);

// `text` (a connection string, parsable or not) with the password of its user
// information and the values of secret options replaced by "<protected>".
std::string Redact(std::string_view text);

}  // namespace dravo::connstring
