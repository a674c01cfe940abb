// The database commands of a session over any driver deployment: a user session's
// own pinned connections, the administrative topology, or a test deployment.
#pragma once

#include <memory>
#include <string>

#include "dravo-driver/dravo/readpref/readpref.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravo-driver/x/dravo/driver/batch_cursor.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravodb/session.h"

namespace dravo::provider {

// Reads carry `rp` (none: the driver's primary); listDatabases runs only with a
// primary read preference without tags.
std::unique_ptr<dravodb::Session> NewCommandSession(
    driver::DeploymentPtr deployment, std::shared_ptr<const readpref::ReadPref> rp = nullptr);

// Runs `aggregate` over `pipeline` (an array of stage documents) on the deployment,
// with disk use allowed and what is left of the context's deadline as maxTimeMS;
// returns the reply's cursor, reading later batches with `opts`. Errors are wrapped
// as "error running aggregation" and "error getting aggregation result".
Result<std::unique_ptr<driver::BatchCursor>> RunAggregate(
    const ContextPtr& ctx, const driver::DeploymentPtr& deployment,
    std::shared_ptr<const readpref::ReadPref> rp, const std::string& db,
    const std::string& collection, bsoncore::Document pipeline,
    const driver::CursorOptions& opts = {});

// {count: collection}: the number of documents.
Result<int64_t> Count(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection);
// Drops with write concern majority; the database's error unchanged.
Status DropCollection(const ContextPtr& ctx, dravodb::Session& s, const std::string& db,
                      const std::string& collection);
Status DropDatabase(const ContextPtr& ctx, dravodb::Session& s, const std::string& db);

}  // namespace dravo::provider
