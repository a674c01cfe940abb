// The variable registry and its start-up.

#include "evaluator/variable/registry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/ascii.h"
#include "internal/status/fault.h"
#include "internal/strutil/strutil.h"

namespace dravo::variable {

namespace {

// Looks names up without making a string of them.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Registry {
  std::vector<Definition> definitions;
  // registered (lower-case) name -> position
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index;
  std::shared_ptr<Container> defaults;
};

// Written once by Initialize, before any reader exists; read without a lock after.
Registry* registry = nullptr;
std::atomic<bool> initialized{false};
std::once_flag init_once;

// Registers each entry under its exact name; a later one replaces an earlier one
// in its place.
void Add(Registry& r, std::vector<Definition> batch) {
  for (Definition& d : batch) {
    auto [it, inserted] = r.index.emplace(d.Name, r.definitions.size());
    if (inserted) {
      r.definitions.push_back(std::move(d));
    } else {
      r.definitions[it->second] = std::move(d);
    }
  }
}

}  // namespace

// ASCII names (all registered ones) lower-case byte by byte; others take the Unicode
// lower case.
std::string LowerName(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return strutil::ToLower(name);
  }
  return numutil::AsciiLower(name);
}

void Initialize() {
  std::call_once(init_once, [] {
    auto* r = new Registry;  // never destroyed: containers may outlive main's locals
    std::vector<Definition> batch;
    RegisterStatusVariables(batch);
    Add(*r, std::move(batch));
    batch.clear();
    RegisterStubVariables(batch);
    Add(*r, std::move(batch));
    batch.clear();
    RegisterSystemVariables(batch);
    Add(*r, std::move(batch));
    registry = r;
    initialized.store(true, std::memory_order_release);
    r->defaults = NewGlobalContainer(nullptr);
  });
}

void RequireInitialized() {
  if (!initialized.load(std::memory_order_acquire)) {
    throw InternalFault("variable registry used before variable::Initialize");
  }
}

const Definition* FindDefinition(std::string_view name) {
  RequireInitialized();
  // The server asks for its settings by the same lower-case names, from the same texts,
  // scores of times a statement: the definitions last found are kept per thread by
  // where the name's text lies, and one whose name is that text is the answer (the
  // definitions never move once registered).
  thread_local std::array<const Definition*, 64> recent{};
  const size_t slot =
      ((reinterpret_cast<uintptr_t>(name.data()) >> 3) ^ name.size()) % recent.size();
  if (const Definition* d = recent[slot]; d != nullptr && d->Name == name) return d;
  // Only another spelling than the registered lower-case one is lower-cased first.
  const bool lower = std::none_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
  });
  auto it = lower ? registry->index.find(name) : registry->index.find(LowerName(name));
  if (it == registry->index.end()) return nullptr;
  const Definition* found = &registry->definitions[it->second];
  recent[slot] = found;
  return found;
}

Result<const Definition*> GetDefinition(std::string_view name) {
  const Definition* d = FindDefinition(name);
  if (d == nullptr) return mysqlerrors::Defaultf(mysqlerrors::ErUnknownSystemVariable, name);
  return d;
}

std::span<const Definition> AllDefinitions() {
  RequireInitialized();
  return registry->definitions;
}

const Container& DefaultsContainer() {
  RequireInitialized();
  return *registry->defaults;
}

}  // namespace dravo::variable
