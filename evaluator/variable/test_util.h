// Helpers of the variable tests: the registry set up once, the code and message of a
// MySQL error, and the process log captured in memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "collation/collation.h"
#include "evaluator/values/test_util.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "log/log.h"
#include "log/test_util.h"

namespace dravo::variable::testing {

using values::testing::Boo;
using values::testing::D;
using values::testing::Flt;
using values::testing::Int;
using values::testing::Nul;
using values::testing::Str;
using values::testing::Uint;

class VariableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Initialize();
    global_ = NewGlobalContainer(nullptr);
    session_ = NewSessionContainer(global_);
  }

  std::shared_ptr<Container> global_;
  std::shared_ptr<Container> session_;
};

// "1229: Variable 'x' is ..." for a MySQL error, "ok" for success, else the text.
inline std::string Err(const Status& s) {
  if (s.ok()) return "ok";
  if (const auto* e = s.As<mysqlerrors::MySQLError>()) {
    return std::to_string(e->Code()) + ": " + e->MessageText();
  }
  return s.ToString();
}
template <typename T>
std::string Err(const Result<T>& r) {
  return Err(r.status());
}

using log::testing::CapturedLog;

}  // namespace dravo::variable::testing
