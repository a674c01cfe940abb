// The main of a fuzz target in a build without libFuzzer (the dev tree's tests): runs the
// target on every input of its corpus, then on inputs made from them by seeded mutations,
// so a test run proves the target builds under the sanitizers and holds on its seeds
// and their near neighbours. The coverage-guided campaign is the fuzz build's.
//
// Usage: <target> [--runs N] [--seed S] [--max-len L] PATH...
// PATH is a file or a directory of files. A failing input is written to
// replay-crash-<target> in the working directory before the process dies.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present when a sanitizer is linked; lets the failing input be saved before it exits.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Input = std::vector<uint8_t>;

// The input being run, for the death handlers (which may only write what is there).
const uint8_t* g_current = nullptr;
size_t g_current_size = 0;
char g_crash_path[512] = "replay-crash";

void SaveCurrentInput() {
  int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t off = 0;
  while (off < g_current_size) {
    ssize_t n = ::write(fd, g_current + off, g_current_size - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  static const char kMsg[] = "replay: the failing input is in the file named replay-crash-*\n";
  (void)!::write(2, kMsg, sizeof(kMsg) - 1);
}

void OnAbort(int sig) {
  SaveCurrentInput();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Runs one input from a heap copy of exactly its size, so a read past its end is caught.
void Run(const Input& in) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size()]);
  std::copy(in.begin(), in.end(), copy.get());
  g_current = copy.get();
  g_current_size = in.size();
  LLVMFuzzerTestOneInput(copy.get(), in.size());
  g_current = nullptr;
  g_current_size = 0;
}

bool ReadFile(const std::filesystem::path& p, std::vector<Input>& out) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Bytes that tend to matter to parsers of text and binary formats.
constexpr uint8_t kSpecial[] = {0,   1,   0x7f, 0x80, 0xff, '\'', '"', '\\', '`',  '(', ')',
                                '{', '}', '[',  ']',  ',',  ':',  ';', '.',  '-',  '+', '0',
                                '9', 'e', ' ',  '\n', '%',  '$',  '@', 0xc3, 0xe2, 0xf0};

class Mutator {
 public:
  Mutator(uint64_t seed, size_t max_len) : rng_(seed), max_len_(max_len) {}

  // A corpus input changed by one to four edits.
  Input Next(const std::vector<Input>& corpus) {
    Input in = corpus[Below(corpus.size())];
    for (size_t edits = 1 + Below(4); edits > 0; --edits) Edit(in, corpus);
    if (in.size() > max_len_) in.resize(max_len_);
    return in;
  }

 private:
  size_t Below(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
  }
  uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }

  void Edit(Input& in, const std::vector<Input>& corpus) {
    switch (Below(8)) {
      case 0:  // flip a bit
        if (!in.empty()) in[Below(in.size())] ^= static_cast<uint8_t>(1u << Below(8));
        break;
      case 1:  // replace a byte with any byte
        if (!in.empty()) in[Below(in.size())] = Byte();
        break;
      case 2:  // replace a byte with a special one
        if (!in.empty()) in[Below(in.size())] = kSpecial[Below(sizeof(kSpecial))];
        break;
      case 3: {  // insert a few bytes
        size_t at = Below(in.size() + 1), n = 1 + Below(8);
        Input bytes(n);
        for (uint8_t& b : bytes) b = Below(2) ? Byte() : kSpecial[Below(sizeof(kSpecial))];
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
        break;
      }
      case 4: {  // erase a range
        if (in.empty()) break;
        size_t at = Below(in.size()), n = 1 + Below(std::min<size_t>(in.size() - at, 16));
        in.erase(in.begin() + static_cast<std::ptrdiff_t>(at),
                 in.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // repeat a range
        if (in.empty()) break;
        size_t at = Below(in.size()), n = 1 + Below(std::min<size_t>(in.size() - at, 32));
        Input part(in.begin() + static_cast<std::ptrdiff_t>(at),
                   in.begin() + static_cast<std::ptrdiff_t>(at + n));
        for (size_t times = 1 + Below(4); times > 0; --times)
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), part.begin(), part.end());
        break;
      }
      case 6: {  // splice in a piece of another input
        const Input& other = corpus[Below(corpus.size())];
        if (other.empty()) break;
        size_t from = Below(other.size()), n = 1 + Below(other.size() - from);
        size_t at = Below(in.size() + 1);
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(at),
                  other.begin() + static_cast<std::ptrdiff_t>(from),
                  other.begin() + static_cast<std::ptrdiff_t>(from + n));
        break;
      }
      default:  // cut the end
        in.resize(Below(in.size() + 1));
        break;
    }
  }

  std::mt19937_64 rng_;
  size_t max_len_;
};

}  // namespace

int main(int argc, char** argv) {
  size_t runs = 2000, max_len = 4096;
  uint64_t seed = 1;
  std::vector<Input> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--runs" || arg == "--seed" || arg == "--max-len") && i + 1 < argc) {
      const uint64_t v = std::strtoull(argv[++i], nullptr, 10);
      (arg == "--runs" ? runs : arg == "--seed" ? seed : max_len) = static_cast<size_t>(v);
      continue;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& e : std::filesystem::directory_iterator(arg, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());  // the same order, so the same mutations
    } else {
      files.emplace_back(arg);
    }
    for (const auto& p : files) {
      if (!ReadFile(p, corpus)) {
        std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
        return 2;
      }
    }
  }
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  if (corpus.empty()) {
    // Mutations of nothing test little: every target keeps seeds.
    std::fprintf(stderr, "replay: %s was given no corpus inputs\n", name.c_str());
    return 2;
  }
  std::snprintf(g_crash_path, sizeof(g_crash_path), "replay-crash-%s", name.c_str());
  std::signal(SIGABRT, OnAbort);
  std::signal(SIGSEGV, OnAbort);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrentInput);

  for (const Input& in : corpus) Run(in);
  Mutator mutator(seed, max_len);
  for (size_t i = 0; i < runs; ++i) Run(mutator.Next(corpus));
  std::printf("%s: %zu corpus inputs and %zu mutated inputs (seed %llu) ran clean\n", name.c_str(),
              corpus.size(), runs, static_cast<unsigned long long>(seed));
  return 0;
}
