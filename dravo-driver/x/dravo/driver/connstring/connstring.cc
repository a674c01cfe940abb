#include "dravo-driver/x/dravo/driver/connstring/connstring.h"

#include <fmt/format.h>

#include <limits>

#include "dravo-driver/dravo/writeconcern/writeconcern.h"
#include "dravo-driver/internal/wrapped_error.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/hostport.h"
#include "internal/textfmt/parse_int.h"
#include "internal/textfmt/urlescape.h"

namespace dravo::connstring {
namespace {

using internal::WrapErrorf;

// The prefixes are matched exactly, so a scheme in upper case is refused.
constexpr std::string_view kSRVPrefix = "dravodb+srv://";
constexpr std::string_view kPlainPrefix = "dravodb://";

// Options whose values are secrets: a key password, and mechanism properties that
// may carry a session token.
bool IsSecretOption(std::string_view lower_name) {
  // The name must already be in lower case. Both addOption and Redact rely on this list, so a new
  // secret option has to be added here to be masked in the recorded options and in the displayed
  // string.
  return lower_name == "tlscertificatekeyfilepassword" ||
         lower_name == "sslclientcertificatekeypassword" || lower_name == "authmechanismproperties";
}

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The user information ends at the first "@" before the query: an "@" inside option
// values (dravodb://host/?x=a@b) never makes the host part a user name.
size_t UserInfoEnd(std::string_view rest) { return rest.substr(0, rest.find('?')).find('@'); }

Status InvalidValue(std::string_view name, std::string_view value) {
  return NewError(fmt::format("invalid value for {}: {}", name, value));
}

// Holds the state of one parse. parse fills cs, while validate only reads it, so cs may also be a
// ConnString built elsewhere. The resolver is kept by reference and must outlive the parser.
class parser {
 public:
  explicit parser(const dns::Resolver& resolver) : resolver_(resolver) {}

  Status parse(std::string_view original);
  Status validate();
  ConnString cs;

 private:
  Status addHost(std::string_view host);
  Status addOption(std::string_view pair);
  Status setDefaultAuthParams(const std::string& database);
  Status validateAuth();
  Status validateSSL();

  const dns::Resolver& resolver_;
  std::optional<bool> tls_;  // the value of the first ssl or tls option
};

// rest is a view into the text being parsed and starts at the "?" or is empty; db is a decoded
// copy.
struct ExtractedDatabase {
  std::string_view rest;
  std::string db;
};

// Takes what follows the hosts. For "/db?w=1" the name is "db" and rest is "?w=1"; for an empty
// string or a lone "/" both are empty.
Result<ExtractedDatabase> extractDatabaseFromURI(std::string_view uri) {
  if (uri.empty()) return ExtractedDatabase{};
  if (uri[0] != '/') return NewError("must have a / separator between hosts and path");
  uri.remove_prefix(1);
  if (uri.empty()) return ExtractedDatabase{};
  // The name is cut out before it is decoded, so an escaped "?" can be part of it. The raw length
  // is also what line up rest with the input, since decoding can shorten the name.
  std::string_view database = uri.substr(0, uri.find('?'));
  Result<std::string> decoded = textfmt::QueryUnescape(database);
  if (!decoded.ok()) return WrapErrorf(decoded.status(), "invalid database \"{}\"", database);
  return ExtractedDatabase{uri.substr(database.size()), std::move(*decoded)};
}

// Accepts both ";" and "&" between options. The pairs are views into the URI and are still
// escaped, so an escaped separator stays inside its value until addOption decodes it.
Result<std::vector<std::string_view>> extractQueryArgsFromURI(std::string_view uri) {
  if (uri.empty()) return std::vector<std::string_view>{};
  if (uri[0] != '?') return NewError("must have a ? separator between path and query");
  return strutil::SplitAny(uri.substr(1), ";&", true);
}

// The order of the steps matters: each one removes its part from the front of uri, and the
// defaults at the end need the database and all the options.
Status parser::parse(std::string_view original) {
  cs.Original = std::string(original);
  std::string_view uri = original;
  if (uri.starts_with(kSRVPrefix)) {
    cs.Scheme = "dravodb+srv";
    uri.remove_prefix(kSRVPrefix.size());
  } else if (uri.starts_with(kPlainPrefix)) {
    cs.Scheme = "dravodb";
    uri.remove_prefix(kPlainPrefix.size());
  } else {
    return NewError("scheme must be \"dravodb\" or \"dravodb+srv\"");
  }

  if (size_t at = UserInfoEnd(uri); at != std::string_view::npos) {
    std::string_view userinfo = uri.substr(0, at);
    uri.remove_prefix(at + 1);
    std::string_view username = userinfo;
    std::string_view password;
    // The first colon divides name from password. "user:@host" sets PasswordSet with an empty
    // password, while "user@host" leaves it false.
    if (size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
      username = userinfo.substr(0, colon);
      password = userinfo.substr(colon + 1);
      cs.PasswordSet = true;
    }
    // These checks look at the raw text, before decoding, so "%2F" or "%3A" is accepted where a
    // bare "/" or ":" is not.
    if (Contains(username, '/')) return NewError("unescaped slash in username");
    Result<std::string> user = textfmt::QueryUnescape(username);
    if (!user.ok()) return WrapErrorf(user.status(), "invalid username");
    cs.Username = std::move(*user);
    cs.UsernameSet = true;
    if (Contains(password, ':')) return NewError("unescaped colon in password");
    if (Contains(password, '/')) return NewError("unescaped slash in password");
    Result<std::string> pass = textfmt::QueryUnescape(password);
    // The decoder quotes the bad escape, which is a piece of the password.
    if (!pass.ok()) return WrapErrorf(NewError("invalid URL escape"), "invalid password");
    cs.Password = std::move(*pass);
  }

  // A further "@" here means that the user information held an unescaped one: in "u:p@ss@host" the
  // first "@" ended it and "ss@host" is left, which is refused.
  size_t host_end = uri.find_first_of("/?@");
  std::string_view hosts = uri.substr(0, host_end);
  if (host_end != std::string_view::npos) {
    if (uri[host_end] == '@') return NewError("unescaped @ sign in user info");
    if (uri[host_end] == '?') return NewError("must have a / before the query ?");
  }
  uri.remove_prefix(hosts.size());

  std::vector<std::string> parsed_hosts;
  std::vector<std::string> txt_options;
  if (cs.Scheme == "dravodb+srv") {
    // Only this scheme uses the resolver: the one name given is looked up for the list of hosts
    // and for extra options held in its TXT record.
    DRAVO_ASSIGN_OR_RETURN(parsed_hosts, resolver_.ParseHosts(hosts, true));
    DRAVO_ASSIGN_OR_RETURN(txt_options, resolver_.GetConnectionArgsFromTXT(hosts));
    // TLS is on by default for this scheme. tls_ is left unset, so a later tls=false can turn it
    // off without counting as a conflict.
    cs.SSL = true;
    cs.SSLSet = true;
  } else {
    for (std::string_view h : strutil::SplitAny(hosts, ",", false)) parsed_hosts.emplace_back(h);
  }
  for (const std::string& host : parsed_hosts) {
    if (Status s = addHost(host); !s.ok()) return WrapErrorf(s, "invalid host \"{}\"", host);
  }
  // addHost passes over empty names without an error, so a list made only of commas is caught
  // here.
  if (cs.Hosts.empty()) return NewError("must have at least 1 host");

  DRAVO_ASSIGN_OR_RETURN(ExtractedDatabase extracted, extractDatabaseFromURI(uri));
  cs.Database = std::move(extracted.db);
  DRAVO_ASSIGN_OR_RETURN(std::vector<std::string_view> pairs,
                         extractQueryArgsFromURI(extracted.rest));
  // The TXT options go first so that an option in the URI that sets the same plain field replaces
  // their value.
  for (const std::string& pair : txt_options) DRAVO_RETURN_IF_ERROR(addOption(pair));
  for (std::string_view pair : pairs) DRAVO_RETURN_IF_ERROR(addOption(pair));

  DRAVO_RETURN_IF_ERROR(setDefaultAuthParams(cs.Database));
  if (cs.WTimeoutSetFromOption) cs.WTimeoutSet = true;
  return Status::OK();
}

// Stores the decoded text with its port still attached. Decoding comes after the split at commas
// and slashes, so an escaped "/" can be part of a host.
Status parser::addHost(std::string_view host) {
  if (host.empty()) return Status::OK();
  Result<std::string> decoded = textfmt::QueryUnescape(host);
  if (!decoded.ok()) return WrapErrorf(decoded.status(), "invalid host \"{}\"", host);
  Result<textfmt::HostPort> split = textfmt::SplitHostPort(*decoded);
  if (split.ok()) {
    // With a port present it must be a number from 1 to 65535: "h:0" and "h:65536" both fail.
    Result<int64_t> port = textfmt::ParseInt64(split->port);
    if (!port.ok()) return WrapErrorf(port.status(), "port must be an integer");
    if (*port <= 0 || *port >= 65536) return NewError("port must be in the range [1, 65535]");
  } else {
    // A missing port is the one split error that is accepted, and the host is then stored without
    // one. It is recognised by its text, so this string must match the one that SplitHostPort
    // reports.
    const auto* addr_error = split.status().As<textfmt::AddrError>();
    if (addr_error == nullptr || addr_error->err() != "missing port in address") {
      return split.status();
    }
  }
  cs.Hosts.push_back(std::move(*decoded));
  return Status::OK();
}

// A boolean is exactly "true" or "false".
std::optional<bool> ParseBool(std::string_view value) {
  // The comparison is case-sensitive, so "True" and "1" give nullopt and the caller reports an
  // invalid value.
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

// A decimal integer, not negative, that fits a duration of `unit`.
std::optional<Duration> ParseDuration(std::string_view value, Duration unit) {
  Result<int64_t> n = textfmt::ParseInt64(value);
  if (!n.ok() || *n < 0) return std::nullopt;
  // Dividing the limit instead of multiplying the value keeps the check itself from overflowing;
  // after it the product below fits.
  if (*n > std::numeric_limits<Duration::rep>::max() / unit.count()) return std::nullopt;
  return Duration(*n * unit.count());
}

// The value goes through a signed parse, so a count above the int64_t maximum is refused although
// the field is unsigned.
std::optional<uint64_t> ParseCount(std::string_view value) {
  Result<int64_t> n = textfmt::ParseInt64(value);
  if (!n.ok() || *n < 0) return std::nullopt;
  return static_cast<uint64_t>(*n);
}

// Accepts -1 to max and maps -1 to level 6. With max 9, "9" gives 9, "-1" gives 6 and "10" gives
// nullopt.
std::optional<int64_t> ParseLevel(std::string_view value, int64_t max) {
  Result<int64_t> n = textfmt::ParseInt64(value);
  if (!n.ok() || *n < -1 || *n > max) return std::nullopt;
  return *n == -1 ? 6 : *n;
}

// Handles one "key=value" pair from a TXT record or the URI. Names are compared in lower case, so
// their spelling in the string is free. An option is recorded in Options only after its value has
// been accepted.
Status parser::addOption(std::string_view pair) {
  // Splitting at the first "=" lets a value contain more of them. An empty value passes this
  // point, an empty name does not.
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos || eq == 0) return NewError("invalid option");
  std::string_view raw_key = pair.substr(0, eq);
  std::string_view raw_value = pair.substr(eq + 1);
  Result<std::string> decoded_key = textfmt::QueryUnescape(raw_key);
  if (!decoded_key.ok()) {
    return WrapErrorf(decoded_key.status(), "invalid option key \"{}\"", raw_key);
  }
  const std::string& key = *decoded_key;
  const std::string lower = strutil::ToLower(key);
  const bool secret = IsSecretOption(lower);
  Result<std::string> decoded_value = textfmt::QueryUnescape(raw_value);
  if (!decoded_value.ok()) {
    // The decoder's own error quotes part of the value, so a secret option gets a fixed message
    // and the mask instead.
    if (secret) {
      return WrapErrorf(NewError("invalid URL escape"), "invalid option value \"{}\"", kProtected);
    }
    return WrapErrorf(decoded_value.status(), "invalid option value \"{}\"", raw_value);
  }
  const std::string& value = *decoded_value;
  // Puts the value into the error text, so a branch for a secret option must not use it. The
  // branches for those options report no value.
  auto invalid = [&] { return InvalidValue(key, value); };
  // The parsing helpers write the field and its flag only after the value is accepted, so a bad
  // value leaves both as they were. set may be null when the caller keeps no flag.
  auto duration = [&](Duration unit, Duration& field, bool* set) -> Status {
    std::optional<Duration> d = ParseDuration(value, unit);
    if (!d) return invalid();
    field = *d;
    if (set != nullptr) *set = true;
    return Status::OK();
  };
  auto boolean = [&](bool& field, bool& set) -> Status {
    std::optional<bool> b = ParseBool(value);
    if (!b) return invalid();
    field = *b;
    set = true;
    return Status::OK();
  };
  auto count = [&](uint64_t& field, bool& set) -> Status {
    std::optional<uint64_t> n = ParseCount(value);
    if (!n) return invalid();
    field = *n;
    set = true;
    return Status::OK();
  };
  // Used by options that imply TLS. It leaves tls_ alone, so the conflict check under ssl/tls
  // compares only those two names with each other.
  auto enable_tls = [&] {
    cs.SSL = true;
    cs.SSLSet = true;
  };
  constexpr Duration kMillisecond = std::chrono::milliseconds(1);
  constexpr Duration kSecond = std::chrono::seconds(1);

  bool known = true;
  if (lower == "appname") {
    cs.AppName = value;
  } else if (lower == "authmechanism") {
    cs.AuthMechanism = value;
  } else if (lower == "authmechanismproperties") {
    // The properties are built aside and then replace those of an earlier option as a whole. The
    // value is already decoded here, so even an escaped comma separates two properties.
    std::map<std::string, std::string> props;
    for (std::string_view item : strutil::SplitAny(value, ",", false)) {
      // Only the first colon separates, so a property value may hold colons: "A:b:c" gives A the
      // value "b:c".
      size_t colon = item.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        return NewError("invalid authMechanism property");
      }
      props[std::string(item.substr(0, colon))] = std::string(item.substr(colon + 1));
    }
    cs.AuthMechanismProperties = std::move(props);
    cs.AuthMechanismPropertiesSet = true;
  } else if (lower == "authsource") {
    cs.AuthSource = value;
    cs.AuthSourceSet = true;
  } else if (lower == "compressors") {
    // A repeated option replaces the earlier list and does not extend it.
    cs.Compressors.clear();
    for (std::string_view name : strutil::SplitAny(value, ",", false))
      cs.Compressors.emplace_back(name);
  } else if (lower == "connect") {
    std::string mode = strutil::ToLower(value);
    if (mode == "direct") {
      cs.Connect = ConnectMode::SingleConnect;
    } else if (mode != "automatic") {
      return NewError(fmt::format("invalid 'connect' value: {}", value));
    }
    // connect and directConnection may come in either order, so each branch compares itself with
    // the other once that one has been set. With directConnection=false already read,
    // connect=direct makes the two sides true and false and is refused.
    if (cs.DirectConnectionSet &&
        (cs.Connect == ConnectMode::SingleConnect) != cs.DirectConnection) {
      return NewError(fmt::format("options connect={} and directConnection={} conflict", value,
                                  cs.DirectConnection));
    }
    cs.ConnectSet = true;
  } else if (lower == "connecttimeoutms") {
    DRAVO_RETURN_IF_ERROR(duration(kMillisecond, cs.ConnectTimeout, &cs.ConnectTimeoutSet));
  } else if (lower == "directconnection") {
    std::string flag = strutil::ToLower(value);
    if (flag == "true") {
      cs.DirectConnection = true;
    } else if (flag != "false") {
      return NewError(fmt::format("invalid 'directConnection' value: {}", value));
    }
    if (cs.ConnectSet && (cs.Connect == ConnectMode::SingleConnect) != cs.DirectConnection) {
      return NewError(fmt::format("options connect={} and directConnection={} conflict",
                                  String(cs.Connect), value));
    }
    cs.DirectConnectionSet = true;
  } else if (lower == "heartbeatfrequencyms" || lower == "heartbeatintervalms") {
    DRAVO_RETURN_IF_ERROR(duration(kMillisecond, cs.HeartbeatInterval, &cs.HeartbeatIntervalSet));
  } else if (lower == "journal") {
    DRAVO_RETURN_IF_ERROR(boolean(cs.J, cs.JSet));
  } else if (lower == "localthresholdms") {
    DRAVO_RETURN_IF_ERROR(duration(kMillisecond, cs.LocalThreshold, &cs.LocalThresholdSet));
  } else if (lower == "maxidletimems") {
    DRAVO_RETURN_IF_ERROR(duration(kMillisecond, cs.MaxConnIdleTime, &cs.MaxConnIdleTimeSet));
  } else if (lower == "maxpoolsize") {
    DRAVO_RETURN_IF_ERROR(count(cs.MaxPoolSize, cs.MaxPoolSizeSet));
  } else if (lower == "maxstaleness" || lower == "maxstalenessseconds") {
    // This option counts in seconds, unlike the other durations here, which are in milliseconds.
    DRAVO_RETURN_IF_ERROR(duration(kSecond, cs.MaxStaleness, &cs.MaxStalenessSet));
  } else if (lower == "minpoolsize") {
    DRAVO_RETURN_IF_ERROR(count(cs.MinPoolSize, cs.MinPoolSizeSet));
  } else if (lower == "readconcernlevel") {
    cs.ReadConcernLevel = value;
  } else if (lower == "readpreference") {
    cs.ReadPreference = value;
  } else if (lower == "readpreferencetags") {
    if (!value.empty()) {
      // Each option adds one tag set, and their order in the string is kept. "dc:ny,rack:1" gives
      // a set of two tags; an item without exactly one colon, such as "dc" or "a:b:c", is invalid.
      std::map<std::string, std::string> tags;
      for (std::string_view item : strutil::SplitAny(value, ",", false)) {
        std::vector<std::string_view> kv = strutil::SplitAny(item, ":", false);
        if (kv.size() != 2) return invalid();
        tags[std::string(kv[0])] = std::string(kv[1]);
      }
      cs.ReadPreferenceTagSets.push_back(std::move(tags));
    }
  } else if (lower == "replicaset") {
    cs.ReplicaSet = value;
  } else if (lower == "retryreads") {
    DRAVO_RETURN_IF_ERROR(boolean(cs.RetryReads, cs.RetryReadsSet));
  } else if (lower == "retrywrites") {
    DRAVO_RETURN_IF_ERROR(boolean(cs.RetryWrites, cs.RetryWritesSet));
  } else if (lower == "serverselectiontimeoutms") {
    DRAVO_RETURN_IF_ERROR(
        duration(kMillisecond, cs.ServerSelectionTimeout, &cs.ServerSelectionTimeoutSet));
  } else if (lower == "sockettimeoutms") {
    DRAVO_RETURN_IF_ERROR(duration(kMillisecond, cs.SocketTimeout, &cs.SocketTimeoutSet));
  } else if (lower == "ssl" || lower == "tls") {
    std::optional<bool> b = ParseBool(value);
    if (!b) return invalid();
    // ssl and tls are two names for one setting, so repeats must agree: ssl=true with tls=false
    // fails in either order.
    if (tls_ && *tls_ != *b) {
      return NewError("tls and ssl options, when both specified, must be equivalent");
    }
    tls_ = *b;
    cs.SSL = *b;
    cs.SSLSet = true;
  } else if (lower == "sslcertificateauthorityfile" || lower == "tlscafile") {
    enable_tls();
    cs.SSLCaFile = value;
    cs.SSLCaFileSet = true;
  } else if (lower == "sslclientcertificatekeyfile" || lower == "tlscertificatekeyfile") {
    enable_tls();
    cs.SSLClientCertificateKeyFile = value;
    cs.SSLClientCertificateKeyFileSet = true;
  } else if (lower == "sslclientcertificatekeypassword" ||
             lower == "tlscertificatekeyfilepassword") {
    // The password is kept as a callback that owns its own copy, so it does not depend on the
    // parsed text.
    cs.SSLClientCertificateKeyPassword = [password = value] { return password; };
    cs.SSLClientCertificateKeyPasswordSet = true;
  } else if (lower == "sslinsecure" || lower == "tlsinsecure") {
    DRAVO_RETURN_IF_ERROR(boolean(cs.SSLInsecure, cs.SSLInsecureSet));
  } else if (lower == "tlscertificatefile") {
    enable_tls();
    cs.SSLCertificateFile = value;
    cs.SSLCertificateFileSet = true;
  } else if (lower == "tlsdisableocspendpointcheck") {
    std::optional<bool> b = ParseBool(value);
    if (!b) return invalid();
    // Giving this option at all turns TLS on, even when its value is false.
    enable_tls();
    cs.SSLDisableOCSPEndpointCheck = *b;
    cs.SSLDisableOCSPEndpointCheckSet = true;
  } else if (lower == "tlsprivatekeyfile") {
    enable_tls();
    cs.SSLPrivateKeyFile = value;
    cs.SSLPrivateKeyFileSet = true;
  } else if (lower == "w") {
    // A number and a mode name exclude each other, and the last w wins: "w=1" clears WString,
    // while "w=majority" clears WNumberSet. A negative number is invalid and is not taken as a
    // name.
    Result<int64_t> n = textfmt::ParseInt64(value);
    if (n.ok()) {
      if (*n < 0) return invalid();
      cs.WNumber = *n;
      cs.WNumberSet = true;
      cs.WString.clear();
    } else {
      cs.WString = value;
      cs.WNumberSet = false;
    }
  } else if (lower == "wtimeout") {
    // wtimeoutMS takes precedence in either order: when it came first this branch does nothing,
    // and when it comes later it overwrites the value stored here.
    if (!cs.WTimeoutSet) DRAVO_RETURN_IF_ERROR(duration(kMillisecond, cs.WTimeout, nullptr));
  } else if (lower == "wtimeoutms") {
    DRAVO_RETURN_IF_ERROR(duration(kMillisecond, cs.WTimeout, &cs.WTimeoutSet));
  } else if (lower == "zlibcompressionlevel") {
    std::optional<int64_t> level = ParseLevel(value, 9);
    if (!level) return invalid();
    cs.ZlibLevel = *level;
    cs.ZlibLevelSet = true;
  } else if (lower == "zstdcompressionlevel") {
    std::optional<int64_t> level = ParseLevel(value, 22);
    if (!level) return invalid();
    cs.ZstdLevel = *level;
    cs.ZstdLevelSet = true;
  } else {
    known = false;
  }
  // Both maps take the masked text for a secret option. They keep a list for each lower-case name,
  // so repeated options are all recorded, and an unknown option appears in both maps without
  // failing the parse.
  const std::string shown = secret ? std::string(kProtected) : value;
  if (!known) cs.UnknownOptions[lower].push_back(shown);
  cs.Options[lower].push_back(shown);
  return Status::OK();
}

// Chooses the authentication source once the options and the database are known. An explicit
// authSource comes first, then what the mechanism prescribes. AuthSourceSet is not touched, so a
// default can still be told from a value that was given.
Status parser::setDefaultAuthParams(const std::string& database) {
  if (cs.AuthSourceSet && cs.AuthSource.empty()) {
    return NewError("authSource must be non-empty when supplied in a URI");
  }
  // For mechanisms that can use the URI's database: with "/app" and no authSource the source is
  // "app", and without a database it is the fallback.
  auto default_source = [&](std::string_view fallback) {
    if (cs.AuthSource.empty()) cs.AuthSource = database.empty() ? std::string(fallback) : database;
  };
  // For mechanisms whose users live outside the server's databases. The URI's database is ignored
  // here, and any other explicit source is an error.
  auto external = [&]() -> Status {
    if (cs.AuthSource.empty()) {
      cs.AuthSource = "$external";
    } else if (cs.AuthSource != "$external") {
      return NewError("auth source must be $external");
    }
    return Status::OK();
  };
  const std::string mechanism = strutil::ToLower(cs.AuthMechanism);
  if (mechanism.empty()) {
    if (cs.AuthMechanismProperties || !cs.Username.empty() || cs.PasswordSet) {
      default_source("admin");
    }
    return Status::OK();
  }
  if (mechanism == "scram-sha-1" || mechanism == "scram-sha-256" || mechanism == "dravodb-cr") {
    default_source("admin");
    return Status::OK();
  }
  if (mechanism == "plain") {
    default_source("$external");
    return Status::OK();
  }
  if (mechanism == "gssapi") {
    if (!cs.AuthMechanismProperties) cs.AuthMechanismProperties.emplace();
    // The lookup inserts the key if it is absent, so a missing and an empty service name both
    // become "dravodb". AuthMechanismPropertiesSet stays as it was, since the default was not
    // given by the user.
    std::string& service = (*cs.AuthMechanismProperties)["SERVICE_NAME"];
    if (service.empty()) service = "dravodb";
    return external();
  }
  if (mechanism == "dravodb-aws" || mechanism == "dravodb-x509") return external();
  return NewError("invalid auth mechanism");
}

// Checks rules that span several options. It changes nothing in cs and returns the first failure.
Status parser::validate() {
  DRAVO_RETURN_IF_ERROR(validateAuth());
  // The certificate options are compared only when TLS is on, so a string that ends up with
  // tls=false passes whatever files it names.
  if (cs.SSL) DRAVO_RETURN_IF_ERROR(validateSSL());
  // w=0 asks for no acknowledgement, which contradicts waiting for the journal. An unset w or
  // journal never triggers this.
  if (cs.WNumberSet && cs.WNumber == 0 && cs.JSet && cs.J) return writeconcern::ErrInconsistent();
  // Either option can ask for a direct connection, and both are subject to the same limits: one
  // host at most, and no SRV scheme, even if the lookup gave a single host.
  const bool direct = (cs.ConnectSet && cs.Connect == ConnectMode::SingleConnect) ||
                      (cs.DirectConnectionSet && cs.DirectConnection);
  if (direct) {
    if (cs.Hosts.size() > 1) {
      return NewError("a direct connection cannot be made if multiple hosts are specified");
    }
    if (cs.Scheme == "dravodb+srv") {
      return NewError("a direct connection cannot be made if an SRV URI is used");
    }
  }
  return Status::OK();
}

Status parser::validateAuth() {
  const std::string mechanism = strutil::ToLower(cs.AuthMechanism);
  const bool has_props = cs.AuthMechanismProperties.has_value();
  // The password family: a user, a password and no properties.
  auto password_mechanism = [&](std::string_view name) -> Status {
    if (cs.Username.empty()) return NewError(fmt::format("username required for {}", name));
    if (cs.Password.empty()) return NewError(fmt::format("password required for {}", name));
    if (has_props) return NewError(fmt::format("{} cannot have mechanism properties", name));
    return Status::OK();
  };
  // Passes when there are no properties or when each name is in allowed. Names are compared with
  // their case, so "service_name" is refused for GSSAPI.
  auto only_props = [&](std::initializer_list<std::string_view> allowed,
                        std::string_view message) -> Status {
    if (!has_props) return Status::OK();
    for (const auto& [key, value] : *cs.AuthMechanismProperties) {
      bool ok = false;
      for (std::string_view a : allowed) ok = ok || key == a;
      if (!ok) return NewError(std::string(message));
    }
    return Status::OK();
  };
  if (mechanism.empty()) {
    if (cs.UsernameSet && cs.Username.empty()) {
      return NewError("username required if URI contains user info");
    }
    return Status::OK();
  }
  if (mechanism == "plain") return password_mechanism("PLAIN");
  if (mechanism == "dravodb-cr") return password_mechanism("DRAVO-CR");
  if (mechanism == "scram-sha-1") return password_mechanism("SCRAM-SHA-1");
  if (mechanism == "scram-sha-256") return password_mechanism("SCRAM-SHA-256");
  if (mechanism == "gssapi") {
    if (cs.Username.empty()) return NewError("username required for GSSAPI");
    return only_props({"SERVICE_NAME", "CANONICALIZE_HOST_NAME", "SERVICE_REALM"},
                      "invalid auth property for GSSAPI");
  }
  if (mechanism == "dravodb-aws") {
    // The first two tests require user name and password to come together or not at all. After
    // them, the token test below only has to find that both are absent.
    if (!cs.Username.empty() && cs.Password.empty()) {
      return NewError("username without password is invalid for DRAVODB-AWS");
    }
    if (cs.Username.empty() && !cs.Password.empty()) {
      return NewError("password without username is invalid for DRAVODB-AWS");
    }
    DRAVO_RETURN_IF_ERROR(
        only_props({"AWS_SESSION_TOKEN"}, "invalid auth property for DRAVODB-AWS"));
    if (has_props && cs.Username.empty() && cs.Password.empty()) {
      return NewError("token without username and password is invalid for DRAVODB-AWS");
    }
    return Status::OK();
  }
  // The user name is optional for this mechanism; only a password or properties are refused.
  if (mechanism == "dravodb-x509") {
    if (!cs.Password.empty()) return NewError("password cannot be specified for DRAVO-X509");
    if (has_props) return NewError("DRAVO-X509 cannot have mechanism properties");
    return Status::OK();
  }
  // parse already refuses an unknown mechanism, so this is reached only by a ConnString whose
  // mechanism was set in another way.
  return NewError("invalid auth mechanism");
}

// Client certificate and key come either in one combined file or as a pair of files. The two forms
// cannot be mixed, and a pair must be complete.
Status parser::validateSSL() {
  if (cs.SSLClientCertificateKeyFileSet) {
    if (cs.SSLCertificateFileSet || cs.SSLPrivateKeyFileSet) {
      return NewError(
          "the sslClientCertificateKeyFile/tlsCertificateKeyFile URI option cannot be provided "
          "along with tlsCertificateFile or tlsPrivateKeyFile");
    }
    return Status::OK();
  }
  if (cs.SSLCertificateFileSet && !cs.SSLPrivateKeyFileSet) {
    return NewError(
        "the tlsPrivateKeyFile URI option must be provided if the tlsCertificateFile option is "
        "specified");
  }
  if (cs.SSLPrivateKeyFileSet && !cs.SSLCertificateFileSet) {
    return NewError(
        "the tlsCertificateFile URI option must be provided if the tlsPrivateKeyFile option is "
        "specified");
  }
  if (cs.SSLInsecureSet && cs.SSLDisableOCSPEndpointCheckSet) {
    return NewError(
        "the sslInsecure/tlsInsecure URI option cannot be provided along with "
        "tlsDisableOCSPEndpointCheck ");
  }
  return Status::OK();
}

// The end of the user information for display: the last "@" before the first "/"
// or the first "?", whichever lies further, so that an unescaped "/" or "?" in a
// password of a string that does not parse still leaves it masked.
size_t DisplayUserInfoEnd(std::string_view rest) {
  // For "u:p/w@h" the cut at "/" leaves "u:p" with no "@", but the cut at "?" leaves the whole
  // text and finds it at 5, so the password is covered. In "h/?x=a@b" neither cut holds an "@".
  size_t best = std::string_view::npos;
  for (char stop : {'/', '?'}) {
    size_t at = rest.substr(0, rest.find(stop)).rfind('@');
    if (at != std::string_view::npos && (best == std::string_view::npos || at > best)) best = at;
  }
  return best;
}

}  // namespace

// The names are the values the connect option accepts, so an error message that uses them reads
// like the option itself. A value outside the enum gives "unknown".
std::string String(ConnectMode mode) {
  switch (mode) {
    case ConnectMode::AutoConnect:
      return "automatic";
    case ConnectMode::SingleConnect:
      return "direct";
  }
  return "unknown";
}

// On failure only the wrapped status is returned and the partly filled cs is dropped. The explicit
// move is needed because cs is a member, which a return statement would otherwise copy.
Result<ConnString> ParseWithResolver(std::string_view text, const dns::Resolver& resolver) {
  parser p(resolver);
  if (Status s = p.parse(text); !s.ok()) return WrapErrorf(s, "error parsing uri");
  return std::move(p.cs);
}

Result<ConnString> Parse(std::string_view text) {
  return ParseWithResolver(text, dns::DefaultResolver());
}

// The resolver is there only because the constructor wants one; validate does no lookup. Working
// on a copy of the current fields means that changes made after parsing are checked too.
Status ConnString::Validate() const {
  parser p(dns::DefaultResolver());
  p.cs = *this;
  return p.validate();
}

// An authSource on its own does not count, nor does a database in the URI.
bool ConnString::HasAuthParameters() const {
  return !AuthMechanism.empty() || AuthMechanismProperties.has_value() || UsernameSet ||
         PasswordSet;
}

// Shows the text as it was parsed, so later changes to the fields do not appear.
std::string ConnString::String() const { return Redact(Original); }

// Copies the text, replacing the password and the values of secret options with the mask. A string
// without "://" is handled from its first character.
std::string Redact(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  if (size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    out.append(rest.substr(0, scheme + 3));
    rest.remove_prefix(scheme + 3);
  }
  if (size_t at = DisplayUserInfoEnd(rest); at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    // Without a colon the user name is copied whole and no mask is added, so the output does not
    // suggest a password that was not there.
    size_t colon = userinfo.find(':');
    out.append(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) {
      out.push_back(':');
      out.append(kProtected);
    }
    out.push_back('@');
    rest.remove_prefix(at + 1);
  }
  size_t query = rest.find('?');
  out.append(rest.substr(0, query));
  if (query == std::string_view::npos) return out;
  rest.remove_prefix(query);
  // Keep the separators as written; only the values of secret options change.
  size_t start = 0;
  // start sits on a separator in each round, first the "?", so piece is never empty and piece[0]
  // is that separator. The search begins one further on to skip it: "?a=1&b=2" gives "?a=1" with
  // end 4, then "&b=2", where no separator follows and the loop breaks.
  while (start <= rest.size()) {
    size_t end = rest.find_first_of(";&", start + 1);
    std::string_view piece = rest.substr(start, end == std::string_view::npos ? end : end - start);
    out.push_back(piece[0]);
    std::string_view pair = piece.substr(1);
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    Result<std::string> decoded = textfmt::QueryUnescape(key);
    // The name is decoded and put in lower case as in addOption, so an escaped or oddly cased
    // secret name is still recognised. If it cannot be decoded, the raw name is compared.
    std::string lower = strutil::ToLower(decoded.ok() ? std::string_view(*decoded) : key);
    if (eq != std::string_view::npos && IsSecretOption(lower)) {
      out.append(pair.substr(0, eq + 1));
      out.append(kProtected);
    } else {
      out.append(pair);
    }
    if (end == std::string_view::npos) break;
    start = end;
  }
  return out;
}

}  // namespace dravo::connstring
