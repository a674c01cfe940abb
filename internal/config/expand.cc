/*
 * Turns a directive mapping into the text or YAML mapping it stands for.
 * ConfigExpander::Evaluate() first collects and validates the words, then gets the raw text from a
 * program or a URL, trims it, checks its digest and finally parses it if asked. Bad words and
 * combinations are refused before anything runs; only the hexadecimal form of the key is checked
 * afterwards. Failures travel back as a Status, while a mapping that is no directive comes back as
 * nullopt.
 */
#include "internal/config/expand.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unicode/uchar.h>

#include <array>
#include <vector>

#include "dravo-driver/bson/primitive/objectid.h"
#include "internal/httputil/httputil.h"
#include "internal/numutil/utf8.h"
#include "internal/procutil/exec.h"
#include "internal/textfmt/value.h"
#include "tarnyaml/decode.h"

namespace dravo::config {
namespace {

using tarnyaml::Map;
using tarnyaml::Value;

constexpr std::array<std::string_view, 6> kExpansionFields = {"__exec", "__rest", "type",
                                                              "trim",   "digest", "digest_key"};

// Collects the words of one directive; the initial values stand for words left out. An empty text
// is not told apart from an absent word, so {__exec: ''} runs nothing.
struct ExpansionBlock {
  std::string exec;
  std::string rest;
  std::string type_opt = "string";
  std::string trim_opt = "none";
  std::string digest_opt;
  std::string digest_key_opt;
};

// "string" passes here even at the root; Evaluate() refuses it there once it has seen the whole
// mapping.
Status ValidateType(const std::string& type_opt, bool is_root) {
  if (type_opt == "yaml") {
    if (is_root) return Status::OK();
    return NewError("{type: 'yaml'} is only supported for top-level expansion directives");
  }
  if (type_opt == "string") return Status::OK();
  return NewError("invalid config: {type: \"" + type_opt + "\"}");
}

Status ValidateTrim(const std::string& trim_opt) {
  if (trim_opt == "none" || trim_opt == "whitespace") return Status::OK();
  return NewError("invalid config: {trim: \"" + trim_opt + "\"}");
}

// Both or neither: an empty text counts as not given, so two empty texts also pass and no hash is
// checked.
Status ValidateDigest(const std::string& digest, const std::string& digest_key) {
  if (!digest.empty() && digest_key.empty()) {
    return NewError("must specify 'digest_key' if 'digest' is specified");
  }
  if (digest.empty() && !digest_key.empty()) {
    return NewError("must specify 'digest' if 'digest_key' is specified");
  }
  return Status::OK();
}

Status ExecError(const Status& reason) {
  return NewError("error executing '__exec' command: " + reason.ToString());
}

Result<std::string> EvaluateExec(const std::string& exec, const ExpansionBounds& bounds) {
  // Words are split at every single blank: no quoting, and two blanks make an
  // empty argument.
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t blank = exec.find(' ', start);
    // After the last blank, find() gives npos, and substr() cuts the huge count at the end of
    // exec, which yields the last word.
    words.push_back(exec.substr(start, blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  Result<std::string> path = procutil::LookPath(words[0]);
  if (!path.ok()) return ExecError(path.status());
  // words still starts with the name as written, while *path is what the lookup found for it.
  Result<std::string> out =
      procutil::RunProgram(*path, words, procutil::RunBounds{bounds.timeout, bounds.max_output});
  if (!out.ok()) return ExecError(out.status());
  std::string text = std::move(out).value();
  // Drops a single final newline: "pw\n" becomes "pw", but "pw\n\n" becomes "pw\n".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::string> EvaluateRest(const std::string& url, const ExpansionBounds& bounds) {
  // Credentials in the URL never reach a message.
  const std::string shown = httputil::StripUserInfo(url);
  Result<httputil::Response> response =
      httputil::Get(url, httputil::GetOptions{bounds.timeout, bounds.max_output});
  if (!response.ok()) {
    // The error's type tells a body over max_output from the other failures, which get a different
    // message.
    if (response.status().As<httputil::BodyTooLargeError>() != nullptr) {
      return NewError("failed to read GET request response body from url " + shown + ": " +
                      response.status().ToString());
    }
    return NewError("GET request failed against url " + shown + ": " +
                    response.status().ToString());
  }
  // Other success codes fail too: a 201 is an error here.
  if (response->status_code != 200) {
    return NewError("GET request resulted in status code " + std::to_string(response->status_code) +
                    " from url " + shown);
  }
  return std::move(response->body);
}

// Unicode white space at both ends.
std::string TrimWhitespace(const std::string& text) {
  auto is_space = [](char32_t r) { return u_isUWhiteSpace(static_cast<UChar32>(r)) != 0; };
  std::string_view s = text;
  // Works on whole code points, since white space may take several bytes: U+00A0 is C2 A0 in
  // UTF-8. A text of white space alone ends up empty, and the second loop then does nothing.
  while (!s.empty()) {
    auto [r, size] = numutil::DecodeRune(s);
    if (!is_space(r)) break;
    s.remove_prefix(size);
  }
  while (!s.empty()) {
    auto [r, size] = numutil::DecodeLastRune(s);
    if (!is_space(r)) break;
    s.remove_suffix(size);
  }
  return std::string(s);
}

Result<Value> ParseYamlText(std::string text) {
  std::unique_ptr<tarnyaml::Decoder> decoder = tarnyaml::NewDecoder(std::move(text));
  decoder->StrictMode(true);
  Map map;
  DRAVO_RETURN_IF_ERROR(decoder->Decode(&map));
  return Value(std::move(map));
}

}  // namespace

bool IsExpansionField(std::string_view key) {
  for (std::string_view f : kExpansionFields) {
    if (f == key) return true;
  }
  return false;
}

Status CheckHash(const std::string& value, const std::string& digest,
                 const std::string& digest_key) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> key, primitive::DecodeHexText(digest_key));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  // An HMAC with SHA-256 has 32 bytes, so hex gets 64 digits and a digest of another length cannot
  // match.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(value.data()), value.size(), mac, &mac_len);
  std::string hex = textfmt::HexBytes(std::span<const uint8_t>(mac, mac_len));
  if (hex != digest) return NewError("hashed result does not match digest");
  return Status::OK();
}

Result<std::optional<Value>> ConfigExpander::Evaluate(const Value& value) const {
  const Map* map = value.get_if<Map>();
  if (map == nullptr || (!enabled_expansions.exec && !enabled_expansions.rest)) {
    return std::optional<Value>();
  }
  ExpansionBlock block;
  for (const tarnyaml::MapEntry& entry : map->entries()) {
    const std::string* word = entry.key.get_if<std::string>();
    // A foreign key makes the mapping an ordinary one. An empty mapping never gets here and so
    // counts as a directive without words.
    if (word == nullptr || !IsExpansionField(*word)) return std::optional<Value>();
    const std::string* text = entry.value.get_if<std::string>();
    if (text == nullptr) {
      return NewError("invalid config: the value of '" + *word + "' must be a string");
    }
    if (*word == "__exec") {
      if (!enabled_expansions.exec)
        return NewError("__exec has not been enabled via --configExpand");
      block.exec = *text;
    } else if (*word == "__rest") {
      if (!enabled_expansions.rest)
        return NewError("__rest has not been enabled via --configExpand");
      block.rest = *text;
    } else if (*word == "type") {
      DRAVO_RETURN_IF_ERROR(ValidateType(*text, is_root));
      block.type_opt = *text;
    } else if (*word == "trim") {
      DRAVO_RETURN_IF_ERROR(ValidateTrim(*text));
      block.trim_opt = *text;
    } else if (*word == "digest") {
      block.digest_opt = *text;
    } else {
      block.digest_key_opt = *text;
    }
    // Reached at the first accepted word, so the output of a top-level directive cannot start
    // another run.
    if (is_expanded_yaml) return NewError("expansion directive recursion is not supported");
  }
  DRAVO_RETURN_IF_ERROR(ValidateDigest(block.digest_opt, block.digest_key_opt));
  if (!block.exec.empty() && !block.rest.empty()) {
    return NewError("can only use __exec or __rest, not both");
  }
  // The root has to become a mapping again, not a text. An empty file mapping {} also ends here,
  // because its type is still the initial "string".
  if (is_root && block.type_opt != "yaml") {
    return NewError("set {type: 'yaml'} if the config has a top-level expansion directive");
  }

  std::string raw;
  if (!block.exec.empty()) {
    DRAVO_ASSIGN_OR_RETURN(raw, EvaluateExec(block.exec, bounds));
  } else if (!block.rest.empty()) {
    DRAVO_ASSIGN_OR_RETURN(raw, EvaluateRest(block.rest, bounds));
  }
  // Trimming comes before the hash, so the digest has to describe the trimmed text.
  if (block.trim_opt == "whitespace") raw = TrimWhitespace(raw);
  // Testing the key alone is enough: ValidateDigest() has made sure that the digest is there as
  // well.
  if (!block.digest_key_opt.empty()) {
    DRAVO_RETURN_IF_ERROR(CheckHash(raw, block.digest_opt, block.digest_key_opt));
  }
  // Only the root gets here, as ValidateType() refuses "yaml" elsewhere.
  if (block.type_opt == "yaml") {
    DRAVO_ASSIGN_OR_RETURN(Value parsed, ParseYamlText(std::move(raw)));
    return std::optional<Value>(std::move(parsed));
  }
  return std::optional<Value>(Value(std::move(raw)));
}

}  // namespace dravo::config
