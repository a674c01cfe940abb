// Option records of the high-level client for collections, databases and command
// runs. The system only builds their defaults at start-up; nothing reads them.
// Each setter stores its value and returns the record, so calls chain.
#pragma once

#include <memory>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/dravo/readconcern/readconcern.h"
#include "dravo-driver/dravo/readpref/readpref.h"
#include "dravo-driver/dravo/writeconcern/writeconcern.h"

namespace dravo::options {

// The four settings every record carries; absent until set.
template <typename Derived>
struct Settings {
  std::shared_ptr<const readconcern::ReadConcern> ReadConcern;
  std::shared_ptr<const writeconcern::WriteConcern> WriteConcern;
  std::shared_ptr<const readpref::ReadPref> ReadPreference;
  std::shared_ptr<const bsoncodec::Registry> Registry;

  Derived& SetReadConcern(std::shared_ptr<const readconcern::ReadConcern> rc) {
    ReadConcern = std::move(rc);
    return self();
  }
  Derived& SetWriteConcern(std::shared_ptr<const writeconcern::WriteConcern> wc) {
    WriteConcern = std::move(wc);
    return self();
  }
  Derived& SetReadPreference(std::shared_ptr<const readpref::ReadPref> rp) {
    ReadPreference = std::move(rp);
    return self();
  }
  Derived& SetRegistry(std::shared_ptr<const bsoncodec::Registry> r) {
    Registry = std::move(r);
    return self();
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

struct CollectionOptions : Settings<CollectionOptions> {};
struct DatabaseOptions : Settings<DatabaseOptions> {};
struct RunCmdOptions : Settings<RunCmdOptions> {};

inline CollectionOptions Collection() { return {}; }
inline DatabaseOptions Database() { return {}; }
inline RunCmdOptions RunCmd() { return {}; }

}  // namespace dravo::options
