#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "internal/dravosorbel/connection.h"
#include "internal/dravosorbel/generate.h"
#include "internal/dravosorbel/options.h"
#include "schema/persist/persist.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::dravosorbel {

namespace {

// UTC, milliseconds: 2021-03-04T05:06:07.089Z.
std::string CreationTime(const primitive::DateTime& t) {
  using namespace std::chrono;
  const sys_time<milliseconds> tp = t.Time();
  const sys_days day = floor<days>(tp);
  const year_month_day ymd(day);
  const hh_mm_ss<milliseconds> hms(tp - day);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

}  // namespace

Status SorbelOptions::Run() {
  std::ostream& stdout_stream = out != nullptr ? *out : std::cout;
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<provider::SqldSessionProvider> sp,
                         newSorbelSessionProvider(*this));
  struct Closer {
    provider::SqldSessionProvider& p;
    ~Closer() { p.Close(); }
  } closer{*sp};
  persist::Persistor persistor = persist::NewPersistor(stored->SchemaSource, sp);
  const ContextPtr& ctx = Context::Background();
  const std::string& command = general->Command.Name;

  if (command.empty() || command == "sample") {
    auto lg = log::NewComponentLogger(fmt::format("{:<10} [schemaGeneration]", "DRAVOSORBEL"),
                                      *log::GlobalLogger());
    return GenerateSchema(ctx, *lg, *this);
  }
  if (command == "upload") {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(stored->SORBEL, ec);
    if (ec) return NewError(fmt::format("stat {}: {}", stored->SORBEL, ec.message()));
    Result<sorbel::Schema> s = std::filesystem::is_directory(st)
                                   ? sorbel::NewFromDir(stored->SORBEL)
                                   : sorbel::NewFromFile(stored->SORBEL);
    if (!s.ok()) return s.status();
    DRAVO_ASSIGN_OR_RETURN(primitive::ObjectID id, persistor.InsertSchema(ctx, *s));
    stdout_stream << id.Hex() << "\n" << std::flush;
    return Status::OK();
  }
  if (command == "download") {
    Result<sorbel::Schema> s = !stored->SchemaName.empty()
                                   ? persistor.FindSchemaByName(ctx, stored->SchemaName)
                                   : persistor.FindSchemaByID(ctx, *stored->SchemaID);
    if (!s.ok()) return s.status();
    DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<OutputWriter> w, getOutputWriter(output->Out, out));
    DRAVO_ASSIGN_OR_RETURN(std::string yaml, s->ToYAML());
    Status written = w->Write(yaml);
    Status closed = w->Close();
    return written.ok() ? closed : written;
  }
  if (command == "delete") {
    if (!stored->SchemaName.empty()) return persistor.DeleteName(ctx, stored->SchemaName);
    return persistor.DeleteSchema(ctx, *stored->SchemaID);
  }
  if (command == "name-schema") {
    return persistor.UpsertName(ctx, stored->SchemaName, *stored->SchemaID);
  }
  if (command == "list-schema-ids") {
    DRAVO_ASSIGN_OR_RETURN(std::vector<persist::SchemaInfo> schemas, persistor.FindSchemas(ctx));
    for (const persist::SchemaInfo& info : schemas) {
      stdout_stream << info.ID.Hex() << " " << CreationTime(info.Created) << "\n";
    }
    stdout_stream << std::flush;
    return Status::OK();
  }
  if (command == "list-schema-names") {
    DRAVO_ASSIGN_OR_RETURN(std::vector<persist::Name> names, persistor.FindNames(ctx));
    for (const persist::Name& n : names) stdout_stream << n.ID << " " << n.SchemaID.Hex() << "\n";
    stdout_stream << std::flush;
    return Status::OK();
  }
  return NewError(fmt::format("unknown command \"{}\"", command));
}

}  // namespace dravo::dravosorbel
