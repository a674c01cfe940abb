// extJSONParser drives a state machine over the JSON scanner's tokens: it
// enforces JSON structure (which token may follow which, balanced brackets, a
// nesting limit) and recognises Extended JSON wrapper objects, whose first key
// (such as "$numberLong") announces one BSON value instead of a document. It
// accepts canonical and relaxed Extended JSON alike. One parser per reader, used
// by one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/json_scanner.h"
#include "dravo-driver/bson/bsontype/bsontype.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

enum class jsonParseState : uint8_t {
  jpsStartState = 0,
  jpsSawBeginObject = 1,
  jpsSawEndObject = 2,
  jpsSawBeginArray = 3,
  jpsSawEndArray = 4,
  jpsSawColon = 5,
  jpsSawComma = 6,
  jpsSawKey = 7,    // the key is in k
  jpsSawValue = 8,  // the scalar value is in v
  jpsDoneState = 9,
  jpsInvalidState = 10,  // the reason is in err
};

enum class jsonParseMode : uint8_t { jpmInvalidMode = 0, jpmObjectMode = 1, jpmArrayMode = 2 };

struct extJSONObject;

// One parsed value: a scalar, or for the wrappers with several parts the inner
// object of keys and values. Only the field of its type is meaningful.
struct extJSONValue {
  bsontype::Type t{};
  std::string s;  // String
  int32_t i32 = 0;
  int64_t i64 = 0;
  double d = 0;
  bool b = false;
  std::shared_ptr<const extJSONObject> obj;  // EmbeddedDocument
};

// The inner object of a wrapper, in input order.
struct extJSONObject {
  std::vector<std::string> keys;
  std::vector<extJSONValue> values;
};

struct extJSONKey {
  std::string key;
  bsontype::Type t{};
};

class extJSONParser {
 public:
  // The largest nesting of objects and arrays together.
  static constexpr int maxNestingDepth = 200;

  // `r` stays the caller's and must outlive the parser.
  extJSONParser(ByteSource* r, bool canonical);

  // The type of the next value, consuming as much as is needed to decide it.
  // 0 with no error where no value starts.
  Result<bsontype::Type> peekType();
  // The next key of the current document and the type of its value.
  Result<extJSONKey> readKey();
  // The content of the value whose type peekType or readKey reported.
  Result<extJSONValue> readValue(bsontype::Type t);
  // Exactly numKeys pairs of a wrapper's inner object and its closing brace.
  Status readObject(int numKeys, bool started, extJSONObject* out);
  // Takes one token and moves to the next state.
  void advanceState();

  jsonParseState state() const { return s_; }
  int depth() const { return depth_; }
  const Status& err() const { return err_; }
  bool emptyObject() const { return emptyObject_; }
  void clearEmptyObject() { emptyObject_ = false; }

 private:
  bool validateToken(jsonTokenType t) const;
  jsonParseMode peekMode() const { return m_.empty() ? jsonParseMode::jpmInvalidMode : m_.back(); }
  jsonParseMode popMode() {
    if (m_.empty()) return jsonParseMode::jpmInvalidMode;
    jsonParseMode m = m_.back();
    m_.pop_back();
    return m;
  }
  void fail(Status err) {
    err_ = std::move(err);
    s_ = jsonParseState::jpsInvalidState;
  }
  Status ensureColon(const std::string& key) const;
  // Takes the scalar in v, leaving v empty.
  extJSONValue takeValue();
  Result<extJSONValue> readBinaryValue();
  Result<extJSONValue> readUUID();
  Result<extJSONValue> readLegacyBinary();

  jsonScanner js_;
  jsonToken tok_;
  jsonParseState s_ = jsonParseState::jpsStartState;
  std::vector<jsonParseMode> m_;
  std::string k_;
  extJSONValue v_;
  Status err_;
  bool canonical_;
  int depth_ = 0;
  int maxDepth_ = maxNestingDepth;
  bool emptyObject_ = false;
  bool relaxedUUID_ = false;
};

}  // namespace dravo::bsonrw
