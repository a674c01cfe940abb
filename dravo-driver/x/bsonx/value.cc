/*
 * Makes, reads, prints and compares the typed value that the containers hold. A value is a type
 * code plus one of two stores: small payloads lie in a byte array inside the object, the others in
 * a variant of shared pointers, container handles and a decimal, so copying a value does not
 * duplicate a long text or a document's elements. The constructors set the code and the matching
 * store together, and the readers go by the code to know where to look. Code 0, the default-made
 * state, counts as null. Getters come in pairs, one returning an empty optional on a wrong type
 * and the other throwing.
 */
#include "dravo-driver/x/bsonx/value.h"

#include <bit>
#include <cstring>

#include "internal/textfmt/float.h"
#include "internal/textfmt/value.h"

namespace dravo::bsonx {

using BT = bsontype::Type;

namespace {

// A length byte precedes inline text, so the store must have room for 15 bytes. A higher limit
// must be matched by the store, or WithText would write past its end.
constexpr size_t kInlineTextMax = 14;

}  // namespace

// Joins the first sizeof(T) inline bytes, lowest first, so the layout is the same on every host
// and matches BSON's byte order. The type code is not looked at: the caller must have checked it,
// since any bytes make some number.
template <typename T>
T Val::Inline() const {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 15);
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(bootstrap_[i]) << (8 * i);
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(bits);
  } else {
    // Narrowing brings the sign back: the bytes FE FF FF FF gather to 4294967294, which as int32_t
    // is -2.
    return static_cast<T>(bits);
  }
}

// The counterpart of Inline. It writes sizeof(T) bytes and leaves the others as they are, so the
// constructors start from a fresh Val. The 64-bit accumulator is enough for double and the 64-bit
// integers, the widest types stored this way.
template <typename T>
void Val::SetInline(T v) {
  uint64_t bits;
  if constexpr (std::is_same_v<T, double>) {
    bits = std::bit_cast<uint64_t>(v);
  } else {
    bits = static_cast<uint64_t>(v);
  }
  for (size_t i = 0; i < sizeof(T); ++i) bootstrap_[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Text of up to 14 bytes goes inline behind its length, so "abc" becomes 3, a, b, c; longer text
// moves into a shared string. Both forms keep the length, so zero bytes inside the text survive.
// Which form was taken shows only in primitive_, and Text decides by that.
Val Val::WithText(BT t, std::string_view s) {
  Val v;
  v.t_ = t;
  if (s.size() <= kInlineTextMax) {
    v.bootstrap_[0] = static_cast<uint8_t>(s.size());
    std::memcpy(v.bootstrap_.data() + 1, s.data(), s.size());
  } else {
    v.primitive_ = std::make_shared<const std::string>(s);
  }
  return v;
}

// The view points into this Val or into its shared string, so it must not outlive the Val or an
// assignment to it. The getters therefore copy it before returning. As with Inline, the caller has
// checked the type.
std::string_view Val::Text() const {
  if (const auto* held = std::get_if<std::shared_ptr<const std::string>>(&primitive_)) {
    return **held;
  }
  return std::string_view(reinterpret_cast<const char*>(bootstrap_.data() + 1), bootstrap_[0]);
}

// Does not return, which the plain getters count on: they dereference the optional right after the
// call. The stored code is passed on unchanged, so a default-made Val reports 0 here and not Null.
void Val::Mismatch(const char* method) const {
  throw RawFault(MakeError<ElementTypeError>(method, t_));
}

// Accepts just the four types that are complete without a payload. Another code would make a value
// whose readers expect a payload that was never stored, so the call throws instead.
Val Val::Marker(BT t) {
  if (t != BT::Undefined && t != BT::Null && t != BT::MinKey && t != BT::MaxKey) {
    throw InternalFault("Val::Marker given a type that has a value");
  }
  Val v;
  v.t_ = t;
  return v;
}

// ---- Constructors ----

Val Double(double f) {
  Val v;
  v.t_ = BT::Double;
  v.SetInline(f);
  return v;
}

Val String(std::string_view s) { return Val::WithText(BT::String, s); }
Val JavaScript(std::string_view code) { return Val::WithText(BT::JavaScript, code); }
Val Symbol(std::string_view symbol) { return Val::WithText(BT::Symbol, symbol); }

// The type becomes EmbeddedDocument only once a non-null Doc or MDoc is found; nullptr, a null
// handle and an Arr come out as Null. A value typed so here has one of the two in primitive_,
// which the getters take for granted. It is the handle that is stored, so elements added to the
// document later are seen through the value.
Val Document(const IDoc* doc) {
  Val v;
  v.t_ = BT::Null;
  if (doc == nullptr) return v;
  if (doc->kind() == IDoc::Kind::kDoc) {
    const auto& d = static_cast<const Doc&>(*doc);
    if (d.IsNull()) return v;
    v.t_ = BT::EmbeddedDocument;
    v.primitive_ = d;
  } else if (doc->kind() == IDoc::Kind::kMDoc) {
    const auto& m = static_cast<const MDoc&>(*doc);
    if (m.IsNull()) return v;
    v.t_ = BT::EmbeddedDocument;
    v.primitive_ = m;
  }
  return v;
}

// A null array becomes the Null type, while an empty one stays an Array of length 0.
Val Array(const Arr& a) {
  Val v;
  v.t_ = BT::Null;
  if (a.IsNull()) return v;
  v.t_ = BT::Array;
  v.primitive_ = a;
  return v;
}

Val Binary(uint8_t subtype, std::vector<uint8_t> data) {
  Val v;
  v.t_ = BT::Binary;
  // Held behind a pointer to const: copies of the Val share one block of bytes, and none can
  // change it under the others.
  v.primitive_ =
      std::make_shared<const primitive::Binary>(primitive::Binary{subtype, std::move(data)});
  return v;
}

Val ObjectID(const primitive::ObjectID& oid) {
  Val v;
  v.t_ = BT::ObjectID;
  // The 12 bytes keep their own order and bypass SetInline, since they are an identifier and not a
  // number.
  std::memcpy(v.bootstrap_.data(), oid.bytes.data(), oid.bytes.size());
  return v;
}

Val Boolean(bool b) {
  Val v;
  v.t_ = BT::Boolean;
  v.bootstrap_[0] = b ? 1 : 0;
  return v;
}

Val DateTime(int64_t millis) {
  Val v;
  v.t_ = BT::DateTime;
  v.SetInline(millis);
  return v;
}

Val Regex(std::string pattern, std::string options) {
  Val v;
  v.t_ = BT::Regex;
  v.primitive_ = std::make_shared<const primitive::Regex>(
      primitive::Regex{std::move(pattern), std::move(options)});
  return v;
}

Val DBPointer(std::string ns, const primitive::ObjectID& oid) {
  Val v;
  v.t_ = BT::DBPointer;
  v.primitive_ =
      std::make_shared<const primitive::DBPointer>(primitive::DBPointer{std::move(ns), oid});
  return v;
}

// Unlike Document(), this keeps the scope in the form given: a null Doc stays a null Doc and an
// Arr stays an Arr. With nullptr, s remains in its default state, which holds no container and
// which ScopeDoc turns back into nullptr.
Val CodeWithScope(std::string code, const IDoc* scope) {
  Val v;
  v.t_ = BT::CodeWithScope;
  Val::Scope s;
  if (scope != nullptr) {
    switch (scope->kind()) {
      case IDoc::Kind::kDoc:
        s = static_cast<const Doc&>(*scope);
        break;
      case IDoc::Kind::kMDoc:
        s = static_cast<const MDoc&>(*scope);
        break;
      case IDoc::Kind::kArr:
        s = static_cast<const Arr&>(*scope);
        break;
    }
  }
  v.primitive_ = std::make_shared<const Val::HeldCodeWithScope>(
      Val::HeldCodeWithScope{std::move(code), std::move(s)});
  return v;
}

Val Int32(int32_t i) {
  Val v;
  v.t_ = BT::Int32;
  v.SetInline(i);
  return v;
}

Val Timestamp(uint32_t t, uint32_t i) {
  Val v;
  v.t_ = BT::Timestamp;
  // Increment in bytes 0-3, time in 4-7: the order of the wire.
  v.SetInline(static_cast<uint64_t>(i) | (static_cast<uint64_t>(t) << 32));
  return v;
}

Val Int64(int64_t i) {
  Val v;
  v.t_ = BT::Int64;
  v.SetInline(i);
  return v;
}

Val Decimal128(const primitive::Decimal128& d) {
  Val v;
  v.t_ = BT::Decimal128;
  v.primitive_ = d;
  return v;
}

// ---- Queries ----

BT Val::Type() const { return t_ == BT{} ? BT::Null : t_; }
bool Val::IsZero() const { return t_ == BT{} || t_ == BT::Null; }
// DateTime and Timestamp are stored as integers but do not count as numbers.
bool Val::IsNumber() const {
  const BT t = Type();
  return t == BT::Double || t == BT::Int32 || t == BT::Int64 || t == BT::Decimal128;
}

// Each getter pair: the OK form decides, the plain form throws on a mismatch.
#define DRAVO_BSONX_GETTER(Ret, Name)      \
  Ret Val::Name() const {                  \
    auto r = Name##OK();                   \
    if (!r) Mismatch("bson.Value." #Name); \
    return *std::move(r);                  \
  }
// For types without a payload: the plain form has nothing to return and only throws on a mismatch.
// The stored code is compared directly, which fits a type with a single code; null has two, 0 and
// Null, and so has a pair written out by hand.
#define DRAVO_BSONX_CHECK(Name, Code)               \
  void Val::Name() const {                          \
    if (!Name##OK()) Mismatch("bson.Value." #Name); \
  }                                                 \
  bool Val::Name##OK() const { return t_ == (Code); }

DRAVO_BSONX_GETTER(double, Double)
std::optional<double> Val::DoubleOK() const {
  // Numbers are not converted: a value holding Int32 3 gives no result here, and the other numeric
  // getters are as strict.
  if (!Is(BT::Double)) return std::nullopt;
  return Inline<double>();
}

DRAVO_BSONX_GETTER(std::string, StringValue)
std::optional<std::string> Val::StringValueOK() const {
  if (!Is(BT::String)) return std::nullopt;
  return std::string(Text());
}

DRAVO_BSONX_GETTER(bsonx::Doc, Document)
std::optional<bsonx::Doc> Val::DocumentOK() const {
  if (!Is(BT::EmbeddedDocument)) return std::nullopt;
  // A held Doc comes back as a handle on the same list. A held MDoc is copied into a new Doc, so
  // appending to that result does not reach the map, and its order is whatever the map's iteration
  // gives.
  if (const auto* d = std::get_if<bsonx::Doc>(&primitive_)) return *d;
  const auto& m = std::get<bsonx::MDoc>(primitive_);
  bsonx::Doc out;
  for (const auto& [k, v] : m.Entries()) out.Append(k, v);
  return out;
}

DRAVO_BSONX_GETTER(bsonx::MDoc, MDocument)
std::optional<bsonx::MDoc> Val::MDocumentOK() const {
  if (!Is(BT::EmbeddedDocument)) return std::nullopt;
  if (const auto* m = std::get_if<bsonx::MDoc>(&primitive_)) return *m;
  bsonx::MDoc out = bsonx::MDoc::Empty();
  // Assigning by key lets a later element overwrite an earlier one: {"a": 1, "a": 2} becomes the
  // single entry a = 2.
  for (const Elem& e : std::get<bsonx::Doc>(primitive_).Elements()) {
    out.MutableEntries()[e.Key] = e.Value;
  }
  return out;
}

DRAVO_BSONX_GETTER(bsonx::Arr, Array)
std::optional<bsonx::Arr> Val::ArrayOK() const {
  if (!Is(BT::Array)) return std::nullopt;
  return std::get<bsonx::Arr>(primitive_);
}

DRAVO_BSONX_GETTER(bsoncore::BinaryView, Binary)
std::optional<bsoncore::BinaryView> Val::BinaryOK() const {
  if (!Is(BT::Binary)) return std::nullopt;
  const auto& b = *std::get<std::shared_ptr<const primitive::Binary>>(primitive_);
  return bsoncore::BinaryView{b.Subtype, bsoncore::ByteView(b.Data)};
}

DRAVO_BSONX_CHECK(Undefined, BT::Undefined)

DRAVO_BSONX_GETTER(primitive::ObjectID, ObjectID)
std::optional<primitive::ObjectID> Val::ObjectIDOK() const {
  if (!Is(BT::ObjectID)) return std::nullopt;
  primitive::ObjectID oid;
  std::memcpy(oid.bytes.data(), bootstrap_.data(), oid.bytes.size());
  return oid;
}

DRAVO_BSONX_GETTER(bool, Boolean)
std::optional<bool> Val::BooleanOK() const {
  if (!Is(BT::Boolean)) return std::nullopt;
  return bootstrap_[0] == 1;
}

DRAVO_BSONX_GETTER(int64_t, DateTime)
std::optional<int64_t> Val::DateTimeOK() const {
  if (!Is(BT::DateTime)) return std::nullopt;
  return Inline<int64_t>();
}

DRAVO_BSONX_GETTER(primitive::TimeMillis, Time)
std::optional<primitive::TimeMillis> Val::TimeOK() const {
  if (!Is(BT::DateTime)) return std::nullopt;
  // A point in time at millisecond precision: negative counts lie before the epoch
  // (-1 is 999 milliseconds into the second before it).
  return primitive::DateTime(Inline<int64_t>()).Time();
}

void Val::Null() const {
  if (!NullOK()) Mismatch("bson.Value.Null");
}
bool Val::NullOK() const { return t_ == BT{} || t_ == BT::Null; }

DRAVO_BSONX_GETTER(primitive::Regex, Regex)
std::optional<primitive::Regex> Val::RegexOK() const {
  if (!Is(BT::Regex)) return std::nullopt;
  return *std::get<std::shared_ptr<const primitive::Regex>>(primitive_);
}

DRAVO_BSONX_GETTER(primitive::DBPointer, DBPointer)
std::optional<primitive::DBPointer> Val::DBPointerOK() const {
  if (!Is(BT::DBPointer)) return std::nullopt;
  return *std::get<std::shared_ptr<const primitive::DBPointer>>(primitive_);
}

DRAVO_BSONX_GETTER(std::string, JavaScript)
std::optional<std::string> Val::JavaScriptOK() const {
  if (!Is(BT::JavaScript)) return std::nullopt;
  return std::string(Text());
}

DRAVO_BSONX_GETTER(std::string, Symbol)
std::optional<std::string> Val::SymbolOK() const {
  if (!Is(BT::Symbol)) return std::nullopt;
  return std::string(Text());
}

// Brings the scope into the form of a Doc, whichever container it was given as. A null MDoc or Arr
// gives a null Doc, as does a scope that was never given.
Doc Val::ScopeAsDoc(const Scope& s) {
  if (const auto* d = std::get_if<bsonx::Doc>(&s)) return *d;
  if (const auto* m = std::get_if<bsonx::MDoc>(&s)) {
    // This test must come before the conversion: Document() makes a Null value of a null map, and
    // the Document getter would throw on that.
    if (m->IsNull()) return bsonx::Doc();
    return bsonx::Document(*m).Document();
  }
  if (const auto* a = std::get_if<bsonx::Arr>(&s)) {
    if (a->IsNull()) return bsonx::Doc();
    bsonx::Doc out = bsonx::Doc::Empty();
    // Positions become keys, so [7, 8] turns into {"0": 7, "1": 8}, the way BSON writes an array.
    for (size_t i = 0; i < a->Len(); ++i) out.Append(std::to_string(i), (*a)[i]);
    return out;
  }
  return bsonx::Doc();
}

DRAVO_BSONX_GETTER(CodeWithScopeValue, CodeWithScope)
std::optional<CodeWithScopeValue> Val::CodeWithScopeOK() const {
  if (!Is(BT::CodeWithScope)) return std::nullopt;
  const auto& held = *std::get<std::shared_ptr<const HeldCodeWithScope>>(primitive_);
  return CodeWithScopeValue{held.code, ScopeAsDoc(held.scope)};
}

DRAVO_BSONX_GETTER(int32_t, Int32)
std::optional<int32_t> Val::Int32OK() const {
  if (!Is(BT::Int32)) return std::nullopt;
  return Inline<int32_t>();
}

DRAVO_BSONX_GETTER(primitive::Timestamp, Timestamp)
std::optional<primitive::Timestamp> Val::TimestampOK() const {
  if (!Is(BT::Timestamp)) return std::nullopt;
  // Undoes the packing: 0x100000002 gives the time 1 from its high half and the increment 2 from
  // its low half.
  const auto bits = Inline<uint64_t>();
  return primitive::Timestamp{static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
}

DRAVO_BSONX_GETTER(int64_t, Int64)
std::optional<int64_t> Val::Int64OK() const {
  if (!Is(BT::Int64)) return std::nullopt;
  return Inline<int64_t>();
}

DRAVO_BSONX_GETTER(primitive::Decimal128, Decimal128)
std::optional<primitive::Decimal128> Val::Decimal128OK() const {
  if (!Is(BT::Decimal128)) return std::nullopt;
  return std::get<primitive::Decimal128>(primitive_);
}

DRAVO_BSONX_CHECK(MinKey, BT::MinKey)
DRAVO_BSONX_CHECK(MaxKey, BT::MaxKey)

#undef DRAVO_BSONX_GETTER
#undef DRAVO_BSONX_CHECK

// ---- Native value, text form, equality ----

std::any Val::Interface() const {
  // Switching on Type() and not on t_ sends a default-made Val to the null case. Some types share
  // a result: JavaScript and Symbol come back as plain strings and DateTime as an int64_t, so a
  // caller who must tell them apart has to ask Type() too.
  switch (Type()) {
    case BT::Double:
      return Inline<double>();
    case BT::String:
    case BT::JavaScript:
    case BT::Symbol:
      return std::string(Text());
    case BT::EmbeddedDocument:
      // The held form is returned without conversion, so a caller's any_cast must be ready for a
      // Doc as well as an MDoc.
      if (const auto* d = std::get_if<bsonx::Doc>(&primitive_)) return *d;
      return std::get<bsonx::MDoc>(primitive_);
    case BT::Array:
      return std::get<bsonx::Arr>(primitive_);
    case BT::Binary:
      return *std::get<std::shared_ptr<const primitive::Binary>>(primitive_);
    case BT::Undefined:
      return primitive::Undefined{};
    case BT::ObjectID:
      return *ObjectIDOK();
    case BT::Boolean:
      return bootstrap_[0] == 1;
    case BT::DateTime:
      return Inline<int64_t>();
    case BT::Regex:
      return *RegexOK();
    case BT::DBPointer:
      return *DBPointerOK();
    case BT::CodeWithScope: {
      const auto& held = *std::get<std::shared_ptr<const HeldCodeWithScope>>(primitive_);
      primitive::CodeWithScope cws;
      cws.Code = primitive::JavaScript{held.code};
      // Assigns the scope as the container type it is held as. When no scope was given nothing is
      // assigned, and cws.Scope stays as it was made.
      std::visit(
          [&cws](const auto& s) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) cws.Scope = s;
          },
          held.scope);
      return cws;
    }
    case BT::Int32:
      return Inline<int32_t>();
    case BT::Timestamp:
      return *TimestampOK();
    case BT::Int64:
      return Inline<int64_t>();
    case BT::Decimal128:
      return std::get<primitive::Decimal128>(primitive_);
    case BT::MaxKey:
      return primitive::MaxKey{};
    case BT::MinKey:
      return primitive::MinKey{};
    default:
      return primitive::Null{};
  }
}

std::string Val::String() const {
  // The text does not tell the type: String("1") and Int32(1) both give 1, and a DateTime prints
  // its bare millisecond count.
  switch (Type()) {
    case BT::Double:
      return textfmt::FormatG(Inline<double>());
    case BT::String:
    case BT::JavaScript:
    case BT::Symbol:
      return std::string(Text());
    case BT::EmbeddedDocument:
      if (const auto* d = std::get_if<bsonx::Doc>(&primitive_)) return d->String();
      return std::get<bsonx::MDoc>(primitive_).String();
    case BT::Array:
      return std::get<bsonx::Arr>(primitive_).String();
    case BT::Binary: {
      const auto& b = *std::get<std::shared_ptr<const primitive::Binary>>(primitive_);
      return "{" + textfmt::FormatValue(b.Subtype) + " " + textfmt::FormatList(b.Data) + "}";
    }
    case BT::ObjectID:
      return ObjectIDOK()->String();
    case BT::Boolean:
      return bootstrap_[0] == 1 ? "true" : "false";
    case BT::DateTime:
    case BT::Int64:
      return textfmt::FormatInt(Inline<int64_t>());
    case BT::Int32:
      return textfmt::FormatInt(Inline<int32_t>());
    case BT::Regex:
      return RegexOK()->String();
    case BT::DBPointer:
      return DBPointerOK()->String();
    case BT::CodeWithScope: {
      const auto& held = *std::get<std::shared_ptr<const HeldCodeWithScope>>(primitive_);
      return "{\"code\": \"" + held.code + "\", \"scope\": " + ScopeText(held.scope) + "}";
    }
    case BT::Timestamp: {
      // Time first, then increment: Timestamp(1, 2) prints as {1 2}.
      const primitive::Timestamp ts = *TimestampOK();
      return "{" + textfmt::FormatUint(ts.T) + " " + textfmt::FormatUint(ts.I) + "}";
    }
    case BT::Decimal128:
      return std::get<primitive::Decimal128>(primitive_).String();
    default:
      // Undefined, null, min key, max key: records without fields.
      return "{}";
  }
}

// A null Doc given as scope prints as bson.Document{}; only a scope that was never given prints as
// <nil>.
std::string Val::ScopeText(const Scope& s) {
  if (const auto* d = std::get_if<Doc>(&s)) return d->String();
  if (const auto* m = std::get_if<MDoc>(&s)) return m->String();
  if (const auto* a = std::get_if<Arr>(&s)) return a->String();
  return "<nil>";
}

// The pointer leads into s itself, so it holds only while s lives unchanged. A null container
// still gives a non-null pointer; nullptr means that no scope was given.
const IDoc* Val::ScopeDoc(const Scope& s) {
  if (const auto* d = std::get_if<Doc>(&s)) return d;
  if (const auto* m = std::get_if<MDoc>(&s)) return m;
  if (const auto* a = std::get_if<Arr>(&s)) return a;
  return nullptr;
}

bool Val::Equal(const Val& other) const {
  // Types come before payloads, so Int32(1) and Int64(1) differ, and the cases below may read both
  // sides as one type. Type() folds code 0 into Null, which lets a default-made Val equal Null().
  if (Type() != other.Type()) return false;
  if (IsZero() && other.IsZero()) return true;
  switch (Type()) {
    case BT::Double:
    case BT::DateTime:
    case BT::Timestamp:
    case BT::Int64:
      // These four types fill the first eight inline bytes. For Double this compares bits and not
      // numbers: a NaN equals a NaN with the same bits, while 0.0 and -0.0 differ.
      return std::memcmp(bootstrap_.data(), other.bootstrap_.data(), 8) == 0;
    case BT::String:
    case BT::JavaScript:
    case BT::Symbol:
      return Text() == other.Text();
    case BT::EmbeddedDocument: {
      const bool either_map = std::holds_alternative<bsonx::MDoc>(primitive_) ||
                              std::holds_alternative<bsonx::MDoc>(other.primitive_);
      // One map is enough to drop order from the comparison, since both sides are then taken as
      // MDoc. Of equal keys in a Doc just the last counts: {"a": 1, "a": 2} equals a map with a =
      // 2. Two Docs go past this and keep their order.
      if (either_map) {
        bsonx::MDoc a = *MDocumentOK();
        bsonx::MDoc b = *other.MDocumentOK();
        return a.Equal(&b);
      }
      const auto& a = std::get<bsonx::Doc>(primitive_);
      const auto& b = std::get<bsonx::Doc>(other.primitive_);
      return a.Equal(&b);
    }
    case BT::Array:
      return std::get<bsonx::Arr>(primitive_).Equal(std::get<bsonx::Arr>(other.primitive_));
    case BT::Binary:
      return std::get<std::shared_ptr<const primitive::Binary>>(primitive_)
          ->Equal(*std::get<std::shared_ptr<const primitive::Binary>>(other.primitive_));
    case BT::ObjectID:
      // An ObjectID takes 12 bytes; inline bytes after them are not part of the value.
      return std::memcmp(bootstrap_.data(), other.bootstrap_.data(), 12) == 0;
    case BT::Boolean:
      return bootstrap_[0] == other.bootstrap_[0];
    case BT::Regex:
      return *RegexOK() == *other.RegexOK();
    case BT::DBPointer:
      return *DBPointerOK() == *other.DBPointerOK();
    case BT::CodeWithScope: {
      const auto& a = *std::get<std::shared_ptr<const HeldCodeWithScope>>(primitive_);
      const auto& b = *std::get<std::shared_ptr<const HeldCodeWithScope>>(other.primitive_);
      if (a.code != b.code) return false;
      // The first scope decides how the two are compared.
      const IDoc* first = ScopeDoc(a.scope);
      const IDoc* second = ScopeDoc(b.scope);
      // These two tests come before Doc::Equal, which counts a null Doc as equal to nullptr. Here
      // a null Doc as scope and no scope at all are different, whichever side comes first.
      if (first == nullptr) return second == nullptr;
      if (second == nullptr) return false;
      if (first->kind() == IDoc::Kind::kDoc) return static_cast<const Doc*>(first)->Equal(second);
      if (first->kind() == IDoc::Kind::kMDoc) return static_cast<const MDoc*>(first)->Equal(second);
      return false;
    }
    case BT::Int32:
      return Inline<int32_t>() == other.Inline<int32_t>();
    case BT::Decimal128:
      // Goes by the encoded bytes and not by the number, so one number written with two different
      // exponents is unequal.
      return std::get<primitive::Decimal128>(primitive_).GetBytes() ==
             std::get<primitive::Decimal128>(other.primitive_).GetBytes();
    default:
      // Undefined, min key, max key.
      return true;
  }
}

// Keys are compared byte for byte, so k and K differ, and the values are looked at only when the
// keys agree.
bool Elem::Equal(const Elem& other) const { return Key == other.Key && Value.Equal(other.Value); }

// A container value brings its own nested text, as in bson.Element{"b": bson.Document{}}.
std::string Elem::String() const { return "bson.Element{\"" + Key + "\": " + Value.String() + "}"; }

}  // namespace dravo::bsonx
