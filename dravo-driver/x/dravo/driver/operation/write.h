// Insert, Update and Delete: write commands whose statements travel as a
// document sequence, split into batches by the server's limits, with the counts
// of every batch's reply added up.
#pragma once

#include <optional>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation/builder.h"

namespace dravo::operation {

// "the 'hint' command parameter cannot be used with unacknowledged writes".
const Status& ErrUnacknowledgedHint();

struct InsertResult {
  int32_t N = 0;
};
struct DeleteResult {
  int32_t N = 0;
};
struct Upsert {
  int64_t Index = 0;
  bsontype::Type IDType{};
  Buffer ID;  // the value's bytes, a copy
};
struct UpdateResult {
  int32_t N = 0;
  int32_t NModified = 0;
  std::vector<Upsert> Upserted;
};

// Readers of one reply. The result read so far is left in *out whatever the
// error; a field of the wrong type is zero and its error is kept (the last one
// made is returned), and reading goes on.
Status buildUpdateResult(bsoncore::Document reply, UpdateResult* out);
// "n" of an insert or delete reply.
Status buildNResult(bsoncore::Document reply, int32_t* n);

// What the three builders share: statements, ordering, write concern, retry.
template <typename Derived>
class WriteBuilder : public Builder<Derived> {
 public:
  Derived& Ordered(bool v) {
    ordered_ = v;
    return this->self();
  }
  Derived& Collection(std::string c) {
    collection_ = std::move(c);
    return this->self();
  }
  Derived& WriteConcern(std::shared_ptr<const writeconcern::WriteConcern> wc) {
    write_concern_ = std::move(wc);
    return this->self();
  }
  Derived& Retry(driver::RetryMode m) {
    retry_ = m;
    return this->self();
  }

 protected:
  // Runs the statements (views the caller keeps alive) under `identifier`.
  Status Run(const ContextPtr& ctx, std::string_view name, const char* identifier,
             const std::vector<bsoncore::Document>& statements, driver::CommandFn command,
             driver::ProcessResponseFn process) const {
    DRAVO_RETURN_IF_ERROR(this->RequireDeployment(name));
    driver::Operation op = this->BaseOperation();
    auto batches = std::make_shared<driver::Batches>();
    batches->Identifier = identifier;
    batches->Documents.assign(statements.begin(), statements.end());
    batches->Ordered = ordered_;
    op.Batches = batches;
    op.CommandFn = std::move(command);
    op.ProcessResponseFn = std::move(process);
    op.RetryMode = retry_;
    op.WriteConcern = write_concern_;
    op.Type = driver::Type::Write;
    return op.Execute(ctx);
  }
  Status AppendOrdered(Buffer& dst) const {
    if (ordered_) bsoncore::AppendBooleanElement(dst, "ordered", *ordered_);
    return Status::OK();
  }
  // The hint check of updates and deletes.
  Status CheckHint(bool hint, const description::SelectedServer& desc) const;

  std::optional<bool> ordered_;
  std::string collection_;
  std::shared_ptr<const writeconcern::WriteConcern> write_concern_;
  std::optional<driver::RetryMode> retry_;
};

class Insert : public WriteBuilder<Insert> {
 public:
  explicit Insert(std::vector<bsoncore::Document> documents = {})
      : documents_(std::move(documents)) {}
  Insert& Documents(std::vector<bsoncore::Document> d) {
    documents_ = std::move(d);
    return *this;
  }
  Insert& BypassDocumentValidation(bool v) {
    bypass_ = v;
    return *this;
  }
  Status Execute(const ContextPtr& ctx);
  const InsertResult& Result() const { return result_; }
  Status command(Buffer& dst, const description::SelectedServer& desc) const;

 private:
  std::optional<bool> bypass_;
  std::vector<bsoncore::Document> documents_;
  InsertResult result_;
};

class Update : public WriteBuilder<Update> {
 public:
  explicit Update(std::vector<bsoncore::Document> updates = {}) : updates_(std::move(updates)) {}
  Update& Updates(std::vector<bsoncore::Document> u) {
    updates_ = std::move(u);
    return *this;
  }
  Update& BypassDocumentValidation(bool v) {
    bypass_ = v;
    return *this;
  }
  Update& Hint(bool v) {
    hint_ = v;
    return *this;
  }
  Update& ArrayFilters(bool v) {
    array_filters_ = v;
    return *this;
  }
  Status Execute(const ContextPtr& ctx);
  const UpdateResult& Result() const { return result_; }
  Status command(Buffer& dst, const description::SelectedServer& desc) const;

 private:
  std::optional<bool> bypass_;
  std::vector<bsoncore::Document> updates_;
  std::optional<bool> hint_;
  std::optional<bool> array_filters_;
  UpdateResult result_;
};

class Delete : public WriteBuilder<Delete> {
 public:
  explicit Delete(std::vector<bsoncore::Document> deletes = {}) : deletes_(std::move(deletes)) {}
  Delete& Deletes(std::vector<bsoncore::Document> d) {
    deletes_ = std::move(d);
    return *this;
  }
  Delete& Hint(bool v) {
    hint_ = v;
    return *this;
  }
  Status Execute(const ContextPtr& ctx);
  const DeleteResult& Result() const { return result_; }
  Status command(Buffer& dst, const description::SelectedServer& desc) const;

 private:
  std::vector<bsoncore::Document> deletes_;
  std::optional<bool> hint_;
  DeleteResult result_;
};

}  // namespace dravo::operation
