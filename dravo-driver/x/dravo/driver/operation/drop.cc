/*
 * Builds and runs the drop and database-listing commands and decodes their replies into plain
 * result structs. Each Execute gives its operation a command writer and a Refill handler, which
 * passes the reply to the matching reader. The readers validate the whole reply first, then walk
 * its elements, skip unknown keys and carry on past a field of the wrong type. The results own
 * their strings and numbers, so no reply buffer has to be kept after Execute.
 */
#include "dravo-driver/x/dravo/driver/operation/drop.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsontype/bsontype.h"

namespace dravo::operation {

namespace {

// Reads a string field into *out, or empties it and records the error.
void ReadString(const bsoncore::Value& v, std::string_view key, std::string* out, Status* err) {
  // On success *err is left alone, so an error from an earlier field is not lost when a later one
  // reads well.
  if (auto s = v.StringValueOK()) {
    *out = std::move(*s);
  } else {
    out->clear();
    *err = FieldTypeError(key, "string", v);
  }
}

// A reply handler that refills *result with `reader`.
template <typename R>
driver::ProcessResponseFn Refill(R* result, Status (*reader)(bsoncore::Document, R*)) {
  // The handler writes through a raw pointer to the builder's result, so the builder must outlive
  // the operation's run.
  return [result, reader](bsoncore::Document reply, const driver::ServerPtr&,
                          const description::Server&, int) { return reader(reply, result); };
}

}  // namespace

// The result is reset before validation, so a malformed reply leaves defaults and not the values
// of an earlier run. For {nIndexesWas: 2, ns: 7} the count is 2, Ns is empty and the returned
// error names ns.
Status buildDropCollectionResult(bsoncore::Document reply, DropCollectionResult* out) {
  *out = DropCollectionResult{};
  if (Status v = reply.Validate(); !v.ok()) return v;
  Status err;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    if (c.Key() == "ns") {
      ReadString(c.Value(), "ns", &out->Ns, &err);
    } else if (c.Key() == "nIndexesWas") {
      // Any BSON number is accepted, so a double 2.0 reads as 2; another type gives 0 and an
      // error.
      auto n = Int32From(c.Value());
      out->NIndexesWas = n.value_or(0);
      if (!n) err = FieldTypeError("nIndexesWas", "int32", c.Value());
    }
  }
  // A failure of the walk itself takes precedence over a field error, because the elements after
  // it were not read.
  if (c.Failed()) return c.status();
  return err;
}

Status buildDropDatabaseResult(bsoncore::Document reply, DropDatabaseResult* out) {
  *out = DropDatabaseResult{};
  if (Status v = reply.Validate(); !v.ok()) return v;
  Status err;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    if (c.Key() == "dropped") ReadString(c.Value(), "dropped", &out->Dropped, &err);
  }
  if (c.Failed()) return c.status();
  return err;
}

namespace {

// Fills one entry of the databases array. Keys that are absent leave the record's defaults, and a
// field error still leaves the other fields filled for the caller to keep.
Status ReadDatabaseRecord(bsoncore::Document doc, databaseRecord* rec) {
  if (Status v = doc.Validate(); !v.ok()) return v;
  Status err;
  bsoncore::ElementCursor c(doc);
  while (c.Next()) {
    std::string_view key = c.Key();
    bsoncore::Value v = c.Value();
    if (key == "name") {
      ReadString(v, "name", &rec->Name, &err);
    } else if (key == "sizeOnDisk") {
      // Sizes are read as 64 bits, since a database can exceed the 2147483647 bytes an int32 can
      // hold.
      auto n = Int64From(v);
      rec->SizeOnDisk = n.value_or(0);
      if (!n) err = FieldTypeError("sizeOnDisk", "int64", v);
    } else if (key == "empty") {
      if (auto b = v.BooleanOK()) {
        rec->Empty = !v.Data.empty() && v.Data[0] == 1;
      } else {
        rec->Empty = false;
        err = FieldTypeError("empty", "bool", v);
      }
    }
  }
  if (c.Failed()) return c.status();
  return err;
}

}  // namespace

Status buildListDatabasesResult(bsoncore::Document reply, ListDatabasesResult* out) {
  *out = ListDatabasesResult{};
  if (Status v = reply.Validate(); !v.ok()) return v;
  Status err;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    std::string_view key = c.Key();
    bsoncore::Value v = c.Value();
    if (key == "totalSize") {
      auto n = Int64From(v);
      out->TotalSize = n.value_or(0);
      if (!n) {
        err = NewError(
            fmt::format("response field 'totalSize' is type int64, but received BSON type {}: {}",
                        bsontype::String(v.Type), v.String()));
      }
    } else if (key == "databases") {
      // Without a readable array there are no elements to visit; the error is noted and the walk
      // goes on, so a totalSize that comes later is still read.
      auto arr = v.ArrayOK();
      if (!arr) {
        err = FieldTypeError("databases", "array", v);
        continue;
      }
      std::vector<bsoncore::Value> values;
      if (Status s = bsoncore::Array(*arr).Values(&values); !s.ok()) {
        err = s;
        continue;
      }
      // One default record per element is made up front, so positions match the reply even when an
      // element is bad. For [{name: "a"}, 5, {name: "b"}] the result has three records, the middle
      // one blank, and the type error for 5 is returned.
      out->Databases.assign(values.size(), databaseRecord{});
      for (size_t i = 0; i < values.size(); ++i) {
        auto doc = values[i].DocumentOK();
        if (!doc) {
          err = NewError(
              fmt::format("'databases' element is type document, but received BSON type {}",
                          bsontype::String(values[i].Type)));
          continue;
        }
        databaseRecord rec;
        Status s = ReadDatabaseRecord(*doc, &rec);
        if (!s.ok()) err = s;
        // Stored even when the record had an error, so its readable fields reach the caller along
        // with the status.
        out->Databases[i] = std::move(rec);
      }
    }
  }
  if (c.Failed()) return c.status();
  return err;
}

Status DropCollection::Execute(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(RequireDeployment("DropCollection"));
  driver::Operation op = BaseOperation();
  // Captures this to read collection_ when the operation asks for the command, which happens
  // inside Execute while the builder is alive.
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer&) {
    bsoncore::AppendStringElement(dst, "drop", collection_);
    return Status::OK();
  };
  op.ProcessResponseFn = Refill(&result_, &buildDropCollectionResult);
  op.WriteConcern = write_concern_;
  return op.Execute(ctx);
}

Status DropDatabase::Execute(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(RequireDeployment("DropDatabase"));
  driver::Operation op = BaseOperation();
  // The command carries no database name of its own; the target is the Database set on the shared
  // operation.
  op.CommandFn = [](Buffer& dst, const description::SelectedServer&) {
    bsoncore::AppendInt32Element(dst, "dropDatabase", 1);
    return Status::OK();
  };
  op.ProcessResponseFn = Refill(&result_, &buildDropDatabaseResult);
  op.WriteConcern = write_concern_;
  return op.Execute(ctx);
}

// Optional fields are written only if set, so an explicit false is sent while an unset flag is
// left off.
Status ListDatabases::command(Buffer& dst, const description::SelectedServer&) const {
  bsoncore::AppendInt32Element(dst, "listDatabases", 1);
  if (filter_) bsoncore::AppendDocumentElement(dst, "filter", filter_->Bytes());
  if (name_only_) bsoncore::AppendBooleanElement(dst, "nameOnly", *name_only_);
  if (authorized_) bsoncore::AppendBooleanElement(dst, "authorizedDatabases", *authorized_);
  return Status::OK();
}

Status ListDatabases::Execute(const ContextPtr& ctx) {
  DRAVO_RETURN_IF_ERROR(RequireDeployment("ListDatabases"));
  driver::Operation op = BaseOperation();
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer& d) {
    return command(dst, d);
  };
  op.ProcessResponseFn = Refill(&result_, &buildListDatabasesResult);
  op.ReadPreference = read_pref_;
  op.RetryMode = retry_;
  // Marks the operation as a read, to go with the read preference and retry mode set above; the
  // two drops pass a write concern instead.
  op.Type = driver::Type::Read;
  return op.Execute(ctx);
}

}  // namespace dravo::operation
