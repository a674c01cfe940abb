/*
 * Splits a client's user name into the name proper and its options, starting from the configured
 * default mechanism and source. The text is cut at its raw separators first and each piece
 * unescaped afterwards, so an escaped separator stays part of its piece: "a%3Fb?source=x%26y"
 * gives user "a?b" and source "x&y".
 */
#include "server/username.h"

#include <algorithm>
#include <cctype>

#include "internal/mysqlerrors/mysql_error.h"
#include "internal/textfmt/quote.h"

namespace dravo::server {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Lower(std::string s) {
  // The parameter is an unsigned char because tolower is undefined for a negative char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

}  // namespace

Result<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Two characters must follow: in "a%2" the test is 3 < 3, so hi and then lo are -1 and the
      // one check below catches it. "%41" gives 4 * 16 + 1 = 65, an "A".
      int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
      int lo = hi >= 0 ? HexValue(s[i + 2]) : -1;
      if (lo < 0) {
        std::string_view bad = s.substr(i, std::min<size_t>(3, s.size() - i));
        return NewError("invalid URL escape " + textfmt::Quote(bad));
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<ParsedUsername> parseUsername(std::string_view name, const config::Security& security) {
  ParsedUsername p{std::string(name), Upper(security.default_mechanism), security.default_source};
  // The search starts at 1, so a leading "?" belongs to the name. Without options the name is
  // taken as it stands, not unescaped.
  size_t q = name.find('?', 1);
  if (q != std::string_view::npos && q > 0) {
    DRAVO_ASSIGN_OR_RETURN(p.user, QueryUnescape(name.substr(0, q)));
    std::string_view query = name.substr(q + 1);
    while (!query.empty()) {
      size_t sep = query.find_first_of("&;");
      std::string_view pair = query.substr(0, sep);
      query = sep == std::string_view::npos ? std::string_view() : query.substr(sep + 1);
      if (pair.empty()) continue;
      size_t eq = pair.find('=');
      DRAVO_ASSIGN_OR_RETURN(std::string key, QueryUnescape(pair.substr(0, eq)));
      std::string value;
      // An option without "=" has an empty value, and a repeated option overwrites the earlier
      // one.
      if (eq != std::string_view::npos) {
        DRAVO_ASSIGN_OR_RETURN(value, QueryUnescape(pair.substr(eq + 1)));
      }
      std::string lower = Lower(key);
      if (lower == "source") {
        p.source = value;
      } else if (lower == "mechanism") {
        p.mechanism = Upper(value);
      } else if (lower == "servicename" || lower == "servicerealm") {
        // Accepted for the clients that send them; GSSAPI takes them from the server's
        // own settings.
      } else {
        return mysqlerrors::Newf(mysqlerrors::ErHandshakeError, "%s",
                                 "unknown authentication option " + textfmt::Quote(key));
      }
    }
  }
  // Runs after the loop so that it also covers a default mechanism and replaces a source given
  // before or after the mechanism.
  if (p.mechanism == "PLAIN" || p.mechanism == "GSSAPI") p.source = "$external";
  return p;
}

}  // namespace dravo::server
