/*
 * Turns a server's reply document into a Server value, and compares and prints such values.
 * NewServer validates the bytes, then walks the elements once: ReadElement stores plain fields in
 * the Server and parks in Flags what has meaning only in combination. Members, Kind and
 * WireVersion are derived after the walk, so the order of keys in the reply doesn't matter. The
 * first error ends the walk and goes into LastError, leaving the kind Unknown and WireVersion
 * absent, while fields already read stay filled.
 */
#include "dravo-driver/dravo/description/server.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/internal/stringslice.h"

namespace dravo::description {

// RSMember prints as "RSOther", unlike its enumerator. A value that matches no enumerator, such as
// 3, drops out of the switch and prints as "Unknown".
std::string_view String(ServerKind k) {
  switch (k) {
    case ServerKind::Unknown:
      return "Unknown";
    case ServerKind::Standalone:
      return "Standalone";
    case ServerKind::RSMember:
      return "RSOther";
    case ServerKind::RSPrimary:
      return "RSPrimary";
    case ServerKind::RSSecondary:
      return "RSSecondary";
    case ServerKind::RSArbiter:
      return "RSArbiter";
    case ServerKind::RSGhost:
      return "RSGhost";
    case ServerKind::Dravos:
      return "Dravos";
  }
  return "Unknown";
}

std::string VersionRange::String() const { return fmt::format("[{}, {}]", Min, Max); }

bool Equals(const std::optional<VersionRange>& a, const std::optional<VersionRange>& b) {
  // The presence test must come first, because dereferencing an empty optional below would be
  // undefined behaviour.
  if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
  return *a == *b;
}

namespace {

// The key is whatever name the caller wants shown, which need not be the element's own: a bad date
// inside lastWrite is reported as 'lastWriteDate'.
Status TypeError(std::string_view key, std::string_view expected, bsontype::Type got) {
  return NewError(fmt::format("expected '{}' to be {} but it's a BSON {}", key, expected,
                              bsontype::String(got)));
}

// An ObjectID value of the full 12 bytes.
std::optional<primitive::ObjectID> ObjectIDOf(const bsoncore::Value& v) {
  if (v.Type != bsontype::Type::ObjectID || v.Data.size() < 12) return std::nullopt;
  return v.ObjectIDOK();
}

// A 32-bit integer, a 64-bit integer or a double, as a number that keeps the low
// 32 bits; doubles go through the shared checked conversion.
std::optional<uint32_t> Uint32Of(const bsoncore::Value& v) {
  // The type is checked before converting, so a 128-bit decimal is refused here whatever AsInt64OK
  // would make of it.
  if (v.Type != bsontype::Type::Int32 && v.Type != bsontype::Type::Int64 &&
      v.Type != bsontype::Type::Double) {
    return std::nullopt;
  }
  std::optional<int64_t> n = v.AsInt64OK();
  if (!n.has_value()) return std::nullopt;
  // Unsigned conversion wraps modulo 2^32 instead of failing: 2^32 + 16 becomes 16, and -1 becomes
  // 4294967295.
  return static_cast<uint32_t>(static_cast<uint64_t>(*n));
}

// Takes the same three types as Uint32Of but never wraps by itself: the result of AsInt32OK, empty
// or not, is passed on as it is.
std::optional<int32_t> Int32Of(const bsoncore::Value& v) {
  if (v.Type != bsontype::Type::Int32 && v.Type != bsontype::Type::Int64 &&
      v.Type != bsontype::Type::Double) {
    return std::nullopt;
  }
  return v.AsInt32OK();
}

// Keeps the tags in document order. One value that isn't a string fails the whole set, while an
// empty document gives an empty set.
Result<tag::Set> TagsOf(const bsoncore::Value& v) {
  std::optional<bsoncore::Document> doc = v.DocumentOK();
  if (!doc.has_value()) return TypeError("tags", "a document", v.Type);
  std::vector<tag::Tag> tags;
  bsoncore::ElementCursor c(*doc);
  while (c.Next()) {
    std::optional<std::string> s = c.Value().StringValueOK();
    if (!s.has_value()) {
      return NewError(
          fmt::format("expected 'tags' to be a document of strings, but found a BSON {}",
                      bsontype::String(c.Type())));
    }
    tags.push_back(tag::Tag{std::string(c.Key()), std::move(*s)});
  }
  // Next returns false both at the end and on a broken element, so without this check a partial
  // list would pass for a complete one.
  if (c.Failed()) return c.status();
  return tag::Set(std::move(tags));
}

// What the reply says, beyond the fields it fills directly.
struct Flags {
  // A key missing from the reply leaves its flag false, and KindOf can't tell that from an
  // explicit false.
  bool arbiter_only = false;
  bool hidden = false;
  bool is_master = false;
  bool is_replica_set = false;
  bool secondary = false;
  std::string msg;
  // Both bounds stay 0 when the reply omits them, so a good reply without wire versions yields the
  // range [0, 0].
  int32_t min_wire = 0;
  int32_t max_wire = 0;
};

// Reads one element into the description; an error ends the reading.
Status ReadElement(const bsoncore::ElementCursor& c, Server* s, Flags* f) {
  std::string_view key = c.Key();
  bsoncore::Value v = c.Value();
  // These helpers write to their target only after the type check succeeds, so a failed read
  // leaves the old value in place. The name is a separate parameter because one caller reports
  // another spelling than the key it matched.
  auto boolean = [&](bool* out, std::string_view name) -> Status {
    std::optional<bool> b = v.BooleanOK();
    if (!b.has_value()) return TypeError(name, "a boolean", v.Type);
    *out = *b;
    return Status::OK();
  };
  auto text = [&](std::string_view name) -> Result<std::string> {
    std::optional<std::string> t = v.StringValueOK();
    if (!t.has_value()) return TypeError(name, "a string", v.Type);
    return std::move(*t);
  };
  auto uint32 = [&](uint32_t* out) -> Status {
    std::optional<uint32_t> n = Uint32Of(v);
    if (!n.has_value()) return TypeError(key, "an integer", v.Type);
    *out = *n;
    return Status::OK();
  };
  auto int32 = [&](int32_t* out) -> Status {
    std::optional<int32_t> n = Int32Of(v);
    if (!n.has_value()) return TypeError(key, "an integer", v.Type);
    *out = *n;
    return Status::OK();
  };
  auto strings = [&](std::vector<std::string>* out) -> Status {
    Result<std::vector<std::string>> list = internal::StringSliceFromRawValue(key, v);
    if (!list.ok()) return list.status();
    *out = std::move(*list);
    return Status::OK();
  };

  if (key == "arbiterOnly") return boolean(&f->arbiter_only, key);
  if (key == "arbiters") return strings(&s->Arbiters);
  if (key == "compression") return strings(&s->Compression);
  if (key == "electionId") {
    std::optional<primitive::ObjectID> id = ObjectIDOf(v);
    if (!id.has_value()) return TypeError(key, "a objectID", v.Type);
    s->ElectionID = *id;
    return Status::OK();
  }
  if (key == "hidden") return boolean(&f->hidden, key);
  if (key == "hosts") return strings(&s->Hosts);
  // The key is matched in lower case but reported as 'isMaster', and the tests compare that text
  // exactly.
  if (key == "ismaster") return boolean(&f->is_master, "isMaster");
  if (key == "isreplicaset") return boolean(&f->is_replica_set, key);
  if (key == "lastWrite") {
    std::optional<bsoncore::Document> doc = v.DocumentOK();
    if (!doc.has_value()) return TypeError(key, "a document", v.Type);
    Result<bsoncore::Value> date = doc->LookupErr("lastWriteDate");
    // Any failed lookup counts as a missing date and leaves LastWriteTime at the epoch; a date
    // that is present with the wrong type is an error.
    if (!date.ok()) return Status::OK();
    std::optional<int64_t> ms = date->DateTimeOK();
    if (!ms.has_value()) return TypeError("lastWriteDate", "a datetime", date->Type);
    s->LastWriteTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(*ms));
    return Status::OK();
  }
  if (key == "logicalSessionTimeoutMinutes") return uint32(&s->SessionTimeoutMinutes);
  if (key == "maxBsonObjectSize") return uint32(&s->MaxDocumentSize);
  if (key == "maxMessageSizeBytes") return uint32(&s->MaxMessageSize);
  if (key == "maxWireVersion") return int32(&f->max_wire);
  if (key == "maxWriteBatchSize") return uint32(&s->MaxBatchCount);
  if (key == "me") {
    Result<std::string> me = text(key);
    if (!me.ok()) return me.status();
    // Replaces the dialled address that NewServer put here first. With "DB1" dialled and "B" in
    // the reply, CanonicalAddr becomes "b:27017" and Addr stays "DB1".
    s->CanonicalAddr = address::Address(*me).Canonicalize();
    return Status::OK();
  }
  if (key == "minWireVersion") return int32(&f->min_wire);
  if (key == "msg") {
    Result<std::string> msg = text(key);
    if (!msg.ok()) return msg.status();
    f->msg = std::move(*msg);
    return Status::OK();
  }
  // Read as a number, so 1 and 1.0 both pass, while 0 and 0.0 end the reading with "not ok". A
  // reply without this key is accepted.
  if (key == "ok") {
    std::optional<int32_t> ok = Int32Of(v);
    if (!ok.has_value()) return TypeError(key, "a boolean", v.Type);
    if (*ok != 1) return NewError("not ok");
    return Status::OK();
  }
  if (key == "passives") return strings(&s->Passives);
  if (key == "primary") {
    Result<std::string> p = text(key);
    if (!p.ok()) return p.status();
    // Kept as sent, unlike CanonicalAddr and Members: "A:1" isn't lower-cased, so compare it with
    // those only after canonicalizing.
    s->Primary = address::Address(std::move(*p));
    return Status::OK();
  }
  if (key == "readOnly") return boolean(&s->ReadOnly, key);
  if (key == "secondary") return boolean(&f->secondary, key);
  if (key == "setName") {
    Result<std::string> name = text(key);
    if (!name.ok()) return name.status();
    s->SetName = std::move(*name);
    return Status::OK();
  }
  if (key == "setVersion") return uint32(&s->SetVersion);
  if (key == "tags") {
    Result<tag::Set> tags = TagsOf(v);
    if (!tags.ok()) return tags.status();
    s->Tags = std::move(*tags);
    return Status::OK();
  }
  if (key == "topologyVersion") {
    std::optional<bsoncore::Document> doc = v.DocumentOK();
    if (!doc.has_value()) return TypeError(key, "a document", v.Type);
    Result<description::TopologyVersion> tv = NewTopologyVersion(*doc);
    if (!tv.ok()) return tv.status();
    s->TopologyVersion = *tv;
    return Status::OK();
  }
  // An unrecognized key is skipped without a type check, so a reply may carry extra fields.
  return Status::OK();
}

// The order of the tests is the rule, since several flags can be true at once. A ghost is
// recognized even with a set name, a primary wins over secondary, and hidden is tested before
// secondary, so a hidden secondary is RSMember. The router message counts only when there is no
// set name. Call this after the last element has been read.
ServerKind KindOf(const Server& s, const Flags& f) {
  if (f.is_replica_set) return ServerKind::RSGhost;
  if (!s.SetName.empty()) {
    if (f.is_master) return ServerKind::RSPrimary;
    if (f.hidden) return ServerKind::RSMember;
    if (f.secondary) return ServerKind::RSSecondary;
    if (f.arbiter_only) return ServerKind::RSArbiter;
    return ServerKind::RSMember;
  }
  if (f.msg == "isdbgrid") return ServerKind::Dravos;
  return ServerKind::Standalone;
}

}  // namespace

Result<TopologyVersion> NewTopologyVersion(bsoncore::Document doc) {
  Status valid = doc.Validate();
  if (!valid.ok()) return valid;
  TopologyVersion tv;
  bsoncore::ElementCursor c(doc);
  while (c.Next()) {
    if (c.Key() == "counter") {
      // The exact type is required here, with no numeric conversion: a 32-bit counter of 1 is an
      // error.
      std::optional<int64_t> n = c.Value().Int64OK();
      if (!n.has_value()) return TypeError("counter", "an int64", c.Type());
      tv.Counter = *n;
    } else if (c.Key() == "processId") {
      std::optional<primitive::ObjectID> id = ObjectIDOf(c.Value());
      if (!id.has_value()) return TypeError("processId", "a objectID", c.Type());
      tv.ProcessID = *id;
    }
  }
  if (c.Failed()) return c.status();
  return tv;
}

// Counters are ordered only within one process: held 5 against incoming 4 gives 1. With different
// processes or an absent version, both argument orders give -1, so this can't serve as a sort
// order, and two absent versions don't compare as 0.
int CompareToIncoming(const std::optional<TopologyVersion>& held,
                      const std::optional<TopologyVersion>& incoming) {
  if (!held.has_value() || !incoming.has_value()) return -1;
  if (held->ProcessID != incoming->ProcessID) return -1;
  if (held->Counter == incoming->Counter) return 0;
  return held->Counter > incoming->Counter ? 1 : -1;
}

Server NewServer(const address::Address& addr, bsoncore::Document reply) {
  Server s;
  s.Addr = addr;
  // Stands as the fallback for replies that carry no "me".
  s.CanonicalAddr = addr;
  // Taken before validation, so a description of a bad reply also has its time.
  s.LastUpdateTime = std::chrono::system_clock::now();
  Status valid = reply.Validate();
  if (!valid.ok()) {
    s.LastError = valid;
    return s;
  }
  Flags f;
  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    Status st = ReadElement(c, &s, &f);
    if (!st.ok()) {
      // Returns before the kind and wire range are derived; otherwise a half-read reply could pass
      // for a usable server.
      s.LastError = st;
      return s;
    }
  }
  if (c.Failed()) {
    s.LastError = c.status();
    return s;
  }
  // Members follow this list order, hosts first and arbiters last, and duplicates are kept. The
  // source lists keep the server's own spelling, so "A:1" in Hosts becomes "a:1" in Members.
  for (const auto* list : {&s.Hosts, &s.Passives, &s.Arbiters}) {
    for (const std::string& h : *list) s.Members.push_back(address::Address(h).Canonicalize());
  }
  // Must wait for the end of the walk, because setName may come after the flags it gives meaning
  // to.
  s.Kind = KindOf(s, f);
  s.WireVersion = VersionRange{f.min_wire, f.max_wire};
  return s;
}

// The status may also be OK: NewDefaultServer passes one to get a description with neither a kind
// nor an error.
Server NewServerFromError(const address::Address& addr, Status err,
                          std::optional<description::TopologyVersion> tv) {
  Server s;
  s.Addr = addr;
  s.LastError = std::move(err);
  s.TopologyVersion = tv;
  return s;
}

// The receiver stays unchanged, so a caller that drops the result loses the new time.
// AverageRTTSet tells a measured zero from no measurement.
Server Server::SetAverageRTT(std::chrono::nanoseconds rtt) const {
  Server copy = *this;
  copy.AverageRTT = rtt;
  copy.AverageRTTSet = true;
  return copy;
}

bool Server::DataBearing() const {
  // Whole values are compared because the replica-set kinds share bit 2: a mask test on it would
  // also let in RSArbiter (18) and RSGhost (34).
  return Kind == ServerKind::RSPrimary || Kind == ServerKind::RSSecondary ||
         Kind == ServerKind::Dravos || Kind == ServerKind::Standalone;
}

bool Server::Equal(const Server& o) const {
  // Compares canonical text, so "db1" and "DB1" are the same server here.
  if (CanonicalAddr.String() != o.CanonicalAddr.String()) return false;
  // Order counts in these lists: hosts a, b and hosts b, a make two descriptions differ.
  if (Arbiters != o.Arbiters || Hosts != o.Hosts || Passives != o.Passives) return false;
  if (Primary.Text() != o.Primary.Text() || SetName != o.SetName || Kind != o.Kind) return false;
  if (LastError.ok() != o.LastError.ok()) return false;
  // Errors are equal when their texts are, even if they were created separately.
  if (!LastError.ok() && LastError.ToString() != o.LastError.ToString()) return false;
  if (!Equals(WireVersion, o.WireVersion)) return false;
  // Containment is tested in one direction, so the size test is what catches extra tags on this
  // side.
  if (Tags.size() != o.Tags.size() || !Tags.ContainsAll(o.Tags.Tags())) return false;
  if (SetVersion != o.SetVersion || ElectionID != o.ElectionID ||
      SessionTimeoutMinutes != o.SessionTimeoutMinutes) {
    return false;
  }
  // Needed because CompareToIncoming answers -1 for two absent versions, which would make such
  // descriptions unequal, even to themselves.
  if (!TopologyVersion.has_value() && !o.TopologyVersion.has_value()) return true;
  return CompareToIncoming(TopologyVersion, o.TopologyVersion) == 0;
}

std::string Server::String() const {
  // The kind's function needs its namespace, since a bare String here would name this member. The
  // address shown is Addr in canonical form, not the CanonicalAddr field.
  std::string out = fmt::format("Addr: {}, Type: {}", Addr.String(), description::String(Kind));
  if (!Tags.empty()) out += ", Tag sets: " + Tags.String();
  out += fmt::format(", Average RTT: {}", AverageRTT.count());
  if (!LastError.ok()) out += ", Last error: " + LastError.ToString();
  return out;
}

}  // namespace dravo::description
