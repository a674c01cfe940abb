// Arbitrary bytes through the YAML module: the parser to the end of its event
// stream, the decoder into a dynamic value tree and into records (strict and
// ordered), and the encoder on what was decoded, whose text must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnyaml/decode.h"
#include "tarnyaml/encode.h"
#include "tarnyaml/yamlh.h"

namespace {

using namespace dravo::tarnyaml;  // NOLINT
namespace typedesc = dravo::typedesc;

// A vector of these keeps order and repeated keys, which the std::map in Table cannot.
struct KV {
  std::string key;
  Value value;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Key", &KV::key), typedesc::Field("Value", &KV::value));
  }
};

struct Column {
  std::string name;
  int64_t width = 0;
  std::optional<double> scale;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Name", &Column::name),
                            typedesc::Field("Width", &Column::width, R"(yaml:"width,omitempty")"),
                            typedesc::Field("Scale", &Column::scale, R"(yaml:"scale")"));
  }
};

// Nests through next, which has to be a pointer because a struct can't contain itself. The input
// decides how deep the chain goes.
struct Table {
  std::string table;
  std::vector<std::vector<KV>> pipeline;
  std::vector<Column> columns;
  std::map<std::string, Value> extra;
  std::unique_ptr<Table> next;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Table", &Table::table, R"(yaml:"table")"),
                            typedesc::Field("Pipeline", &Table::pipeline, R"(yaml:"pipeline")"),
                            typedesc::Field("Columns", &Table::columns, R"(yaml:"columns,flow")"),
                            typedesc::Field("Extra", &Table::extra, R"(yaml:"extra")"),
                            typedesc::Field("Next", &Table::next, R"(yaml:"next")"));
  }
};

void ParseEvents(const std::string& input) {
  BytesSource source(input);
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_reader(&parser, &source);
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) break;
    // Apart from a failed parse this is the loop's only exit, so both kinds must end it; otherwise
    // a parser that keeps succeeding after the end of the stream would spin forever.
    if (event.event_type == yaml_NO_EVENT || event.event_type == yaml_STREAM_END_EVENT) break;
  }
}

template <typename T>
void DecodeAll(const std::string& input, bool strict) {
  auto d = NewDecoder(input);
  d->StrictMode(strict);
  // One decoder reads up to four successive documents, which bounds the work. Each gets a fresh
  // target, so nothing left over from one document can hide a fault in the next.
  for (int i = 0; i < 4; i++) {
    T target{};
    if (!d->Decode(&target).ok()) break;
    (void)Marshal(target);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  ParseEvents(input);

  Value tree;
  auto d = NewDecoder(input);
  if (d->Decode(&tree).ok()) {
    // Marshal may refuse a tree, but text it does produce must decode again. Only readability is
    // checked; the two trees are not compared.
    auto text = Marshal(tree);
    if (text.ok()) {
      Value again;
      auto d2 = NewDecoder(*text);
      if (!d2->Decode(&again).ok()) std::abort();  // the encoder wrote text it cannot read
    }
  }
  // Run in both modes because input that strict decoding refuses can still get further through the
  // lenient path and reach the encoder.
  DecodeAll<Table>(input, true);
  DecodeAll<Table>(input, false);
  DecodeAll<std::vector<KV>>(input, true);
  return 0;
}
