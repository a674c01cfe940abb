// The process-wide registry of system and status variable descriptions, and the SET
// checks and converters that the setters share. Used by the containers and by the
// tables of real, status and stub variables; not part of the public interface.
// Thread-safe: the registry is filled once by Initialize and read-only afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"
#include "evaluator/variable/container.h"
#include "evaluator/variable/scope.h"
#include "internal/status/status.h"

namespace dravo::variable {

struct Definition;

// Reads the variable's value from a container; never fails.
using GetValueFn = values::SQLValue (*)(const Container& c, const Definition& d);
// Checks and converts a new value and stores it into a container; stores only after
// every check has passed.
using SetValueFn = Status (*)(Container& c, const Definition& d, const values::SQLValue& v);

// One registry entry.
struct Definition {
  bool Dummy = false;
  std::string Name;  // as registered, case kept
  Kind kind = SystemKind;
  Scope AllowedSetScopes = kReadOnly;
  types::EvalType EvalType = types::EvalPolymorphic;
  GetValueFn GetValue = nullptr;
  SetValueFn SetValue = nullptr;  // absent for status variables

  // The data the getter and setter families read: the field of a real system
  // variable, the bound of a bounded family, the accepted words of a word family,
  // the fixed value of a stub.
  int field = -1;
  int64_t bound = 0;
  std::span<const std::string_view> words;
  values::SQLValue dummy;
};

// The kind every value this subsystem makes has.
inline constexpr values::SQLValueKind kBaseKind = values::VariableSQLValueKind;

// The key names are found under: their lower case.
std::string LowerName(std::string_view name);
// The entry of the lower-cased name, or nullptr.
const Definition* FindDefinition(std::string_view name);
// The entry of the lower-cased name, or MySQL error 1193 with `name` as written.
Result<const Definition*> GetDefinition(std::string_view name);
// Every entry, in registration order (later registrations of a name replace the
// earlier entry in its place).
std::span<const Definition> AllDefinitions();
// A container of the compiled defaults, made once by Initialize.
const Container& DefaultsContainer();
// Faults unless Initialize has run.
void RequireInitialized();

// Registration of the three tables, in the order Initialize runs them.
void RegisterStatusVariables(std::vector<Definition>& out);
void RegisterStubVariables(std::vector<Definition>& out);
void RegisterSystemVariables(std::vector<Definition>& out);
// The compiled defaults of the real system variables, in field order.
std::array<values::SQLValue, kSystemVariableCount> CompiledDefaults();
// A real system variable seeded from the configuration, and the setting's key.
struct ConfiguredVariable {
  std::string_view name;
  std::string_view config_key;
};
std::vector<ConfiguredVariable> ConfiguredVariables();
// Overwrites the configured fields from cfg, unchecked.
void SetFromConfig(std::array<values::SQLValue, kSystemVariableCount>& record,
                   const InitialValues& cfg);

// The fields and state of a container that the variable tables reach.
struct ContainerAccess {
  static std::array<values::SQLValue, kSystemVariableCount>& Values(Container& c) {
    return c.system_values_;
  }
  static const std::array<values::SQLValue, kSystemVariableCount>& Values(const Container& c) {
    return c.system_values_;
  }
  static bool CheckOnly(const Container& c) { return c.check_only_; }
};

// SET checks and conversions. `name` is the variable's registered name, used only
// in messages.
Status ValidateSetScope(Scope scope, std::string_view name);
Result<values::SQLValue> ConvertSQLBool(std::string_view name, const values::SQLValue& v);
Result<values::SQLValue> ConvertSQLInt64(std::string_view name, const values::SQLValue& v);
Result<values::SQLValue> ConvertSQLUint64(std::string_view name, const values::SQLValue& v);
Result<values::SQLValue> ConvertSQLVarchar(std::string_view name, const values::SQLValue& v);
// REQUIRES: val is a signed or unsigned 64-bit integer value (a fault otherwise). An
// unsigned value compares with the bound taken as unsigned.
bool LessThan(const values::SQLValue& val, int64_t bound);
bool GreaterThan(const values::SQLValue& val, int64_t bound);
// MySQL error 1231 for the variable and the value's text; nullptr prints "<nil>".
Status InvalidValueError(std::string_view name, const values::SQLValue* v);
// Error 1231 for a value refused after ConvertSQLInt64: it shows the value as
// given when conversion changed its number (an unsigned value held at the signed
// maximum), else the converted one.
Status InvalidIntValueError(std::string_view name, const values::SQLValue& given,
                            const values::SQLValue& converted);
// MySQL error 1232 for the variable.
Status WrongTypeError(std::string_view name);

}  // namespace dravo::variable
