// Loading the configuration: defaults, then the file, then the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "internal/config/config.h"
#include "internal/config/settings.h"

namespace dravo::config {
namespace {

std::string ErrnoText(int err) {
  char buf[256];
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

struct FileContents {
  std::string bytes;
  struct stat info;
};

Result<FileContents> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NewError("open " + path + ": " + ErrnoText(errno));
  FileContents file;
  if (fstat(fd, &file.info) != 0) {
    int err = errno;
    close(fd);
    return NewError("stat " + path + ": " + ErrnoText(err));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return NewError("read " + path + ": " + ErrnoText(err));
    }
    if (n == 0) break;
    file.bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return file;
}

// With __exec enabled the file decides which programs run as the server's user, so
// only that user (or root) may be able to change it.
Status CheckExecSafe(const std::string& path, const struct stat& info) {
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return NewError("configuration file " + path +
                    " is writable by group or others, which __exec does not allow");
  }
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    return NewError("configuration file " + path + " is owned by user " +
                    std::to_string(info.st_uid) +
                    ", but __exec requires the effective user or root as its owner");
  }
  return Status::OK();
}

// A secret in a file that others can read is theirs too: the server still starts (the
// file may sit where only trusted users reach), but says so.
std::optional<std::string> ReadableSecretWarning(const std::string& path, const struct stat& info,
                                                 const Config& from_file) {
  if ((info.st_mode & (S_IRGRP | S_IROTH)) == 0) return std::nullopt;
  static const Config kDefaults = Default();
  std::string keys;
  for (const Setting& setting : Settings()) {
    if (setting.kind == SettingKind::kSection || setting.exposure != Exposure::kProtected) continue;
    if (SameValue(setting, from_file, kDefaults)) continue;
    if (!keys.empty()) keys += ", ";
    keys += setting.key;
  }
  if (keys.empty()) return std::nullopt;
  return "configuration file " + path + " holds secrets (" + keys +
         ") and is readable by group or others; make it readable by its owner only";
}

// A limit unset (0) follows the one above it, the server's the machine's memory.
void DeriveMemoryLimits(RuntimeMemory& memory) {
  // Never below a limit set beneath it: a configuration valid before stays valid.
  if (memory.max_per_server == 0) {
    memory.max_per_server =
        std::max({DefaultMaxPerServer(), memory.max_per_connection, memory.max_per_stage});
  }
  if (memory.max_per_connection == 0) memory.max_per_connection = memory.max_per_server;
  if (memory.max_per_stage == 0) memory.max_per_stage = memory.max_per_connection;
}

// The limit of the control group the process runs in (cgroup v2), or 0 for none.
uint64_t ControlGroupLimit() {
  int fd = open("/sys/fs/cgroup/memory.max", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32] = {};
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  uint64_t v = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(buf[i] - '0');
  }
  return v;  // "max" reads as 0
}

}  // namespace

uint64_t DefaultMaxPerServer() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  uint64_t machine =
      pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
  const uint64_t group = ControlGroupLimit();
  if (group != 0 && (machine == 0 || group < machine)) machine = group;
  // Unknown memory: a limit that still keeps a small machine alive.
  if (machine == 0) return uint64_t{1} << 30;
  return machine / 2;
}

Result<Loaded> Load(const std::vector<std::string>& args) { return Load(args, std::cout); }

Result<Loaded> Load(const std::vector<std::string>& args, std::ostream& out) {
  Loaded loaded{Default(), {}, {}};
  DRAVO_ASSIGN_OR_RETURN(loaded.args, ParseArgs(loaded.config, args, out));
  if (loaded.config.config.empty()) {
    DeriveMemoryLimits(loaded.config.runtime.memory);
    return loaded;
  }
  const std::string path = loaded.config.config;
  DRAVO_ASSIGN_OR_RETURN(FileContents file, ReadWholeFile(path));
  if (file.bytes.empty()) {
    DeriveMemoryLimits(loaded.config.runtime.memory);
    return loaded;
  }

  const EnabledExpansions enabled = loaded.config.config_expand;
  if (enabled.exec) DRAVO_RETURN_IF_ERROR(CheckExecSafe(path, file.info));
  Config cfg = Default();
  if (Status s = ParseYaml(cfg, std::move(file.bytes), enabled); !s.ok()) {
    return NewError("unable to parse configuration file: " + s.ToString());
  }
  if (auto warning = ReadableSecretWarning(path, file.info, cfg)) {
    loaded.warnings.push_back(std::move(*warning));
  }
  DRAVO_ASSIGN_OR_RETURN(loaded.args, ParseArgs(cfg, loaded.args, out));

  DravoDBNetAuth& auth = cfg.dravodb.net.auth;
  if (auth.mechanism.empty()) auth.mechanism = cfg.security.default_mechanism;
  if (auth.source.empty()) auth.source = cfg.security.default_source;
  DeriveMemoryLimits(cfg.runtime.memory);
  loaded.config = std::move(cfg);
  return loaded;
}

}  // namespace dravo::config
