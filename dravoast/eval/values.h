// Raw values inside the evaluator: a view together with what keeps its bytes
// alive, the lookups of paths in them, and constants made from them.
#pragma once

#include <memory>
#include <string_view>

#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "dravoast/ast/ast.h"
#include "internal/status/status.h"

namespace dravo::dravoast::eval {

// A value and the storage of its bytes. `borrowed` marks bytes the caller of the
// evaluator keeps only for the call: constants made from them copy the bytes.
struct Held {
  bsoncore::Value v;
  std::shared_ptr<const void> owner;
  bool borrowed = false;

  static Held Of(const ast::RawValue& r) { return Held{r.Core(), r.Owner, false}; }
  // A value inside this one's bytes.
  Held Inner(bsoncore::Value inner) const { return Held{inner, owner, borrowed}; }
};

// The raw value of a Held, shared or copied as its storage allows.
ast::RawValue ToRaw(const Held& h);
ast::Ptr<ast::Constant> MakeConstant(const Held& h);
ast::Ptr<ast::Constant> MakeConstant(bsoncore::OwnedValue v);
ast::ExprPtr NullConstant();

// The field `name` of a document; mapped over the elements of an array (nested
// arrays in turn, elements without the field skipped, giving an array); missing
// (ErrElementNotFound) for any other value or an absent field.
Result<Held> LookupField(const Held& h, std::string_view name);
// The field named by the decimal text of n in a document, the element at n of an
// array ("out of bounds" past the end or for a negative n); missing otherwise.
Result<Held> LookupNumber(const Held& h, int64_t n);
// The element at n of an array ("out of bounds" past the end or for a negative
// n); missing for any other value.
Result<Held> IndexArray(const Held& h, int64_t n);

bool IsMissing(const Status& s);

}  // namespace dravo::dravoast::eval
