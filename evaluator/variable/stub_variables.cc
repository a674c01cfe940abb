// Registration of the compatibility stub variables (stub_variables.def): fixed
// values that no SET changes.

#include "evaluator/variable/registry.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/ascii.h"
#include "log/log.h"

namespace dravo::variable {

using values::SQLValue;

namespace {

enum class StubType : uint8_t { Int64, Bool, Varchar, Float };
enum class Family : uint8_t { Accept, Refuse };

// One row of the compiled table. The type decides which of int_value and text is meaningful; the
// other stays 0 or empty. All rows are compile-time constants, so the assertions below can check
// the whole table before the program runs.
struct Stub {
  std::string_view name;
  Kind kind;
  Scope scopes;
  StubType type;
  int64_t int_value;      // Int64, Float and Bool stubs
  std::string_view text;  // Varchar stubs
  Family family;
};

// The two overloads let one macro serve every system row: a number or bool in the value column
// picks this one, a string literal picks the one below.
constexpr Stub SystemStub(std::string_view name, Scope scopes, StubType type, int64_t value,
                          Family family) {
  return {name, SystemKind, scopes, type, value, {}, family};
}
constexpr Stub SystemStub(std::string_view name, Scope scopes, StubType type, std::string_view text,
                          Family family) {
  return {name, SystemKind, scopes, type, 0, text, family};
}
// Status stubs take GLOBAL and SESSION as their scopes; nothing reads them, since no
// SET reaches a status variable.
constexpr Stub StatusStub(std::string_view name, StubType type) {
  return {name, StatusKind, kBothScopes, type, 0, {}, Family::Accept};
}

// The trailing comma belongs to the expansion, so the .def file can list bare macro calls that
// become array elements. Both macros are needed only while that file is included and are undefined
// right after.
#define DRAVO_SYSTEM_STUB(name, scopes, type, value, family) \
  SystemStub(name, scopes, StubType::type, value, Family::family),
#define DRAVO_STATUS_STUB(name, type) StatusStub(name, StubType::type),
constexpr Stub kStubs[] = {
#include "evaluator/variable/stub_variables.def"
};
#undef DRAVO_SYSTEM_STUB
#undef DRAVO_STATUS_STUB

constexpr int Count(Kind kind, StubType type) {
  int n = 0;
  for (const Stub& s : kStubs) n += s.kind == kind && s.type == type ? 1 : 0;
  return n;
}
// Counts system rows only. Status stubs all carry kBothScopes, so without the kind test the 508 of
// them would be added to the 126 system stubs that have both scopes.
constexpr int CountScopes(Scope scopes) {
  int n = 0;
  for (const Stub& s : kStubs) n += s.kind == SystemKind && s.scopes == scopes ? 1 : 0;
  return n;
}
constexpr int CountFamily(Family family) {
  int n = 0;
  for (const Stub& s : kStubs) n += s.kind == SystemKind && s.family == family ? 1 : 0;
  return n;
}
// Checks that the rows of one kind are in strictly ascending order when compared without ASCII
// case. Rows of the other kind are skipped, so each kind is judged against its own previous row.
constexpr bool SortedByLowerName(Kind kind) {
  const Stub* prev = nullptr;
  for (const Stub& s : kStubs) {
    if (s.kind != kind) continue;
    if (prev != nullptr) {
      std::string_view a = prev->name, b = s.name;
      size_t i = 0;
      // Stops at the first differing letter or at the end of the shorter name. A prefix sorts
      // first: "ab" before "abc" because 2 < 3. Names equal but for case reach 3 < 3, which is
      // false, so duplicates fail the check too.
      while (i < a.size() && i < b.size() && numutil::AsciiLower(a[i]) == numutil::AsciiLower(b[i]))
        ++i;
      const bool less = i < a.size() && i < b.size()
                            ? static_cast<unsigned char>(numutil::AsciiLower(a[i])) <
                                  static_cast<unsigned char>(numutil::AsciiLower(b[i]))
                            : a.size() < b.size();
      if (!less) return false;
    }
    prev = &s;
  }
  return true;
}

// The totals cross-check each other: 278 + 177 + 166 + 7 = 628 system stubs, 490 + 12 + 4 + 2 =
// 508 status stubs, 1136 together. The scope counts (480 + 126 + 22) and the family counts (388 +
// 240) each add up to 628 again. Adding or moving a row means changing every total it takes part
// in.
static_assert(std::size(kStubs) == 1136);
static_assert(Count(SystemKind, StubType::Int64) == 278);
static_assert(Count(SystemKind, StubType::Bool) == 177);
static_assert(Count(SystemKind, StubType::Varchar) == 166);
static_assert(Count(SystemKind, StubType::Float) == 7);
static_assert(Count(StatusKind, StubType::Int64) == 490);
static_assert(Count(StatusKind, StubType::Varchar) == 12);
static_assert(Count(StatusKind, StubType::Bool) == 4);
static_assert(Count(StatusKind, StubType::Float) == 2);
static_assert(CountScopes(kGlobalScope) == 480);
static_assert(CountScopes(kBothScopes) == 126);
static_assert(CountScopes(kSessionScope) == 22);
static_assert(CountFamily(Family::Accept) == 388);
static_assert(CountFamily(Family::Refuse) == 240);
static_assert(SortedByLowerName(SystemKind) && SortedByLowerName(StatusKind));

// Ignores the container, so global and session reads of a stub give the same value.
SQLValue GetDummyValue(const Container&, const Definition& d) { return d.dummy; }

// Reports success but stores nothing, and does not look at the value, so a later read still
// answers d.dummy and a value of the wrong type is accepted as well.
Status SetDummyValue(Container&, const Definition& d, const SQLValue&) {
  log::Warnf(log::kDev, "the variable \"{}\" is unsupported. setting it will have no effect.",
             d.Name);
  return Status::OK();
}

// The refusing counterpart: the client gets an error instead of a logged warning, and again
// nothing is stored.
Status SetDummyValueErr(Container&, const Definition& d, const SQLValue&) {
  return mysqlerrors::Defaultf(mysqlerrors::ErVariableIsReadonly, "system", d.Name);
}

SQLValue DummyValue(const Stub& s) {
  switch (s.type) {
    case StubType::Int64:
      return values::NewSQLInt64(kBaseKind, s.int_value);
    case StubType::Bool:
      return values::NewSQLBool(kBaseKind, s.int_value != 0);
    case StubType::Varchar:
      return values::NewSQLVarchar(kBaseKind, std::string(s.text));
    case StubType::Float:
      // System stubs declared double answer integers; status stubs answer 0.0.
      if (s.kind == SystemKind) return values::NewSQLInt64(kBaseKind, s.int_value);
      return values::NewSQLFloat(kBaseKind, 0);
  }
  // Reached only if the type is none of the enumerators. Leaving out a default case lets the
  // compiler warn when a new StubType is not handled.
  return values::NewSQLNull(kBaseKind);
}

// The declared type can differ from the type of the value: a Float system stub is declared
// EvalDouble here while DummyValue builds an Int64 for it.
types::EvalType DeclaredType(StubType t) {
  switch (t) {
    case StubType::Int64:
      return types::EvalInt64;
    case StubType::Bool:
      return types::EvalBoolean;
    case StubType::Varchar:
      return types::EvalString;
    case StubType::Float:
      return types::EvalDouble;
  }
  return types::EvalPolymorphic;
}

}  // namespace

void RegisterStubVariables(std::vector<Definition>& out) {
  for (const Stub& s : kStubs) {
    Definition d;
    // Dummy and dummy are two members that differ only in case: the first flags the definition as
    // a stub, the second holds the value GetDummyValue returns.
    d.Dummy = true;
    d.Name = std::string(s.name);
    d.kind = s.kind;
    d.AllowedSetScopes = s.scopes;
    d.EvalType = DeclaredType(s.type);
    d.GetValue = GetDummyValue;
    // Only system stubs get a setter, chosen by family; status stubs keep SetValue as Definition
    // starts it.
    if (s.kind == SystemKind) {
      d.SetValue = s.family == Family::Accept ? SetDummyValue : SetDummyValueErr;
    }
    d.dummy = DummyValue(s);
    out.push_back(std::move(d));
  }
}

}  // namespace dravo::variable
