// MySQL character sets and collations: the fixed tables (31 character sets, 209
// collations, found by name or numeric id), comparison and sort keys of texts under a
// collation, and conversion between a character set's bytes and UTF-8.
// Binary collations compare bytes (for UTF-8, code points); every other one compares
// UTF-8 text through a Unicode collator (ICU) built from a language tag and its
// ignore-case, ignore-diacritics and ignore-width options, with ASCII's punctuation and
// symbols placed where MySQL's table of the collation has them, on the collation's first
// use (a collator ICU cannot build is logged then, and its collation compares bytes).
// Thread-safe: the tables are immutable after start-up; CompareString and
// KeyFromString may be called from any thread and take no lock once the collation's
// collator is built (each thread works with its own clone of it); a KeyBuffer belongs
// to one consumer and must not be shared.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

struct UCollator;

namespace dravo::collation {

// MySQL's numeric collation id, as it travels in the handshake and column definitions.
using ID = uint8_t;

// Working storage for sort keys, reused across the rows of one consumer.
class KeyBuffer {
 public:
  // Discards every key appended so far.
  void Reset() { storage_.clear(); }

 private:
  friend class Collation;
  std::vector<uint8_t> storage_;
};

struct CollationTables;

// One MySQL collation.
class Collation {
 public:
  ~Collation();
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  std::string_view Name() const { return name_; }
  uint8_t ID() const { return id_; }
  // True for the default collation of its character set.
  bool Default() const { return default_; }
  // The character set: the part of the name before the first "_".
  std::string_view CharsetName() const { return charset_name_; }
  // MySQL's sort-length figure, as the catalog lists it.
  uint8_t SortLen() const { return sort_len_; }

  // -1, 0 or 1 as a sorts before, equal to or after b. Texts are UTF-8; under the
  // Unicode collations each maximal ill-formed byte sequence compares as one U+FFFD.
  int CompareString(std::string_view a, std::string_view b) const;
  // The sort key of s: two keys of this collation compare byte-wise in the order
  // CompareString gives their texts, and are equal exactly when it gives 0. The
  // result is a copy that stays valid after the buffer is reset or reused.
  std::string KeyFromString(KeyBuffer& buffer, std::string_view s) const;
  // The same key without the copy: a view into the buffer (or into s itself) valid
  // until the buffer is used again and while s lives.
  std::string_view KeyView(KeyBuffer& buffer, std::string_view s) const;

  // What the name decides (exposed for the catalog and tests).
  bool IsBinary() const { return binary_; }
  std::string_view Language() const { return language_; }
  bool IgnoreCase() const { return ignore_case_; }
  bool IgnoreDiacritics() const { return ignore_diacritics_; }
  bool IgnoreWidth() const { return ignore_width_; }

 private:
  friend struct CollationTables;
  friend Result<std::shared_ptr<const Collation>> NewCollation(std::string_view language_tag,
                                                               std::string_view charset_name,
                                                               uint8_t sort_len);
  struct Collator;
  Collation(uint8_t id, std::string_view name, bool is_default);
  Collation() = default;
  // This thread's working collator, or nullptr when there is none (a binary
  // collation, or one ICU could not build or clone).
  UCollator* ThreadCollator() const;

  bool binary_ = false;
  std::string language_;  // BCP 47 tag; empty for binary collations
  bool ignore_case_ = false;
  bool ignore_diacritics_ = false;
  bool ignore_width_ = false;
  std::unique_ptr<Collator> collator_;  // built on first use
  uint8_t sort_len_ = 1;
  std::string name_;
  uint8_t id_ = 0;
  bool default_ = false;
  std::string charset_name_;
  // Non-zero for a collation made by NewCollation: the key of its working collators,
  // which cannot share the id-indexed slots of the table collations (their id is 0).
  uint64_t serial_ = 0;
};

// One MySQL character set.
class Charset {
 public:
  std::string_view Name() const { return name_; }
  std::string_view DefaultCollationName() const { return default_collation_name_; }
  std::string_view Description() const { return description_; }
  uint8_t MaxLen() const { return max_len_; }

  // The bytes, in this character set, as UTF-8. Undecodable bytes become U+FFFD.
  // A conversion the converter cannot complete fails with MySQL error 1300 (invalid
  // character string) instead of giving an empty text.
  Result<std::string> Decode(std::string_view bytes) const;
  // UTF-8 text in this character set. A character the set cannot represent becomes
  // the SUB control (0x1A); invalid UTF-8 is read as U+FFFD. Fails like Decode.
  Result<std::string> Encode(std::string_view utf8) const;
  // Whether Encode gives `utf8` back unchanged (binary, or valid UTF-8 for a UTF-8
  // set), so a caller may write it without the copy.
  bool EncodesAsItself(std::string_view utf8) const;

 private:
  friend struct CollationTables;
  std::string name_;
  std::string default_collation_name_;
  std::string description_;
  uint8_t max_len_ = 1;
  std::string converter_;  // converter name, "utf-8", or "" for binary
};

// The collation of that name, in any case as in MySQL, or MySQL error 1273 with the
// argument "name(<name>)" as written.
Result<const Collation*> Get(std::string_view name);
// The binary collation, under which a binary string compares with any text.
const Collation& BinaryCollation();
// The collation with that id, or MySQL error 1273 with the argument "id(<id>)".
Result<const Collation*> GetByID(ID id);
// The character set of that name, in any case, or MySQL error 1115. Fails also for the
// nine character sets known only through their collations (ucs2, cp932, ...).
Result<const Charset*> GetCharset(std::string_view name);

// A collation outside the MySQL tables, as a collection defines one: no name, id 0,
// comparing through a collator that ICU builds from `language_tag` (BCP 47) and the
// Unicode collation keys of its "-u-" extension (ks, kc, kf, kn, ka, kb, kk, kv).
// Fails, with a plain error, when the tag is not well formed or ICU cannot open a
// collator for it. The result may be shared by any number of threads.
Result<std::shared_ptr<const Collation>> NewCollation(std::string_view language_tag,
                                                      std::string_view charset_name,
                                                      uint8_t sort_len);

// utf8_bin, its character set utf8, and the character set of a NULL variable (empty
// name, default collation utf8_bin, otherwise utf8's).
const Collation& Default();
const Charset& DefaultCharset();
const Charset& NullCharset();

// Every character set in catalog order, and every collation in ascending id order.
std::span<const Charset* const> Charsets();
std::span<const Collation* const> Collations();

inline constexpr int kCollationCount = 209;
inline constexpr int kCharsetCount = 31;
inline constexpr int kDefaultCollationCount = 40;

}  // namespace dravo::collation
