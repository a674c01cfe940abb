#include "collation/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "collation/collator_build.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "log/log.h"

namespace dravo::collation {
namespace {

using mysqlerrors::MySQLError;

// An unknown name throws with the status text, which fails the running test with a readable reason
// instead of dereferencing an error Result. The first * opens the Result and the second follows
// the pointer, so callers get the table's own entry, not a copy.
const Collation& C(std::string_view name) {
  Result<const Collation*> c = Get(name);
  if (!c.ok()) throw std::runtime_error(c.status().ToString());
  return **c;
}

// A status of another kind gives a fixed text rather than a null dereference, so the string
// comparison in the caller fails and shows why.
std::string ErrorText(const Status& s) {
  const MySQLError* e = s.As<MySQLError>();
  return e == nullptr ? "not a MySQLError" : e->Message();
}

TEST(CollationTablesTest, Invariants) {
  ASSERT_EQ(Collations().size(), size_t{kCollationCount});
  ASSERT_EQ(Charsets().size(), size_t{kCharsetCount});
  int defaults = 0;
  // Starting at 0 with a strict comparison makes three demands at once: ids ascend, none repeats,
  // and no table collation has id 0, which belongs to collations made outside the tables.
  int previous_id = 0;
  for (const Collation* c : Collations()) {
    EXPECT_GT(c->ID(), previous_id);
    previous_id = c->ID();
    defaults += c->Default() ? 1 : 0;
    // Pointers are compared, not contents: a lookup by id or by name has to lead to the very
    // object the listing holds.
    EXPECT_EQ(*GetByID(c->ID()), c);
    EXPECT_EQ(*Get(c->Name()), c);
  }
  // The 40 defaults exceed the 31 character sets because nine more sets are known through their
  // collations alone, and each of those has a default too (31 + 9 = 40).
  EXPECT_EQ(defaults, kDefaultCollationCount);
  // Every character set's default collation exists, belongs to it and is marked.
  for (const Charset* cs : Charsets()) {
    const Collation& d = C(cs->DefaultCollationName());
    EXPECT_EQ(d.CharsetName(), cs->Name());
    EXPECT_TRUE(d.Default()) << d.Name();
  }
  // Ids that belong to no collation. One byte gives 256 ids and 209 are taken, so 47 are free; 27
  // of them are tried, including both ends, 0 and 255. The loop variable is an int because a
  // uint8_t would be streamed into the failure message as a character.
  for (int id : {17,  76,  100, 116, 118, 125, 126, 127, 143, 145, 152, 158, 175, 177,
                 184, 191, 207, 209, 216, 222, 239, 241, 248, 249, 250, 255, 0}) {
    EXPECT_FALSE(GetByID(static_cast<ID>(id)).ok()) << id;
  }
}

TEST(CollationTablesTest, LookupsAndTheirErrors) {
  EXPECT_EQ(*Get("utf8_bin"), &Default());
  EXPECT_EQ(Default().ID(), 83);
  EXPECT_EQ((*GetByID(63))->Name(), "binary");
  EXPECT_EQ((*GetByID(83))->Name(), "utf8_bin");
  EXPECT_EQ(&DefaultCharset(), *GetCharset("utf8"));

  // Names are found in any case, as in MySQL; an unknown one is reported as written.
  EXPECT_EQ(*Get("UTF8_BIN"), &Default());
  EXPECT_EQ(*Get("Utf8mb4_General_CI"), *Get("utf8mb4_general_ci"));
  EXPECT_EQ(*GetCharset("UTF8"), &DefaultCharset());
  EXPECT_EQ((*GetCharset("Latin1"))->Name(), "latin1");
  // The status is kept in a named variable because As returns a pointer into it, which the lines
  // below dereference.
  Status upper = Get("UTF8_XX").status();
  ASSERT_NE(upper.As<MySQLError>(), nullptr);
  EXPECT_EQ(upper.As<MySQLError>()->Code(), 1273);
  EXPECT_EQ(ErrorText(upper), "ERROR 1273 (HY000): Unknown collation: 'name(UTF8_XX)'");
  EXPECT_EQ(ErrorText(GetCharset("UTF9").status()),
            "ERROR 1115 (42000): Unknown character set: 'UTF9'");
  EXPECT_EQ(ErrorText(GetByID(17).status()), "ERROR 1273 (HY000): Unknown collation: 'id(17)'");
  EXPECT_EQ(ErrorText(GetByID(248).status()), "ERROR 1273 (HY000): Unknown collation: 'id(248)'");

  // ucs2 is known only through its collations.
  EXPECT_TRUE(Get("ucs2_bin").ok());
  EXPECT_EQ(ErrorText(GetCharset("ucs2").status()),
            "ERROR 1115 (42000): Unknown character set: 'ucs2'");

  // Apart from its empty name this set repeats utf8's figures, including the three-byte maximum,
  // so code that asks for a default collation still gets utf8_bin.
  const Charset& null = NullCharset();
  EXPECT_EQ(null.Name(), "");
  EXPECT_EQ(null.DefaultCollationName(), "utf8_bin");
  EXPECT_EQ(null.Description(), "UTF-8 Unicode");
  EXPECT_EQ(null.MaxLen(), 3);
}

TEST(CollationTablesTest, ColumnsFollowTheName) {
  struct Case {
    const char* name;
    bool binary;
    const char* language;
    // In order: ignore case, ignore diacritics, ignore width.
    bool ci, ai, wi;
    int sort_len;
  };
  // Each row fixes what a name decides. For example, the utf8 "general" row ignores width and the
  // "unicode" row does not, while a "cs" row ignores neither case nor diacritics. The two koi8
  // general collations differ in language, which is why OptionClasses expects different results
  // from them for the same pair of letters.
  const Case cases[] = {
      {"utf8_bin", true, "", false, false, false, 1},
      {"binary", true, "", false, false, false, 1},
      {"utf32_bin", true, "", false, false, false, 1},
      {"utf16le_bin", true, "", false, false, false, 1},
      {"utf8_general_ci", false, "und", true, true, true, 1},
      {"utf8_general_mysql500_ci", false, "und", true, true, true, 1},
      {"utf8_unicode_ci", false, "und", true, true, false, 8},
      {"utf8mb4_unicode_520_ci", false, "und", true, true, false, 8},
      {"latin1_general_cs", false, "und", false, false, true, 1},
      {"latin2_czech_cs", false, "cs", false, false, false, 4},
      {"latin1_german2_ci", false, "de-AT", true, true, false, 2},
      {"cp1250_czech_cs", false, "cs", false, false, false, 2},
      {"tis620_thai_ci", false, "th", true, true, false, 4},
      {"big5_chinese_ci", false, "zh-Hant", true, true, false, 1},
      {"gbk_chinese_ci", false, "zh-Hans", true, true, false, 1},
      {"utf16_spanish2_ci", false, "es-ES", true, true, false, 8},
      {"hp8_english_ci", false, "en-GB", true, true, false, 1},
      {"koi8r_general_ci", false, "uk", true, true, true, 1},
      {"koi8u_general_ci", false, "und", true, true, true, 1},
      {"utf8mb4_vietnamese_ci", false, "vi", true, true, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Collation& col = C(c.name);
    EXPECT_EQ(col.IsBinary(), c.binary);
    EXPECT_EQ(col.Language(), c.language);
    EXPECT_EQ(col.IgnoreCase(), c.ci);
    EXPECT_EQ(col.IgnoreDiacritics(), c.ai);
    EXPECT_EQ(col.IgnoreWidth(), c.wi);
    EXPECT_EQ(col.SortLen(), c.sort_len);
  }
  // The character set is the part before the first underscore; "binary" has none, so the whole
  // name is taken.
  EXPECT_EQ(C("binary").CharsetName(), "binary");
  EXPECT_EQ(C("utf8mb4_bin").CharsetName(), "utf8mb4");
}

// Comparison results per option class: -1, 0 or 1 for (a, b).
TEST(CollationCompareTest, OptionClasses) {
  // Texts are UTF-8 whatever character set the collation belongs to, so even the latin1 cases
  // below receive these bytes unconverted.
  const std::string a = "a", A = "A", B = "B", e = "e", e_acute = "\xC3\xA9";
  const std::string fullwidth_a = "\xEF\xBD\x81";  // U+FF41
  const std::string fullwidth_A = "\xEF\xBC\xA1";  // U+FF21
  struct Case {
    const char* collation;
    std::string x, y;
    int want;
  };
  // Under utf8_bin the results follow from the bytes: 'a' is 0x61 and 'A' is 0x41, giving 1, and
  // the fullwidth a begins with 0xEF, so it sorts after 'a'. The text holding a single NUL is
  // built with an explicit length, since a plain literal would end at the NUL and become empty;
  // the empty text is its prefix and sorts first. 0xFF and 0xFE are equal under a Unicode
  // collation because each reads as one U+FFFD.
  const Case cases[] = {
      {"utf8_general_ci", a, A, 0},
      {"utf8_general_ci", e, e_acute, 0},
      {"utf8_general_ci", fullwidth_a, a, 0},
      {"utf8_general_ci", a, B, -1},
      {"utf8_bin", a, A, 1},
      {"utf8_bin", e, e_acute, -1},
      {"utf8_bin", fullwidth_a, a, 1},
      {"utf8_bin", a, B, 1},  // bytes: 'a' (0x61) after 'B' (0x42)
      {"utf8_unicode_ci", a, A, 0},
      {"utf8_unicode_ci", e, e_acute, 0},
      {"latin1_general_cs", a, A, 1},  // capitals first
      {"latin1_general_cs", fullwidth_a, a, 0},
      {"latin1_general_cs", fullwidth_A, A, 0},
      {"latin1_general_cs", e, e_acute, -1},
      {"utf32_bin", a, B, 1},  // code points
      {"utf16le_bin", a, B, 1},
      {"utf32_bin", a, A, 1},
      {"utf32_bin", fullwidth_a, a, 1},
      {"binary", "", std::string("\0", 1), -1},
      {"binary", "ab", "ab", 0},
      // Ukrainian rules: ghe with upturn is a letter of its own.
      {"koi8r_general_ci", "\xD0\xB3", "\xD2\x91", -1},
      {"koi8u_general_ci", "\xD0\xB3", "\xD2\x91", 0},
      // Invalid UTF-8 compares without failing.
      {"utf8_general_ci", "\xFF", "\xFE", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C(c.collation).CompareString(c.x, c.y), c.want)
        << c.collation << ": " << c.x << " vs " << c.y;
    // Swapping the arguments must flip the sign and leave 0 as it is; sorting with this comparison
    // depends on that.
    EXPECT_EQ(C(c.collation).CompareString(c.y, c.x), -c.want) << c.collation << " reversed";
  }
}

// Printable ASCII in each collation's order, as MySQL's tables give it: characters that
// compare equal stand together, "sp" is the space.
TEST(CollationCompareTest, ASCIIOrderIsMySQLs) {
  const std::string code_points_ci =
      "sp ! \" # $ % & ' ( ) * + , - . / 0 1 2 3 4 5 6 7 8 9 : ; < = > ? @ Aa Bb Cc Dd Ee Ff Gg "
      "Hh Ii Jj Kk Ll Mm Nn Oo Pp Qq Rr Ss Tt Uu Vv Ww Xx Yy Zz [ \\ ] ^ _ ` { | } ~";
  const std::string code_points_cs =
      "sp ! \" # $ % & ' ( ) * + , - . / 0 1 2 3 4 5 6 7 8 9 : ; < = > ? @ A a B b C c D d E e F "
      "f G g H h I i J j K k L l M m N n O o P p Q q R r S s T t U u V v W w X x Y y Z z [ \\ ] ^ "
      "_ ` { | } ~";
  const std::string bytes =
      "sp ! \" # $ % & ' ( ) * + , - . / 0 1 2 3 4 5 6 7 8 9 : ; < = > ? @ A B C D E F G H I J K "
      "L M N O P Q R S T U V W X Y Z [ \\ ] ^ _ ` a b c d e f g h i j k l m n o p q r s t u v w x "
      "y z { | } ~";
  const std::string uca =
      "sp ` ^ _ - , ; : ! ? . ' \" ( ) [ ] { } @ * / \\ & # % + < = > | ~ $ 0 1 2 3 4 5 6 7 8 9 Aa "
      "Bb Cc Dd Ee Ff Gg Hh Ii Jj Kk Ll Mm Nn Oo Pp Qq Rr Ss Tt Uu Vv Ww Xx Yy Zz";
  // Turkish: the dotted and dotless i are letters of their own.
  auto turkish = [](std::string order) { return order.replace(order.find("Ii"), 2, "I i"); };
  struct Case {
    const char* collation;
    std::string order;
  };
  const Case cases[] = {
      {"utf8mb4_general_ci", code_points_ci},
      {"utf8_general_ci", code_points_ci},
      {"utf8_general_mysql500_ci", code_points_ci},
      {"utf16_general_ci", code_points_ci},
      {"latin1_swedish_ci", code_points_ci},
      {"latin1_german2_ci", code_points_ci},
      {"cp1251_bulgarian_ci", code_points_ci},
      {"ascii_general_ci", code_points_ci},
      {"latin5_turkish_ci", turkish(code_points_ci)},
      {"latin1_general_cs", code_points_cs},
      {"cp1250_czech_cs", code_points_cs},
      {"utf8mb4_unicode_ci", uca},
      {"utf8mb4_unicode_520_ci", uca},
      {"utf16_spanish_ci", uca},
      {"utf8mb4_turkish_ci", turkish(uca)},
      {"utf8mb4_bin", bytes},
      {"utf32_bin", bytes},
      {"utf16le_bin", bytes},
      {"binary", bytes},
  };
  for (const Case& c : cases) {
    const Collation& col = C(c.collation);
    std::vector<std::string> chars;
    // Covers the 95 characters from 0x20 to 0x7E. Stopping at '~' also keeps ch in range where
    // char is signed: the last increment gives 127, which still fits.
    for (char ch = ' '; ch <= '~'; ++ch) chars.emplace_back(1, ch);
    // The sort must be stable: characters that compare equal then keep their code-point order, so
    // a case-insensitive collation gives "Aa" every time. With an unstable sort the pair could
    // come out as "aA".
    std::stable_sort(chars.begin(), chars.end(), [&](const std::string& x, const std::string& y) {
      return col.CompareString(x, y) < 0;
    });
    std::string order;
    for (size_t i = 0; i < chars.size(); ++i) {
      // A separator is written where neighbours differ and left out where they are equal. 'A' and
      // 'a' comparing equal and 'B' after them give "Aa B", while a case-sensitive order gives "A
      // a B".
      if (i > 0) order += col.CompareString(chars[i - 1], chars[i]) == 0 ? "" : " ";
      order += chars[i] == " " ? "sp" : chars[i];
    }
    EXPECT_EQ(order, c.order) << c.collation;
  }
}

// std::string::compare promises just the sign of its result, while CompareString gives exactly -1,
// 0 or 1, so the former is reduced before the two are compared.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(CollationKeyTest, KeyOrderIsComparisonOrder) {
  const std::vector<std::string> texts = {
      "",         "a",        "A",   "abc",      "ABC",          "abd",
      "b",        "B",        "e",   "\xC3\xA9", "\xEF\xBD\x81", "zz",
      "\xD0\xB3", "\xD2\x91", "ss",  "\xC3\x9F", "a b",          "10",
      "9",        "\xFF",     "+30", "-3",       "_a",           "a_",
      "[",        "Z",        "`"};
  for (const char* name : {"utf8_general_ci", "utf8_unicode_ci", "latin1_general_cs",
                           "utf8mb4_german2_ci", "utf32_bin", "koi8r_general_ci", "utf8_bin"}) {
    const Collation& c = C(name);
    // One buffer serves all the keys of a collation, two for each of the 27 x 27 pairs, with no
    // Reset in between, so a key that picked up bytes of an earlier one would show as a wrong
    // order.
    KeyBuffer buffer;
    for (const std::string& x : texts) {
      for (const std::string& y : texts) {
        // Both keys come from the same buffer and are needed together, which calls for the copying
        // KeyFromString; a KeyView of x would no longer be valid once y's key is made.
        std::string kx = c.KeyFromString(buffer, x);
        std::string ky = c.KeyFromString(buffer, y);
        // std::string compares its characters as unsigned bytes, which is the order keys are
        // defined in: 0xFF sorts after 0x7F.
        EXPECT_EQ(Sign(kx.compare(ky)), c.CompareString(x, y)) << name << ": " << x << " vs " << y;
      }
    }
    buffer.Reset();
  }
}

TEST(CollationKeyTest, KeysSurviveBufferReuse) {
  KeyBuffer buffer;
  const Collation& ci = C("utf8_general_ci");
  // The three keys are read after later calls and a Reset, which a view into the buffer would not
  // survive.
  std::string abc = ci.KeyFromString(buffer, "abc");
  std::string upper = ci.KeyFromString(buffer, "ABC");
  std::string abd = ci.KeyFromString(buffer, "abd");
  buffer.Reset();
  EXPECT_EQ(abc, upper);
  EXPECT_GT(abd, abc);
  // A binary collation's key is the text itself, so the ill-formed 0xFF stays as it is and is not
  // turned into U+FFFD.
  EXPECT_EQ(C("utf8_bin").KeyFromString(buffer, "AbC\xFF"), "AbC\xFF");
}

TEST(CollationKeyTest, ConcurrentFirstUseBuildsOneWorkingCollator) {
  const Collation& c = C("utf8mb4_unicode_520_ci");
  // The workers count mismatches here and the main thread asserts once they have joined. A round
  // adds at most one, as its conditions are joined by ||.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&c, &wrong] {
      // Each thread has its own buffer because a KeyBuffer must not be shared; the collation
      // itself may be.
      KeyBuffer buffer;
      for (int i = 0; i < 200; ++i) {
        if (c.CompareString("abc", "ABC") != 0 || c.CompareString("abc", "abd") != -1 ||
            c.KeyFromString(buffer, "x") != c.KeyFromString(buffer, "X")) {
          ++wrong;
        }
      }
    });
  }
  // The threads hold references to locals of this test, so they must all finish before it returns
  // and before the count is read.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// What the log receives, kept in memory.
class MemoryWriter final : public log::Writer {
 public:
  // Appends without a lock and reports success. The tests read the text after the logger has been
  // flushed and has left its scope.
  Status Write(std::string_view data) override {
    text_ += data;
    return Status::OK();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Has the signature of ucol_open and fails as ICU does, with an error code and a null collator, so
// the failure path runs the same way whatever locale data the machine has.
UCollator* RefuseToOpen(const char*, UErrorCode* status) {
  *status = U_MISSING_RESOURCE_ERROR;
  return nullptr;
}

TEST(CollatorBuildTest, ACollatorICUCannotBuildIsLoggedAsAnError) {
  // Created outside the inner block so that the captured text outlives the logger and can be
  // examined after it is gone.
  auto out = std::make_shared<MemoryWriter>();
  {
    log::ParentLogger root("CONTROL", out);
    UCollator* c =
        internal::BuildCollator("utf8mb4_czech_ci", {"cs", true, true, false}, &RefuseToOpen, root);
    EXPECT_EQ(c, nullptr);
    root.Flush();
  }
  EXPECT_NE(out->text().find(" E "), std::string::npos) << out->text();
  EXPECT_NE(out->text().find("collation utf8mb4_czech_ci: ICU cannot build its collator for "
                             "language cs (U_MISSING_RESOURCE_ERROR); it compares bytes instead"),
            std::string::npos)
      << out->text();
  // One line for the one collation.
  EXPECT_EQ(std::count(out->text().begin(), out->text().end(), '\n'), 1) << out->text();

  // The counterpart with the real opener: a collator that builds must leave the log empty.
  auto quiet = std::make_shared<MemoryWriter>();
  {
    log::ParentLogger root("CONTROL", quiet);
    UCollator* c =
        internal::BuildCollator("utf8_general_ci", {"und", true, true, true}, &ucol_open, root);
    // Stops the test here on null, since the collator is passed straight to ICU below.
    ASSERT_NE(c, nullptr);
    // ICU functions do nothing when the code they are given already holds a failure, so it must
    // start at U_ZERO_ERROR.
    UErrorCode err = U_ZERO_ERROR;
    EXPECT_EQ(ucol_strcollUTF8(c, "a", 1, "A", 1, &err), UCOL_EQUAL);
    // BuildCollator hands its result to the caller, who has to close it.
    ucol_close(c);
    root.Flush();
  }
  EXPECT_EQ(quiet->text(), "");
}

// Valid texts compared and keyed straight from UTF-8 order and key exactly as their
// UTF-16 forms did under the same collator; ill-formed ones (each maximal ill-formed
// sequence reads as one U+FFFD) still order alike by compare and by key.
TEST(CollationCompareTest, UTF8CompareMatchesUTF16Compare) {
  // U+FFFD is listed once and doubled because it is well-formed itself, yet it is also what
  // ill-formed bytes read as. The sharp s and the "e" after it are separate literals because a hex
  // escape takes every hex digit that follows, and "\x9Fe" would be read as one escape.
  std::vector<std::string> valid = {"",
                                    "a",
                                    "A",
                                    "ab",
                                    "\xC3\xA9",
                                    "e",
                                    "\xEF\xBD\x81",
                                    "\xF0\x9F\x98\x80",
                                    "\xEF\xBF\xBD",
                                    "\xEF\xBF\xBD\xEF\xBF\xBD",
                                    "\xD0\xB3",
                                    "\xD2\x91",
                                    "ss",
                                    "\xC3\x9F",
                                    "Stra\xC3\x9F"
                                    "e",
                                    "strasse"};
  // These two differ only after an embedded NUL, so code that took the NUL for the end of the text
  // would call them equal. The explicit length keeps the NUL inside the string.
  valid.push_back(std::string("a\0b", 3));
  valid.push_back(std::string("a\0c", 3));
  // The kinds of ill-formed input: a byte that cannot occur, sequences cut short after one, two or
  // three bytes, an encoded surrogate, and a stray continuation byte between letters.
  const std::vector<std::string> invalid = {"\xFF",
                                            "\xE2\x82",
                                            "\xC3",
                                            "\xED\xA0\x80",
                                            "a\x80"
                                            "b",
                                            "\xF0\x9F\x98"};
  std::vector<std::string> all = valid;
  all.insert(all.end(), invalid.begin(), invalid.end());
  for (const char* name : {"utf8_general_ci", "utf8mb4_unicode_ci", "latin1_general_cs",
                           "latin5_turkish_ci", "utf8mb4_german2_ci"}) {
    const Collation& c = C(name);
    // The reference is built from the collation's own name and options, so it follows the same
    // rules, but it belongs to this test and is closed at the end of the round. Any difference
    // then comes from the UTF-8 path.
    UCollator* ref =
        internal::BuildCollator(name, internal::OptionsOf(c), &ucol_open, *log::GlobalLogger());
    ASSERT_NE(ref, nullptr);
    KeyBuffer buffer;
    for (const std::string& x : valid) {
      const std::u16string ux = internal::ToUTF16(x);
      for (const std::string& y : valid) {
        const std::u16string uy = internal::ToUTF16(y);
        // Lengths are passed in UTF-16 units, not bytes, which also carries embedded NULs through.
        // U+1F600 is four bytes in UTF-8 but two units here.
        const UCollationResult r = ucol_strcoll(
            ref, reinterpret_cast<const UChar*>(ux.data()), static_cast<int32_t>(ux.size()),
            reinterpret_cast<const UChar*>(uy.data()), static_cast<int32_t>(uy.size()));
        const int want = r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
        EXPECT_EQ(c.CompareString(x, y), want) << name << ": " << x << " vs " << y;
      }
      uint8_t key[512];
      // ICU returns the length the key needs even when that exceeds the array, so 512 bytes must
      // be enough for every text. The longest one is 7 bytes; a much longer addition would call
      // for a larger array.
      const int32_t n = ucol_getSortKey(ref, reinterpret_cast<const UChar*>(ux.data()),
                                        static_cast<int32_t>(ux.size()), key, sizeof key);
      // Must hold before n - 1 is used as a size: with n at 0 the cast would give a huge length.
      ASSERT_GT(n, 0);
      // getSortKey ends its key with a zero byte that adds nothing to the order.
      EXPECT_EQ(c.KeyFromString(buffer, x),
                std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(n - 1)))
          << name << ": " << x;
    }
    // Ill-formed texts have no UTF-16 original to compare with, so this pass asks for consistency
    // instead: swapping the texts flips the sign, and the keys order as the comparison does.
    for (const std::string& x : all) {
      for (const std::string& y : all) {
        const int got = c.CompareString(x, y);
        EXPECT_EQ(c.CompareString(y, x), -got) << name << ": " << x << " vs " << y;
        const std::string kx = c.KeyFromString(buffer, x);
        const std::string ky = c.KeyFromString(buffer, y);
        EXPECT_EQ(Sign(kx.compare(ky)), got) << name << ": " << x << " vs " << y;
      }
    }
    EXPECT_EQ(c.CompareString("\xFF", "\xEF\xBF\xBD"), 0) << name;
    ucol_close(ref);
  }
}

TEST(CharsetTest, RoundTrips) {
  struct Case {
    const char* charset;
    std::string utf8;
    std::string bytes;
  };
  // Both directions are checked, so each pair must map one to one. The euro sign as 0x80 shows
  // that latin1 is the Windows-1252 layout. gb2312 is written in the seven-bit HZ form: gbk's D6
  // D0 without the high bits is 56 50, the letters "VP", between the shifts "~{" and "~}". utf16
  // and utf32 are big-endian without a byte-order mark. Texts with NULs need explicit lengths.
  const Case cases[] = {
      {"latin1", "\xE2\x82\xAC", "\x80"},
      {"latin1", "caf\xC3\xA9", "caf\xE9"},
      {"latin2", "\xC5\x82", "\xB3"},
      {"cp1251", "\xD0\x96", "\xC6"},
      {"koi8r", "\xD0\x96", "\xF6"},
      {"greek", "\xCE\xA9", "\xD9"},
      {"hebrew", "\xD7\x90", "\xE0"},
      {"sjis", "\xE3\x81\x82", "\x82\xA0"},
      {"ujis", "\xE3\x81\x82", "\xA4\xA2"},
      {"euckr", "\xEA\xB0\x80", "\xB0\xA1"},
      {"gbk", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"big5", "\xE4\xB8\xAD", "\xA4\xA4"},
      {"gb2312", "\xE4\xB8\xAD", "~{VP~}"},
      {"macroman", "\xC3\xA9", "\x8E"},
      {"utf16", "A\xE2\x82\xAC",
       std::string("\x00"
                   "A"
                   "\x20\xAC",
                   4)},
      {"utf16le", "A", std::string("A\x00", 2)},
      {"utf32", "\xF0\x9F\x98\x80", std::string("\x00\x01\xF6\x00", 4)},
      {"utf8", "h\xC3\xA9", "h\xC3\xA9"},
      {"utf8mb4", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"binary", std::string("\xFF\x00\x01", 3), std::string("\xFF\x00\x01", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const Charset& cs = **GetCharset(c.charset);
    Result<std::string> decoded = cs.Decode(c.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.status().ToString();
    EXPECT_EQ(*decoded, c.utf8);
    Result<std::string> encoded = cs.Encode(c.utf8);
    ASSERT_TRUE(encoded.ok()) << encoded.status().ToString();
    EXPECT_EQ(*encoded, c.bytes);
  }
}

TEST(CharsetTest, ReplacementsInsteadOfFailures) {
  const Charset& latin1 = **GetCharset("latin1");
  EXPECT_EQ(*latin1.Encode("\xD0\x96"), "\x1A");  // Cyrillic Zhe has no latin1 byte
  EXPECT_EQ(*latin1.Encode("a\xFF"
                           "b"),
            "a\x1A"
            "b");  // invalid UTF-8 reads as U+FFFD
  // Zhe exists in sjis as 84 47 and the euro sign does not, so only the second character is
  // replaced.
  EXPECT_EQ(*(*GetCharset("sjis"))->Encode("\xD0\x96\xE2\x82\xAC"), "\x84\x47\x1A");
  EXPECT_EQ(*(*GetCharset("gb2312"))->Encode("\xE0\xB8\x81"), "\x1A");  // Thai ko kai
  // A literal tilde is doubled because the tilde introduces the shifts. The Chinese character is
  // followed by "~}" before the substitute, so the 0x1A stands in ASCII mode: "a", "~~", "~{VP~}",
  // 0x1A.
  EXPECT_EQ(*(*GetCharset("gb2312"))->Encode("a~\xE4\xB8\xAD\xE0\xB8\x81"), "a~~~{VP~}\x1A");
  // The same rules backwards: "~~" gives one tilde and "~{VP~}" one character. The final "~{V"
  // holds half a character, and that half becomes a single U+FFFD.
  EXPECT_EQ(*(*GetCharset("gb2312"))->Decode("a~~b~{VP~}c~{V"),
            "a~b\xE4\xB8\xAD"
            "c\xEF\xBF\xBD");
  // The IBM PC code pages keep ASCII controls where they are.
  for (const char* name : {"cp850", "cp866", "cp852", "sjis"}) {
    const Charset& cs = **GetCharset(name);
    EXPECT_EQ(*cs.Decode("\x1A\x1C\x7F"), "\x1A\x1C\x7F") << name;
    EXPECT_EQ(*cs.Encode("\x1A\x1C\x7F"), "\x1A\x1C\x7F") << name;
  }
  // Undecodable bytes become U+FFFD.
  EXPECT_EQ(*(*GetCharset("sjis"))->Decode("\xFF"), "\xEF\xBF\xBD");
  // D8 00 is a high surrogate with no partner.
  EXPECT_EQ(*(*GetCharset("utf16"))->Decode(std::string("\xD8\x00", 2)), "\xEF\xBF\xBD");
  EXPECT_EQ(*(*GetCharset("utf8"))->Decode("a\xC3"), "a\xEF\xBF\xBD");
  // An encoded surrogate gives three replacements, one per byte: A0 cannot follow ED, so the
  // sequence breaks after its first byte, and the other two are stray continuation bytes.
  EXPECT_EQ(*(*GetCharset("utf8"))->Encode("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // A sequence cut short at the end is undecodable too, not a failure.
  EXPECT_EQ(*(*GetCharset("utf16"))->Decode("A"), "\xEF\xBF\xBD");
  // Three of the four bytes of a unit are missing their last one; the remainder counts as one
  // undecodable sequence, not three.
  EXPECT_EQ(*(*GetCharset("utf32"))->Decode(std::string("\x00\x00\x00", 3)), "\xEF\xBF\xBD");
  EXPECT_EQ(*(*GetCharset("sjis"))->Decode("a\x82"), "a\xEF\xBF\xBD");
  // The byte-order mark is a character like any other.
  EXPECT_EQ(*(*GetCharset("utf16"))
                 ->Decode(std::string("\xFE\xFF\x00"
                                      "A",
                                      4)),
            "\xEF\xBB\xBF"
            "A");
  // Empty in, empty out, and that is not a failure.
  for (const Charset* cs : Charsets()) {
    // An empty result is also what a broken conversion might leave behind, so each character set
    // has to report success for empty input.
    EXPECT_EQ(*cs->Decode(""), "") << cs->Name();
    EXPECT_EQ(*cs->Encode(""), "") << cs->Name();
  }
}

TEST(CharsetTest, EveryCharsetRoundTripsASCII) {
  const std::string ascii = "SELECT 1, 'x' FROM t WHERE a <> b;";
  for (const Charset* cs : Charsets()) {
    // The encoded form is not compared because it differs by set: the 34 characters take 34 bytes
    // in latin1 but 136 in utf32. What must hold for every set is that decoding restores the
    // statement.
    Result<std::string> enc = cs->Encode(ascii);
    ASSERT_TRUE(enc.ok()) << cs->Name();
    Result<std::string> dec = cs->Decode(*enc);
    ASSERT_TRUE(dec.ok()) << cs->Name();
    EXPECT_EQ(*dec, ascii) << cs->Name();
  }
}

}  // namespace
}  // namespace dravo::collation
