#include "internal/bsonutil/bsonutil.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/text_forms.h"
#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-tools/common/util/util.h"
#include "internal/numutil/arith.h"
#include "internal/numutil/ascii.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"

namespace dravo::bsonutil {

namespace p = primitive;

namespace {

// Values of these types are built here and may sit in Any slots that the
// codecs meet; they are described once before the first encoding.
void DescribeHeldTypes() {
  static const bool kDone = [] {
    bsoncodec::TypeOf<PlainList>();
    bsoncodec::TypeOf<Pipeline>();
    return true;
  }();
  (void)kDone;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<std::string> RelaxedText(const p::D& d) {
  DescribeHeldTypes();
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bson::MarshalExtJSON(d, false, false));
  return Text(bytes);
}

// A decoding error of a text read as the one element of a holder (an array or
// a document around it), without the holder's key in its key path.
Status WithoutHolderKey(const Status& st) {
  const auto* de = dynamic_cast<const bsoncodec::DecodeError*>(st.error());
  if (de == nullptr || de->keys().empty()) return st;
  std::vector<std::string> keys = de->keys();  // innermost first
  keys.pop_back();
  if (keys.empty()) return de->Unwrap();
  return MakeError<bsoncodec::DecodeError>(std::move(keys), de->Unwrap());
}

// The value held, when the slot holds exactly a T.
template <typename T>
const T* As(const p::Any& v) {
  return std::any_cast<T>(&v);
}

const p::Any* Find(const p::M& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

const std::string* AsText(const p::Any* v) { return v == nullptr ? nullptr : As<std::string>(*v); }

// One- and two-element wrapper recognition and ordinary-document conversion;
// depth counts documents and arrays open, the stage itself being the first.
class Converter {
 public:
  Result<p::Any> Document(const p::D& d, int depth) {
    if (depth > bsonrw::kMaxNestingDepth) return bsonrw::NewNestingDepthError(depth);
    if (d.size() == 1 && d[0].Key == "$date") {
      Result<std::optional<p::Any>> date = Date(d[0].Value);
      if (!date.ok()) return date.status();
      if (date->has_value()) return std::move(**date);
    } else if (d.size() == 1) {
      const std::string& key = d[0].Key;
      if (IsReadableWrapper(key)) return ReadBack(d);
      if (key == "$minKey") return p::Any(p::MinKey{});
      if (key == "$maxKey") return p::Any(p::MaxKey{});
      if (key == "$undefined") return p::Any(p::Undefined{});
    } else if (d.size() == 2) {
      Result<std::optional<p::Any>> legacy = Legacy(d);
      if (!legacy.ok()) return legacy.status();
      if (legacy->has_value()) return std::move(**legacy);
    }
    p::D out;
    out.reserve(d.size());
    for (const p::E& e : d) {
      DRAVO_ASSIGN_OR_RETURN(p::Any v, Value(e.Value, depth));
      out.emplace_back(e.Key, std::move(v));
    }
    return p::Any(std::move(out));
  }

 private:
  // A value inside a document or array at `depth`.
  Result<p::Any> Value(const p::Any& v, int depth) {
    if (const auto* d = As<p::D>(v)) return Document(*d, depth + 1);
    const PlainList* list = As<p::A>(v);
    if (list == nullptr) list = As<PlainList>(v);
    if (list == nullptr) return v;
    if (depth + 1 > bsonrw::kMaxNestingDepth) return bsonrw::NewNestingDepthError(depth + 1);
    p::A out;
    out.reserve(list->size());
    for (const p::Any& elem : *list) {
      DRAVO_ASSIGN_OR_RETURN(p::Any c, Value(elem, depth + 1));
      out.push_back(std::move(c));
    }
    return p::Any(std::move(out));
  }

  static bool IsReadableWrapper(std::string_view key) {
    static constexpr std::string_view kKeys[] = {
        "$oid",          "$code",          "$symbol",           "$binary",
        "$timestamp",    "$dbPointer",     "$numberInt",        "$numberLong",
        "$numberDouble", "$numberDecimal", "$regularExpression"};
    return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
  }

  // The document's Extended JSON text read back as one value. The reader takes
  // a whole text that is an object for a document, wrapper or not, so the text
  // is read as the value of a field.
  static Result<p::Any> ReadBack(const p::D& d) {
    DRAVO_ASSIGN_OR_RETURN(std::string text, RelaxedText(d));
    p::D holder;
    Status st = bson::UnmarshalExtJSON("{\"v\":" + text + "}", false, &holder);
    if (!st.ok()) return WithoutHolderKey(st);
    if (holder.size() != 1) return NewError("invalid JSON input");
    return std::move(holder[0].Value);
  }

  // The datetime of a {"$date": v} document; nullopt when v is a document
  // that is no {"$numberLong": text}, which leaves an ordinary document.
  static Result<std::optional<p::Any>> Date(const p::Any& v) {
    auto millis = [](int64_t ms) { return std::optional<p::Any>(p::Any(p::DateTime(ms))); };
    if (const auto* f = As<double>(v)) {
      std::optional<int64_t> ms = numutil::DoubleToInt<int64_t>(std::trunc(*f));
      if (!ms) {
        return NewError(fmt::format("$date value {} is out of range", textfmt::FormatValue(*f)));
      }
      return millis(*ms);
    }
    if (const auto* i = As<int32_t>(v)) return millis(*i);
    if (const auto* i = As<int64_t>(v)) return millis(*i);
    if (const auto* s = As<std::string>(v)) {
      DRAVO_ASSIGN_OR_RETURN(util::Time t, util::FormatDate(*s));
      return millis(t.UnixMilli());
    }
    if (const auto* d = As<p::D>(v)) {
      p::M m = d->Map();
      if (m.size() != 1 || !m.contains("$numberLong")) return std::optional<p::Any>();
      const std::string* text = AsText(Find(m, "$numberLong"));
      if (text == nullptr) return NewError("expected $numberLong field to have string value");
      DRAVO_ASSIGN_OR_RETURN(int64_t ms, ParseInt64Prefixed(*text));
      return millis(ms);
    }
    return NewError("invalid type for $date field");
  }

  // The legacy two-key forms; nullopt when none applies.
  static Result<std::optional<p::Any>> Legacy(const p::D& d) {
    p::M m = d.Map();
    using Found = std::optional<p::Any>;
    if (m.contains("$code")) {
      DRAVO_ASSIGN_OR_RETURN(p::Any v, ReadBack(d));
      return Found(std::move(v));
    }
    if (m.contains("$binary")) {
      if (!m.contains("$type")) {
        return NewError("legacy Binary bson type requires exactly $binary and $type keys");
      }
      const std::string* data = AsText(Find(m, "$binary"));
      if (data == nullptr) return NewError("expected $binary field to have string value");
      std::vector<uint8_t> bytes;
      if (!bsonrw::Base64Decode(*data, &bytes)) return NewError("illegal base64 data");
      const std::string* type = AsText(Find(m, "$type"));
      if (type == nullptr) return NewError("expected $type field to have string value");
      DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> subtype, p::DecodeHexText(*type));
      if (subtype.size() != 1) {
        return NewError("expected single byte (as hex string) for $type field");
      }
      return Found(p::Binary{subtype[0], std::move(bytes)});
    }
    if (m.contains("$regex")) {
      if (!m.contains("$options")) {
        return NewError("legacy Regex bson type requires exactly $regex and $options keys");
      }
      const std::string* pattern = AsText(Find(m, "$regex"));
      if (pattern == nullptr) return NewError("expected $regex field to have string value");
      const std::string* options = AsText(Find(m, "$options"));
      if (options == nullptr) return NewError("expected $options field to have string value");
      return Found(p::Regex{*pattern, *options});
    }
    if (m.contains("$ref")) {
      if (!m.contains("$id")) {
        return NewError("legacy DBPointer bson type requires exactly $ref and $id keys");
      }
      const std::string* ns = AsText(Find(m, "$ref"));
      if (ns == nullptr) return NewError("expected $ref field to have string value");
      const p::Any& id = *Find(m, "$id");
      const std::string* hex = As<std::string>(id);
      if (hex == nullptr) {
        const auto* sub = As<p::D>(id);
        if (sub == nullptr) {
          return NewError("expected $id field to have string or ObjectID value");
        }
        if (sub->size() != 1 || (*sub)[0].Key != "$oid") {
          return NewError("expected $id sub-document to have $oid field");
        }
        hex = As<std::string>((*sub)[0].Value);
        if (hex == nullptr) return NewError("expected $oid field to have string value");
      }
      DRAVO_ASSIGN_OR_RETURN(p::ObjectID oid, p::ObjectIDFromHex(*hex));
      return Found(p::DBPointer{*ns, oid});
    }
    return Found();
  }
};

// The copy of one value inside a container; `in_array` turns plain lists into
// arrays.
p::Any CopyValue(const p::Any& v, bool in_array);

p::D CopyD(const p::D& d) {
  p::D out;
  out.reserve(d.size());
  for (const p::E& e : d) out.emplace_back(e.Key, CopyValue(e.Value, false));
  return out;
}

p::Any CopyValue(const p::Any& v, bool in_array) {
  if (const auto* d = As<p::D>(v)) return CopyD(*d);
  if (const auto* m = As<p::M>(v)) {
    p::M out;
    out.reserve(m->size());
    for (const auto& [k, e] : *m) out.emplace(k, CopyValue(e, false));
    return out;
  }
  const PlainList* list = As<p::A>(v);
  if (list == nullptr && in_array) list = As<PlainList>(v);
  if (list == nullptr) return v;
  p::A out;
  out.reserve(list->size());
  for (const p::Any& e : *list) out.push_back(CopyValue(e, true));
  return out;
}

p::D SortedD(std::vector<p::E> pairs) {
  for (p::E& e : pairs) e.Value = NormalizeBSONMs(e.Value);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const p::E& a, const p::E& b) { return a.Key < b.Key; });
  return p::D(std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
}

Pipeline NormalizePipeline(const Pipeline& pipeline) {
  Pipeline out;
  out.reserve(pipeline.size());
  for (const p::D& d : pipeline) out.push_back(SortedD(std::vector<p::E>(d.begin(), d.end())));
  return out;
}

Result<std::vector<uint8_t>> StageBytes(const p::D& stage) {
  DescribeHeldTypes();
  return bson::Marshal(stage);
}

}  // namespace

Result<p::Any> ParseExtendedJSON(const p::D& d) { return Converter().Document(d, 1); }

Result<Pipeline> NormalizeBSON(const Pipeline& pipeline) {
  Pipeline out;
  out.reserve(pipeline.size());
  for (size_t i = 0; i < pipeline.size(); ++i) {
    Result<std::string> text = RelaxedText(pipeline[i]);
    if (!text.ok()) {
      return NewError(
          fmt::format("error marshaling input doc {}: {}", i, textfmt::FormatValue(text.status())));
    }
    // Read as the element of an array: a whole text that is an object reads
    // as a document even when it is a wrapper, an element does not, and a
    // stage that stands for a single value must fail here.
    Pipeline stage;
    Status st = bson::UnmarshalExtJSON("[" + *text + "]", false, &stage);
    if (st.ok() && stage.size() != 1) st = NewError("invalid JSON input");
    if (!st.ok()) {
      st = WithoutHolderKey(st);
      return NewError(fmt::format("error unmarshaling input doc {}:\n\tdoc: {}\n\terr: {}", i,
                                  *text, textfmt::FormatValue(st)));
    }
    out.push_back(std::move(stage[0]));
  }
  return out;
}

Pipeline DeepCopyDSlice(const Pipeline& pipeline) {
  Pipeline out;
  out.reserve(pipeline.size());
  for (const p::D& d : pipeline) out.push_back(CopyD(d));
  return out;
}

bool PipelineEqual(const Pipeline& a, const Pipeline& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    Result<std::vector<uint8_t>> x =
        StageBytes(SortedD(std::vector<p::E>(a[i].begin(), a[i].end())));
    Result<std::vector<uint8_t>> y =
        StageBytes(SortedD(std::vector<p::E>(b[i].begin(), b[i].end())));
    if (!x.ok() || !y.ok() || *x != *y) return false;
  }
  return true;
}

p::Any NormalizeBSONMs(const p::Any& v) {
  if (const auto* m = As<p::M>(v)) {
    std::vector<p::E> pairs;
    pairs.reserve(m->size());
    for (const auto& [k, e] : *m) pairs.emplace_back(k, e);
    return SortedD(std::move(pairs));
  }
  if (const auto* d = As<p::D>(v)) return SortedD(std::vector<p::E>(d->begin(), d->end()));
  if (const auto* arr = As<p::A>(v)) {
    p::A out;
    out.reserve(arr->size());
    for (const p::Any& e : *arr) out.push_back(NormalizeBSONMs(e));
    return out;
  }
  if (const auto* e = As<p::E>(v)) return p::E(e->Key, NormalizeBSONMs(e->Value));
  if (const auto* pl = As<Pipeline>(v)) return NormalizePipeline(*pl);
  if (const auto* pls = As<std::vector<Pipeline>>(v)) {
    std::vector<Pipeline> out;
    out.reserve(pls->size());
    for (const Pipeline& pl : *pls) out.push_back(NormalizePipeline(pl));
    return out;
  }
  return v;
}

Result<std::vector<uint8_t>> DocSliceToCoreArray(const Pipeline& pipeline) {
  bsoncore::Buffer out;
  int32_t start = bsoncore::AppendArrayStart(out);
  for (size_t i = 0; i < pipeline.size(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> doc, StageBytes(pipeline[i]));
    bsoncore::AppendDocumentElement(out, std::to_string(i), doc);
  }
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(out, start));
  return out;
}

Result<std::string> DocSliceToString(const Pipeline& pipeline) {
  std::string out = "[";
  for (size_t i = 0; i < pipeline.size(); ++i) {
    if (i > 0) out += ',';
    DRAVO_ASSIGN_OR_RETURN(std::string text, RelaxedText(pipeline[i]));
    out += text;
  }
  out += ']';
  return out;
}

bool ContainsCardinalityAlteringStages(const Pipeline& pipeline) {
  static const std::set<std::string, std::less<>> kKeeping = {
      "$out", "$sort", "$lookup", "$project", "$addFields", "$graphLookup", "$replaceRoot"};
  for (const p::D& stage : pipeline) {
    for (const p::E& e : stage) {
      if (!kKeeping.contains(e.Key)) return true;
    }
  }
  return false;
}

bool IsPrefix(std::string_view field, std::string_view candidate) {
  auto split = [](std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
      size_t dot = s.find('.', start);
      if (dot == std::string_view::npos) {
        parts.push_back(s.substr(start));
        return parts;
      }
      parts.push_back(s.substr(start, dot - start));
      start = dot + 1;
    }
  };
  std::vector<std::string_view> f = split(field);
  std::vector<std::string_view> c = split(candidate);
  if (c.size() >= f.size()) return false;
  return std::equal(c.begin(), c.end(), f.begin());
}

p::M NewM(std::initializer_list<p::E> pairs) {
  return NewM(std::vector<p::E>(pairs.begin(), pairs.end()));
}

p::M NewM(const std::vector<p::E>& pairs) {
  p::M m;
  for (const p::E& e : pairs) m[e.Key] = e.Value;
  return m;
}

p::M WrapInBinOp(std::string_view op, p::Any left, p::Any right) {
  p::M m;
  m[std::string(op)] = p::A{std::move(left), std::move(right)};
  return m;
}

p::Any WrapInOp(std::string_view op, std::vector<p::Any> values) {
  p::M m;
  m[std::string(op)] =
      p::A(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
  return m;
}

p::Any WrapInCond(p::Any true_part, p::Any false_part, std::vector<p::Any> conditions) {
  if (conditions.empty()) return false_part;
  p::Any condition =
      conditions.size() == 1 ? std::move(conditions[0]) : WrapInOp("$or", std::move(conditions));
  if (const bool* b = As<bool>(condition)) return *b ? true_part : false_part;
  return WrapInOp("$cond", {std::move(condition), std::move(true_part), std::move(false_part)});
}

p::M WrapInType(p::Any v) {
  p::M m;
  m["$type"] = std::move(v);
  return m;
}

Result<int64_t> ParseInt64Prefixed(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return NewError(fmt::format("strconv.ParseInt: parsing {}: {}", textfmt::Quote(text), why));
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fail("invalid syntax");
  int base = 10;
  // Whether an underscore may follow: after a prefix or a digit.
  bool after_digit_or_prefix = false;
  bool any_digit = false;
  if (s.size() > 1 && s[0] == '0') {
    char c = static_cast<char>(s[1] | 0x20);
    if (c == 'x' || c == 'o' || c == 'b') {
      base = c == 'x' ? 16 : c == 'o' ? 8 : 2;
      s.remove_prefix(2);
      if (s.empty()) return fail("invalid syntax");
    } else {
      base = 8;
      s.remove_prefix(1);
      any_digit = true;  // the leading zero
    }
    after_digit_or_prefix = true;
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  bool last_underscore = false;
  for (char c : s) {
    if (c == '_') {
      if (!after_digit_or_prefix) return fail("invalid syntax");
      after_digit_or_prefix = false;
      last_underscore = true;
      continue;
    }
    int d = numutil::RadixDigitValue(c);
    if (d >= base) return fail("invalid syntax");
    any_digit = true;
    after_digit_or_prefix = true;
    last_underscore = false;
    if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) /
                        static_cast<uint64_t>(base)) {
      overflow = true;
    } else {
      magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
  }
  if (!any_digit || last_underscore) return fail("invalid syntax");
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (overflow || magnitude > kMaxPositive + (negative ? 1 : 0)) {
    return fail("value out of range");
  }
  if (negative) return static_cast<int64_t>(0 - magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace dravo::bsonutil
