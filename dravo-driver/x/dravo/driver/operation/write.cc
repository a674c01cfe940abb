/*
 * Builds the insert, update and delete commands and adds up their replies. Each Execute gives Run
 * the statements, the array key they go under, a callback that appends the other command fields
 * and a callback that reads a reply. Run can split the statements into batches, so the reply
 * callbacks add to result_ instead of replacing it. Option checks sit in the command callbacks and
 * stop a refused write before it is sent. The reply readers go on past a badly typed field, so a
 * result can be partly filled although the status is an error.
 */
#include "dravo-driver/x/dravo/driver/operation/write.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsontype/bsontype.h"

namespace dravo::operation {

// The one Status is created on first use and never destroyed, so the returned reference stays
// valid even during program exit.
const Status& ErrUnacknowledgedHint() {
  static const Status* const kErr = new Status(
      NewError("the 'hint' command parameter cannot be used with unacknowledged writes"));
  return *kErr;
}

// The version is checked before the write concern, so a hint on an unacknowledged write to a
// version 4 server reports the version. A false hint skips both checks.
template <typename Derived>
Status WriteBuilder<Derived>::CheckHint(bool hint, const description::SelectedServer& desc) const {
  if (!hint) return Status::OK();
  DRAVO_RETURN_IF_ERROR(RequireWireVersion(desc, 5, "hint"));
  if (!writeconcern::AckWrite(write_concern_.get())) return ErrUnacknowledgedHint();
  return Status::OK();
}

// A reply without "n" gives 0 and OK. If "n" is repeated the last value counts, but an error from
// an earlier one is still returned.
Status buildNResult(bsoncore::Document reply, int32_t* n) {
  *n = 0;
  if (Status v = reply.Validate(); !v.ok()) return v;
  Status err;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    if (c.Key() != "n") continue;
    if (auto v = Int32From(c.Value())) {
      *n = *v;
    } else {
      *n = 0;
      err = FieldTypeError("n", "int32", c.Value());
    }
  }
  // A cursor failure takes precedence over a field error.
  if (c.Failed()) return c.status();
  return err;
}

Status buildUpdateResult(bsoncore::Document reply, UpdateResult* out) {
  *out = UpdateResult{};
  if (Status v = reply.Validate(); !v.ok()) return v;
  Status err;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    std::string_view key = c.Key();
    bsoncore::Value v = c.Value();
    if (key == "n" || key == "nModified") {
      int32_t& field = key == "n" ? out->N : out->NModified;
      // Takes a 32-bit integer only: a 64-bit 2 gives 0 and an error here, where buildNResult
      // would convert it.
      if (auto i = v.Int32OK()) {
        field = *i;
      } else {
        field = 0;
        err = FieldTypeError(key, "int32", v);
      }
    } else if (key == "upserted") {
      auto arr = v.ArrayOK();
      if (!arr) {
        err = FieldTypeError("upserted", "array", v);
        continue;
      }
      bsoncore::ElementCursor ac(*arr);
      while (ac.Next()) {
        auto doc = ac.Value().DocumentOK();
        if (!doc) {
          err = NewError(fmt::format("upserted value is type document, but received BSON type {}",
                                     bsontype::String(ac.Value().Type)));
          // Leaves the array but not the reply: entries already added stay, and the fields after
          // "upserted" are still read.
          break;
        }
        Upsert u;
        bsoncore::Value idx = doc->Lookup("index");
        if (auto i = Int64From(idx)) {
          // A missing index is no error and leaves Index at its default; only a present value that
          // is not a number is refused.
          u.Index = *i;
        } else if (idx.Type != bsontype::Type{}) {
          err = NewError(
              fmt::format("cannot decode {} into an integer type", bsontype::String(idx.Type)));
          break;
        }
        bsoncore::Value id = doc->Lookup("_id");
        u.IDType = id.Type;
        // Copies the bytes, so the result does not depend on the reply's buffer.
        u.ID.assign(id.Data.begin(), id.Data.end());
        out->Upserted.push_back(std::move(u));
      }
      if (ac.Failed()) err = ac.status();
    }
  }
  if (c.Failed()) return c.status();
  return err;
}

Status Insert::command(Buffer& dst, const description::SelectedServer& desc) const {
  bsoncore::AppendStringElement(dst, "insert", collection_);
  // Left out without an error on servers below version 4, and also when the option was never set.
  if (bypass_ && Includes(desc, 4))
    bsoncore::AppendBooleanElement(dst, "bypassDocumentValidation", *bypass_);
  return AppendOrdered(dst);
}

Status Insert::Execute(const ContextPtr& ctx) {
  return Run(
      ctx, "Insert", "documents", documents_,
      [this](Buffer& dst, const description::SelectedServer& d) { return command(dst, d); },
      [this](bsoncore::Document reply, const driver::ServerPtr&, const description::Server&, int) {
        int32_t n = 0;
        Status s = buildNResult(reply, &n);
        // Added even when s is an error, so the counts of earlier batches are kept. Ten documents
        // in batches of three add 3 + 3 + 3 + 1.
        result_.N += n;
        return s;
      });
}

Status Update::command(Buffer& dst, const description::SelectedServer& desc) const {
  bsoncore::AppendStringElement(dst, "update", collection_);
  if (bypass_ && Includes(desc, 4))
    bsoncore::AppendBooleanElement(dst, "bypassDocumentValidation", *bypass_);
  DRAVO_RETURN_IF_ERROR(AppendOrdered(dst));
  // By now dst already holds some fields; an error here means the command is abandoned.
  DRAVO_RETURN_IF_ERROR(CheckHint(hint_.value_or(false), desc));
  if (array_filters_.value_or(false))
    DRAVO_RETURN_IF_ERROR(RequireWireVersion(desc, 6, "arrayFilters"));
  return Status::OK();
}

Status Update::Execute(const ContextPtr& ctx) {
  return Run(
      ctx, "Update", "updates", updates_,
      [this](Buffer& dst, const description::SelectedServer& d) { return command(dst, d); },
      [this](bsoncore::Document reply, const driver::ServerPtr&, const description::Server&,
             int index) {
        UpdateResult r;
        Status s = buildUpdateResult(reply, &r);
        result_.N += r.N;
        result_.NModified += r.NModified;
        for (Upsert& u : r.Upserted) {
          // The server counts from the start of its batch, so the batch's offset is added: entry 1
          // of a batch that starts at statement 3 becomes 4.
          u.Index += index;
          result_.Upserted.push_back(std::move(u));
        }
        return s;
      });
}

Status Delete::command(Buffer& dst, const description::SelectedServer& desc) const {
  bsoncore::AppendStringElement(dst, "delete", collection_);
  DRAVO_RETURN_IF_ERROR(AppendOrdered(dst));
  return CheckHint(hint_.value_or(false), desc);
}

Status Delete::Execute(const ContextPtr& ctx) {
  return Run(
      ctx, "Delete", "deletes", deletes_,
      [this](Buffer& dst, const description::SelectedServer& d) { return command(dst, d); },
      [this](bsoncore::Document reply, const driver::ServerPtr&, const description::Server&, int) {
        int32_t n = 0;
        Status s = buildNResult(reply, &n);
        result_.N += n;
        return s;
      });
}

// CheckHint is a template member defined in this source file, so these lines emit the code that
// other sources link against.
template class WriteBuilder<Insert>;
template class WriteBuilder<Update>;
template class WriteBuilder<Delete>;

}  // namespace dravo::operation
