/*
 * Checks error wrapping, sentinel identity, lookup by type, the two propagation macros and the
 * fault thrown on misuse. Half, Quarter and CheckEven give the macros real early returns to take.
 * CodedError supplies a concrete type for the lookup.
 */
#include "internal/status/status.h"

#include <gtest/gtest.h>

namespace dravo {
namespace {

class CodedError : public Error {
 public:
  CodedError(int code, std::string message) : Error(std::move(message)), code(code) {}
  int code;
};

Result<int> Half(int x) {
  if (x % 2 != 0) return NewError("odd");
  return x / 2;
}

Result<int> Quarter(int x) {
  // The macro names its temporary after the current line, so two uses in one scope must stay on
  // separate lines.
  DRAVO_ASSIGN_OR_RETURN(int h, Half(x));
  DRAVO_ASSIGN_OR_RETURN(int q, Half(h));
  return q;
}

Status CheckEven(int x) {
  DRAVO_RETURN_IF_ERROR(Half(x));
  return Status::OK();
}

TEST(StatusTest, WrappingKeepsCauseInText) {
  Status base = NewError("connection refused");
  Status wrapped = Wrap(Wrap(base, "dial"), "open session");
  EXPECT_EQ(wrapped.ToString(), "open session: dial: connection refused");
  EXPECT_TRUE(wrapped.Is(base));
  EXPECT_EQ(Wrap(Status::OK(), "ctx").ToString(), "");
  EXPECT_TRUE(Wrap(Status::OK(), "ctx").ok());
}

// The two "EOF" errors have equal text but are separate objects; copying or wrapping kEOF keeps
// the pointer that Is looks for.
TEST(StatusTest, SentinelsCompareByIdentityNotText) {
  static const Status kEOF = NewError("EOF");
  Status same_text = NewError("EOF");
  EXPECT_FALSE(same_text.Is(kEOF));
  EXPECT_TRUE(Status(kEOF).Is(kEOF));
  EXPECT_TRUE(Wrap(kEOF, "reading").Is(kEOF));
}

TEST(StatusTest, AsFindsTypedErrorInChain) {
  Status coded = MakeError<CodedError>(1064, "syntax");
  Status wrapped = Wrap(coded, "parse");
  const CodedError* e = wrapped.As<CodedError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 1064);
  EXPECT_EQ(NewError("x").As<CodedError>(), nullptr);
  EXPECT_EQ(Status::OK().As<CodedError>(), nullptr);
}

TEST(StatusTest, MacrosPropagate) {
  EXPECT_EQ(*Quarter(8), 2);
  // Half(6) gives 3 and the second Half refuses 3, so the error comes from the inner step.
  EXPECT_EQ(Quarter(6).status().ToString(), "odd");
  EXPECT_TRUE(CheckEven(4).ok());
  EXPECT_EQ(CheckEven(3).ToString(), "odd");
}

TEST(StatusTest, MisuseIsAFaultWithStack) {
  Result<int> r = NewError("boom");
  try {
    (void)r.value();
    FAIL() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_NE(std::string(f.what()).find("boom"), std::string::npos);
    EXPECT_FALSE(f.stack().empty());
  }
  EXPECT_THROW(Result<int>{Status::OK()}, InternalFault);
  // Unlike value(), value_or answers an error with the fallback and does not throw.
  EXPECT_EQ(r.value_or(7), 7);
}

}  // namespace
}  // namespace dravo
