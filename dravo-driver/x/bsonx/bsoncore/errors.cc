/*
 * Defines the error values of the BSON code and the checks that refuse zero bytes in keys and
 * regex parts. Frequent outcomes, such as a missing element or the end of input, are shared values
 * made once per process, while faults that depend on the data are built anew with their details.
 * InsufficientBytesError stores raw return addresses when it is made and turns them into names and
 * source lines only when Stack or ErrorStack is called. That translation goes through one
 * process-wide Symbolizer.
 */
#include "dravo-driver/x/bsonx/bsoncore/errors.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dravo::bsoncore {
namespace {

// Source locations come from the program's own debug information through libdw.
// The session is made once and used under a lock (libdw is not thread-safe).
class Symbolizer {
 public:
  static Symbolizer& Get() {
    static Symbolizer s;
    return s;
  }

  // "module.Type.Function file.cc:123" for the frame, or "" when nothing is known.
  std::string Describe(void* pc) {
    std::lock_guard<std::mutex> lock(mu_);
    auto addr = reinterpret_cast<Dwarf_Addr>(pc);
    std::string function;
    // This placeholder stays when no line information is found, so a named frame still has both
    // parts.
    std::string where = "?:0";
    if (dwfl_ != nullptr) {
      Dwfl_Module* mod = dwfl_addrmodule(dwfl_, addr);
      if (mod != nullptr) {
        const char* name = dwfl_module_addrname(mod, addr);
        if (name != nullptr) function = Simplify(name);
        Dwfl_Line* line = dwfl_module_getsrc(mod, addr);
        int lineno = 0;
        const char* file = line != nullptr
                               ? dwfl_lineinfo(line, &addr, &lineno, nullptr, nullptr, nullptr)
                               : nullptr;
        if (file != nullptr) {
          const char* base = std::strrchr(file, '/');
          where = std::string(base != nullptr ? base + 1 : file) + ":" + std::to_string(lineno);
        }
      }
    }
    if (function.empty()) {
      // Reached when libdw has no session or no name for the address; the dynamic symbol table may
      // still know the function.
      Dl_info info;
      if (dladdr(pc, &info) != 0 && info.dli_sname != nullptr) function = Simplify(info.dli_sname);
    }
    // An empty result tells Stack to leave the frame out.
    if (function.empty()) return "";
    return function + " " + where;
  }

 private:
  Symbolizer() {
    // Without these callbacks libdw could not locate the program files or their debug information.
    callbacks_.find_elf = dwfl_linux_proc_find_elf;
    callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
    dwfl_ = dwfl_begin(&callbacks_);
    if (dwfl_ != nullptr) {
      dwfl_report_begin(dwfl_);
      // The modules are those loaded when the session is first made; addresses in libraries loaded
      // later fall through to dladdr. On failure the session is ended and dwfl_ set to null, which
      // Describe checks.
      if (dwfl_linux_proc_report(dwfl_, getpid()) != 0) {
        dwfl_end(dwfl_);
        dwfl_ = nullptr;
        return;
      }
      dwfl_report_end(dwfl_, nullptr, nullptr);
    }
  }

  // A mangled or plain symbol as "last-namespace.Type.Function": argument lists
  // and template arguments are dropped, "::" becomes ".".
  static std::string Simplify(const char* sym) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(sym, nullptr, nullptr, &status);
    // If demangling fails, as for a plain C name, the symbol is used as it stands.
    std::string s = status == 0 && demangled != nullptr ? demangled : sym;
    std::free(demangled);  // NOLINT: allocated by the demangler with malloc
    std::string out;
    int depth = 0;
    for (char c : s) {
      // Depth rises before the append and falls after it, so both brackets vanish with what they
      // enclose: "f<a>(int)" becomes "f".
      if (c == '<' || c == '(') ++depth;
      if (depth == 0) out += c;
      if ((c == '>' || c == ')') && depth > 0) --depth;
    }
    // Keep the innermost namespace, the type and the function.
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      size_t pos = out.find("::", start);
      parts.push_back(out.substr(start, pos - start));
      if (pos == std::string::npos) break;
      start = pos + 2;
    }
    // Just a leading "dravo" is removed and the other parts stay: dravo::bsoncore::ReadLength
    // becomes bsoncore.ReadLength.
    if (!parts.empty() && parts.front() == "dravo") parts.erase(parts.begin());
    std::string joined;
    for (const std::string& p : parts) {
      if (!joined.empty()) joined += '.';
      joined += p;
    }
    // Drop a return type that the demangler put in front.
    size_t blank = joined.rfind(' ');
    return blank == std::string::npos ? joined : joined.substr(blank + 1);
  }

  // libdw keeps a pointer to this table, so it must live as long as dwfl_ and cannot be a local of
  // the constructor.
  Dwfl_Callbacks callbacks_{};
  Dwfl* dwfl_ = nullptr;
  std::mutex mu_;
};

// A shared error value that lives as long as the process. Its Status has no reference
// count (an aliasing pointer without an owner), so that the threads that pass it around
// on every missing key or end of input never write a shared counter.
Status MakeSentinel(const char* text) {
  const Error* e = new Error(text);  // never destroyed
  return Status(std::shared_ptr<const Error>(std::shared_ptr<const Error>(), e));
}

std::vector<uint8_t> Copy(ByteView b) {
  // The cap keeps an error about a large reply small; the full sizes are stored separately in
  // source_size_ and remaining_size_.
  const size_t n = std::min(b.size(), InsufficientBytesError::kKeptBytes);
  return std::vector<uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

Status LengthError(const char* buffer_type, int64_t length, int64_t rem) {
  return MakeError<ValidationError>(
      std::string(buffer_type) + " length exceeds available bytes. length=" +
      std::to_string(length) + " remainingBytes=" + std::to_string(rem));
}

}  // namespace

InsufficientBytesError::InsufficientBytesError(ByteView source, ByteView remaining)
    : Error("too few bytes to read next component"),
      source_(Copy(source)),
      remaining_(Copy(remaining)),
      source_size_(source.size()),
      remaining_size_(remaining.size()) {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  // Only addresses are gathered here, at most 64 of them, so making the error does not wait for a
  // symbol lookup or its lock.
  int n = backtrace(frames, kMaxFrames);
  frames_.assign(frames, frames + n);
}

std::vector<std::string> InsufficientBytesError::Stack() const {
  std::vector<std::string> out;
  for (void* pc : frames_) {
    // Return addresses point after the call; look up the call itself.
    std::string frame = Symbolizer::Get().Describe(static_cast<char*>(pc) - (out.empty() ? 0 : 1));
    // Frames without a name and the C runtime's start-up code say nothing about the caller, so
    // they are dropped.
    if (frame.empty() || frame.rfind("__libc_start", 0) == 0 || frame.rfind("_start", 0) == 0) {
      continue;
    }
    if (frame.rfind("backtrace", 0) == 0) continue;
    out.push_back(std::move(frame));
  }
  return out;
}

std::string InsufficientBytesError::ErrorStack() const {
  std::string out = Message() + ": [";
  std::vector<std::string> frames = Stack();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) out += ", ";
    out += frames[i];
  }
  return out + "]";
}

bool InsufficientBytesError::Equal(const Status& other) {
  // Two errors with different bytes count as equal, because only the type is compared.
  return other.As<InsufficientBytesError>() != nullptr;
}

Status NewInsufficientBytesError(ByteView source, ByteView remaining) {
  return MakeError<InsufficientBytesError>(source, remaining);
}

// The base class is initialized before key_, so the message reads key while it still holds its
// text; the move comes afterwards.
InvalidDepthTraversalError::InvalidDepthTraversalError(std::string key, bsontype::Type type)
    : Error("attempt to traverse into " + key + ", but it's type is " +
            std::string(bsontype::String(type)) + ", not " +
            std::string(bsontype::String(bsontype::Type::EmbeddedDocument)) + " nor " +
            std::string(bsontype::String(bsontype::Type::Array))),
      key_(std::move(key)),
      type_(type) {}

ElementTypeError::ElementTypeError(std::string method, bsontype::Type type)
    : Error("Call of " + method + " on " + std::string(bsontype::String(type)) + " type"),
      method_(std::move(method)),
      type_(type) {}

// The message is taken from error before the member takes it over, again because the base comes
// first.
RawFault::RawFault(Status error) : InternalFault(error.ToString()), error_(std::move(error)) {}

Status NewDocumentLengthError(int64_t length, int64_t rem) {
  return LengthError("document", length, rem);
}
Status NewArrayLengthError(int64_t length, int64_t rem) {
  return LengthError("array", length, rem);
}

const Status& ErrEmptyKey() {
  // A function-local static is made on the first call, and C++ guarantees that threads arriving
  // together create it once. It is also ready for callers that run during static initialization.
  static const Status s = MakeSentinel("empty key provided");
  return s;
}
const Status& ErrElementNotFound() {
  static const Status s = MakeSentinel("element not found");
  return s;
}
const Status& ErrOutOfBounds() {
  static const Status s = MakeSentinel("out of bounds");
  return s;
}
const Status& ErrCorruptedDocument() {
  static const Status s = MakeSentinel("invalid DocumentSequence: corrupted document");
  return s;
}
const Status& ErrNonDocument() {
  static const Status s =
      MakeSentinel("invalid DocumentSequence: a non-document value was found in sequence");
  return s;
}
const Status& ErrInvalidDocumentSequenceStyle() {
  static const Status s = MakeSentinel("invalid DocumentSequenceStyle");
  return s;
}
const Status& ErrEOF() {
  static const Status s = MakeSentinel("EOF");
  return s;
}

Status ValidateKey(std::string_view key) {
  // BSON ends a key at its first zero byte: "a\0b" would be read back as the key "a", with "b"
  // taken for the start of the value. The search covers the view's full length, so a zero at the
  // end is found too.
  if (key.find('\0') != std::string_view::npos) {
    return NewError("BSON element key cannot contain null bytes");
  }
  return Status::OK();
}

Status ValidateRegex(std::string_view pattern, std::string_view options) {
  // Pattern and options are stored as two zero-terminated strings in a row, so a zero within the
  // pattern would make its tail pass for the options. The pattern is checked first, and its error
  // is the one returned when both are bad.
  if (pattern.find('\0') != std::string_view::npos) {
    return NewError("BSON regex pattern cannot contain null bytes");
  }
  if (options.find('\0') != std::string_view::npos) {
    return NewError("BSON regex options cannot contain null bytes");
  }
  return Status::OK();
}

}  // namespace dravo::bsoncore
