#include "internal/dravosorbel/generate.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>

#include "internal/config/config.h"
#include "internal/dravosorbel/connection.h"
#include "schema/column.h"
#include "schema/schema.h"
#include "schema/types.h"
#include "tarnyaml/encode.h"

namespace dravo::dravosorbel {

namespace fs = std::filesystem;

namespace {

Status Errno(const std::string& what, int err) {
  return NewError(fmt::format("{}: {}", what, strerror(err)));
}

class StreamWriter final : public OutputWriter {
 public:
  explicit StreamWriter(std::ostream& out) : out_(out) {}
  Status Write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    if (!out_) return NewError("error writing to standard output");
    return Status::OK();
  }
  Status Close() override { return Status::OK(); }

 private:
  std::ostream& out_;
};

// Writes into a new file in the target's directory and renames it over the target
// on Close, so readers see either the old file or the whole new one.
class FileWriter final : public OutputWriter {
 public:
  FileWriter(std::string target, std::string temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  ~FileWriter() override { Discard(); }

  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        failed_ = true;
        return Errno("write " + target_, errno);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Status::OK();
  }

  Status Close() override {
    if (fd_ < 0) return Status::OK();
    if (failed_) {
      Discard();
      return Status::OK();
    }
    int fd = std::exchange(fd_, -1);
    if (fsync(fd) != 0 || close(fd) != 0) {
      int err = errno;
      unlink(temp_.c_str());
      return Errno("write " + target_, err);
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
      int err = errno;
      unlink(temp_.c_str());
      return Errno("rename " + target_, err);
    }
    return Status::OK();
  }

 private:
  void Discard() {
    if (fd_ < 0) return;
    close(std::exchange(fd_, -1));
    unlink(temp_.c_str());
  }

  std::string target_;
  std::string temp_;
  int fd_;
  bool failed_ = false;
};

std::string TempSuffix() {
  static std::mt19937_64 gen{std::random_device{}()};
  return fmt::format(".{:016x}.tmp", gen());
}

}  // namespace

Result<std::unique_ptr<OutputWriter>> getOutputWriter(const std::string& out,
                                                      std::ostream* stdout_stream) {
  if (out.empty()) {
    return std::unique_ptr<OutputWriter>(
        std::make_unique<StreamWriter>(stdout_stream != nullptr ? *stdout_stream : std::cout));
  }
  std::error_code ec;
  fs::path target(out);
  // A link is written through, as opening it would have.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  fs::path dir = target.parent_path();
  if (!dir.empty()) {
    std::string d = dir.string();
    // Every missing parent with 0750 (before the process's umask).
    for (fs::path partial; const auto& piece : dir) {
      partial /= piece;
      if (mkdir(partial.c_str(), 0750) != 0 && errno != EEXIST) {
        return Errno("mkdir " + partial.string(), errno);
      }
    }
    if (!fs::is_directory(dir, ec)) return NewError(fmt::format("mkdir {}: not a directory", d));
  }
  if (fs::is_directory(target, ec)) {
    return NewError(fmt::format("open {}: is a directory", target.string()));
  }
  struct stat existing;
  bool exists = stat(target.c_str(), &existing) == 0;
  for (int attempt = 0;; ++attempt) {
    fs::path temp = target;
    temp += TempSuffix();
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 8) continue;
      return Errno("open " + target.string(), errno);
    }
    // The new file keeps the mode of the one it replaces.
    if (exists) fchmod(fd, existing.st_mode & 07777);
    return std::unique_ptr<OutputWriter>(
        std::make_unique<FileWriter>(target.string(), temp.string(), fd));
  }
}

std::shared_ptr<sample::Config> newSampleConfig(const SorbelOptions& options,
                                                const std::vector<std::string>& namespaces) {
  struct Holder {
    config::Schema schema;
    std::shared_ptr<sample::Config> adapter;
  };
  auto holder = std::make_shared<Holder>();
  const config::SchemaSampleOptions defaults = config::Default().schema.sample;
  config::SchemaSampleOptions& s = holder->schema.sample;
  s.max_nested_table_depth = defaults.max_nested_table_depth;
  s.max_num_fields_per_collection = defaults.max_num_fields_per_collection;
  s.max_num_tables_per_collection = defaults.max_num_tables_per_collection;
  s.max_num_global_tables = defaults.max_num_global_tables;
  s.namespaces = namespaces;
  s.optimize_view_sampling = true;
  s.pre_join = options.output->PreJoined;
  s.schema_mapping_mode = "lattice";
  s.size = options.sample->Size;
  s.uuid_subtype3_encoding = options.output->UUIDSubtype3Encoding;
  holder->schema.stored.mode.clear();
  holder->schema.stored.source.clear();
  holder->schema.write_mode = false;
  holder->adapter = sample::NewDravosqldConfig(&holder->schema, nullptr);
  // The adapter points into the holder: share the holder's lifetime.
  return std::shared_ptr<sample::Config>(holder, holder->adapter.get());
}

Result<std::string> schemaForNamespaces(const ContextPtr& ctx, const log::Logger& lg,
                                        SorbelOptions& options,
                                        const std::vector<std::string>& namespaces) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<provider::SqldSessionProvider> sp,
                         newSorbelSessionProvider(options));
  struct Closer {
    provider::SqldSessionProvider& p;
    ~Closer() { p.Close(); }
  } closer{*sp};
  sample::Sampler sampler = sample::NewSampler(newSampleConfig(options, namespaces), lg, sp);
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<schema::Schema> sampled, sampler.Sample(ctx));
  std::vector<std::shared_ptr<schema::Database>> dbs = sampled->Databases();
  sorbel::Schema file;
  if (dbs.empty()) {
    file.Databases.push_back(sorbel::Database{options.DB(), {}});
  } else if (dbs.size() == 1) {
    const std::string& field = options.output->CustomFilterField;
    if (!field.empty()) {
      for (const std::shared_ptr<schema::Table>& t : dbs.front()->Tables()) {
        t->AddColumn(lg,
                     schema::NewColumn(field, "varchar", field, schema::kDravoFilter, true,
                                       option::String()),
                     false);
      }
    }
    file = sampled->ToSORBEL();
  } else {
    return NewError(fmt::format("expected 1 database found: {}", dbs.size()));
  }
  return file.ToYAML();
}

Result<std::string> collectionSchema(const ContextPtr& ctx, const log::Logger& lg,
                                     SorbelOptions& options) {
  return schemaForNamespaces(ctx, lg, options,
                             {fmt::format("{}.{}", options.DB(), options.Collection())});
}

Result<std::string> databaseSchema(const ContextPtr& ctx, const log::Logger& lg,
                                   SorbelOptions& options) {
  return schemaForNamespaces(ctx, lg, options, {fmt::format("{}.*", options.DB())});
}

Status GenerateSchema(const ContextPtr& ctx, const log::Logger& lg, SorbelOptions& options) {
  Result<std::string> bytes = options.Collection().empty() ? databaseSchema(ctx, lg, options)
                                                           : collectionSchema(ctx, lg, options);
  if (!bytes.ok()) return bytes.status();
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<OutputWriter> w,
                         getOutputWriter(options.output->Out, options.out));
  Status written = w->Write(*bytes);
  log::Flush();
  Status closed = w->Close();
  return written.ok() ? closed : written;
}

}  // namespace dravo::dravosorbel
