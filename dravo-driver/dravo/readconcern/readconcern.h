// ReadConcern: the consistency a command's reads ask for. A plain value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::readconcern {

class ReadConcern;
using Option = std::function<void(ReadConcern*)>;

class ReadConcern {
 public:
  const std::string& GetLevel() const { return level_; }
  // {"level": level}, or the empty document when no level is set.
  bsoncore::Buffer MarshalBSONValue() const;

 private:
  friend Option Level(std::string level);
  std::string level_;
};

ReadConcern New(const std::vector<Option>& options = {});
Option Level(std::string level);
inline ReadConcern Majority() { return New({Level("majority")}); }

}  // namespace dravo::readconcern
