// The sample command: samples one collection, or every collection of one database,
// into a SORBEL schema file written to a file or to standard output.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/concurrency/context.h"
#include "internal/dravosorbel/options.h"
#include "log/log.h"
#include "schema/sample/sampler.h"

namespace dravo::dravosorbel {

// Where a command's output goes. A file is written beside its final name and moved
// there by Close, so a failed run leaves an existing file as it was.
class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  virtual Status Write(std::string_view bytes) = 0;
  // Makes what was written final. After a failed Write it only cleans up.
  virtual Status Close() = 0;
};

// Standard output (or `stdout_stream`) for an empty `out`, otherwise the file `out`,
// whose missing directories are created with permission 0750.
Result<std::unique_ptr<OutputWriter>> getOutputWriter(const std::string& out,
                                                      std::ostream* stdout_stream = nullptr);

// Samples and writes the schema file; nothing is written when sampling fails.
Status GenerateSchema(const ContextPtr& ctx, const log::Logger& lg, SorbelOptions& options);

Result<std::string> collectionSchema(const ContextPtr& ctx, const log::Logger& lg,
                                     SorbelOptions& options);
Result<std::string> databaseSchema(const ContextPtr& ctx, const log::Logger& lg,
                                   SorbelOptions& options);
Result<std::string> schemaForNamespaces(const ContextPtr& ctx, const log::Logger& lg,
                                        SorbelOptions& options,
                                        const std::vector<std::string>& namespaces);

// The sampler's settings: the tool's options, the configuration's default limits,
// lattice mapping, view-sampling optimisation on, read mode.
std::shared_ptr<sample::Config> newSampleConfig(const SorbelOptions& options,
                                                const std::vector<std::string>& namespaces);

}  // namespace dravo::dravosorbel
