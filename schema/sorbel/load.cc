// Reading schema files and directories of them.

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "internal/numutil/utf8.h"
#include "internal/textfmt/value.h"
#include "schema/sorbel/sorbel.h"
#include "schema/sorbel/yaml.h"

namespace dravo::sorbel {

namespace {

// The error number is a parameter so that callers can save errno before a cleanup call such as
// close overwrites it.
Status PathError(std::string_view op, const std::string& path, int err) {
  return NewError(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// The names of a directory's entries in ascending byte order, with whether
// each is a directory itself (a symbolic link is not, wherever it points).
struct Entry {
  std::string name;
  bool is_dir;
};

Result<std::vector<Entry>> ListDir(const std::string& root) {
  DIR* dir = opendir(root.c_str());
  if (dir == nullptr) return PathError("open", root, errno);
  std::vector<Entry> entries;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared before every call, since lstat in the loop may have set it.
  errno = 0;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    std::string path = root + "/" + name;
    // lstat does not follow links. An entry it cannot examine counts as no directory, so LoadDir
    // will try to read it and report the error.
    bool is_dir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({std::move(name), is_dir});
    errno = 0;
  }
  int err = errno;
  closedir(dir);
  if (err != 0) return PathError("readdirent", root, err);
  // readdir promises no order; sorting makes the order in which files are merged repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// Reads until read returns 0, so the size need not be known beforehand. An interrupted read is
// repeated; any other failure closes the descriptor and discards the partial data.
Result<std::string> ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::string data;
  char buf[64 * 1024];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return PathError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

// UTF-16 text (after its byte-order mark) as UTF-8; unpaired surrogates and a
// trailing odd byte read as U+FFFD.
std::string DecodeUTF16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads bytes i and i + 1, so callers must check that both exist.
  auto unit = [&](size_t i) -> char32_t {
    auto hi = static_cast<uint8_t>(bytes[big_endian ? i : i + 1]);
    auto lo = static_cast<uint8_t>(bytes[big_endian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t u = unit(i);
    // A pair needs four bytes from i on. The units 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. Without a matching low half only the first unit is consumed, and the next
    // is decoded by itself.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        numutil::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    numutil::AppendRune(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  if (i < bytes.size()) numutil::AppendRune(out, 0xFFFD);
  return out;
}

}  // namespace

Result<Schema> NewFromFile(const std::string& path) {
  Schema s;
  DRAVO_RETURN_IF_ERROR(s.LoadFile(path));
  return s;
}

Result<Schema> NewFromDir(const std::string& path) {
  Schema s;
  DRAVO_RETURN_IF_ERROR(s.LoadDir(path));
  return s;
}

Status Schema::LoadDir(const std::string& root) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<Entry> entries, ListDir(root));
  for (const Entry& e : entries) {
    // A '#' or '~' anywhere in the name excludes the file, not just at its ends; extensions play
    // no part.
    if (e.is_dir || e.name.find_first_of("#~") != std::string::npos) continue;
    std::string path = (std::filesystem::path(root) / e.name).lexically_normal().string();
    // The first failure ends the loop, with the files before it already merged.
    if (Status st = LoadFile(path); !st.ok()) {
      return NewError(fmt::format("in schema file {}: {}", path, textfmt::FormatValue(st)));
    }
  }
  return Status::OK();
}

Status Schema::LoadFile(const std::string& path) {
  DRAVO_ASSIGN_OR_RETURN(std::string bytes, ReadFile(path));
  return Load(bytes);
}

Status Schema::Load(std::string_view bytes) {
  std::string text(bytes);
  if (text.size() > 2 && text[0] == '\xFF' && text[1] == '\xFE') {
    text = DecodeUTF16(std::string_view(text).substr(2), false);
  }
  // This cannot match text decoded just above, because UTF-8 never contains the byte 0xFE.
  if (text.size() > 2 && text[0] == '\xFE' && text[1] == '\xFF') {
    text = DecodeUTF16(std::string_view(text).substr(2), true);
  }
  // Decoding fills a separate schema, so text that fails to decode leaves Databases unchanged.
  Schema fresh;
  DRAVO_RETURN_IF_ERROR(DecodeSchemaFile(std::move(text), &fresh));
  for (Database& db : fresh.Databases) {
    for (Table& t : db.Tables) {
      DRAVO_ASSIGN_OR_RETURN(t.Pipeline, bsonutil::NormalizeBSON(t.Pipeline));
    }
    // The search also sees databases added earlier from this same text, so repeated names within
    // one file merge too. Tables are appended without comparing their names.
    auto same = std::find_if(Databases.begin(), Databases.end(),
                             [&](const Database& d) { return d.Name == db.Name; });
    if (same == Databases.end()) {
      Databases.push_back(std::move(db));
    } else {
      same->Tables.insert(same->Tables.end(), std::make_move_iterator(db.Tables.begin()),
                          std::make_move_iterator(db.Tables.end()));
    }
  }
  return Status::OK();
}

}  // namespace dravo::sorbel
