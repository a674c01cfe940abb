// The fields and setters every command builder shares, and the readers of typed
// reply fields. A builder is filled, executed and read by one task; setters store
// their value and return the builder so that calls chain.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dravo-driver/x/dravo/driver/batch_cursor.h"
#include "dravo-driver/x/dravo/driver/operation.h"

namespace dravo::operation {

using driver::Buffer;
using driver::ByteView;

template <typename Derived>
class Builder {
 public:
  Derived& Session(std::shared_ptr<session::Client> s) {
    session_ = std::move(s);
    return self();
  }
  Derived& ClusterClock(std::shared_ptr<session::ClusterClock> c) {
    clock_ = std::move(c);
    return self();
  }
  Derived& CommandMonitor(std::shared_ptr<const event::CommandMonitor> m) {
    monitor_ = std::move(m);
    return self();
  }
  Derived& Crypt(std::shared_ptr<driver::Crypt> c) {
    crypt_ = std::move(c);
    return self();
  }
  Derived& Database(std::string db) {
    database_ = std::move(db);
    return self();
  }
  Derived& Deployment(driver::DeploymentPtr d) {
    deployment_ = std::move(d);
    return self();
  }
  Derived& ServerSelector(description::SelectorPtr s) {
    selector_ = std::move(s);
    return self();
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

  // "the <name> operation must have a Deployment set before Execute can be called".
  Status RequireDeployment(std::string_view name) const {
    if (deployment_ != nullptr) return Status::OK();
    return NewError("the " + std::string(name) +
                    " operation must have a Deployment set before Execute can be called");
  }
  // An operation carrying the shared fields.
  driver::Operation BaseOperation() const {
    driver::Operation op;
    op.Client = session_;
    op.Clock = clock_;
    op.CommandMonitor = monitor_;
    op.Crypt = crypt_;
    op.Database = database_;
    op.Deployment = deployment_;
    op.Selector = selector_;
    return op;
  }

  std::shared_ptr<session::Client> session_;
  std::shared_ptr<session::ClusterClock> clock_;
  std::shared_ptr<const event::CommandMonitor> monitor_;
  std::shared_ptr<driver::Crypt> crypt_;
  std::string database_;
  driver::DeploymentPtr deployment_;
  description::SelectorPtr selector_;
};

// A cursor response kept by a builder, with the reply bytes it views.
struct KeptCursor {
  driver::CursorResponse response;
  // Where Execute reads replies; handed to the response so the cursor owns it.
  std::shared_ptr<Buffer> scratch = std::make_shared<Buffer>();

  driver::ProcessResponseFn Parser();
};

// "the '<param>' command parameter requires a minimum server wire version of <v>"
// unless the server's range includes v.
Status RequireWireVersion(const description::SelectedServer& desc, int32_t v,
                          std::string_view param);
bool Includes(const description::SelectedServer& desc, int32_t v);

// Typed field readers: the value, or a zero value and the error naming the field,
// the expected type and the type found.
std::optional<int32_t> Int32From(const bsoncore::Value& v);  // double, int32 or int64
std::optional<int64_t> Int64From(const bsoncore::Value& v);  // double, int32 or int64
Status FieldTypeError(std::string_view field, std::string_view want, const bsoncore::Value& got);

}  // namespace dravo::operation
