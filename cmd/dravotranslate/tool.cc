/*
 * Turns a command line into one translation run and an exit status. The options come from a single
 * table that drives both the usage text and the parser, which fills a map from option name to text
 * value. RunTranslateTool reads that map, answers a version request, checks the values in a fixed
 * order and then hands the query to one of two translation paths. Usage and errors go to the error
 * stream, while the output stream gets text only on success.
 */
#include "cmd/dravotranslate/tool.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>

#include "dravosql/translate.h"
#include "internal/status/status.h"

namespace dravo::cmd {
namespace {

struct Option {
  std::string name;
  bool isBool = false;
  std::string defaultValue;
  std::string help;
};

// In the order they are defined; usage lists them by name.
const std::vector<Option>& Options() {
  // Built on the first call and shared from then on, so the pointers PrintUsage sorts and the
  // iterators ParseOptions takes from separate calls refer to the same vector.
  static const std::vector<Option> kOptions = {
      {"query", false, "", "The sql query to translate into DravoDB aggregation language."},
      {"schema", false, "", "The path to a SORBEL file or a directory containing SORBEL files."},
      {"dbName", false, "test", "The database name to use for unqualified tables in the query."},
      {"dravoVersion", false, "latest", "The DravoDB version to which to translate the query."},
      {"format", false, "multiline",
       "The desired formatting for the output. The flag can be set to \"multiline\" (formats "
       "output with one pipeline stage per line) or \"none\" (no formatting at all)."},
      {"explain", true, "false",
       "Returns the explain output for the query rather than the pipeline output."},
      {"version", true, "false", "Prints the current version of dravotranslate."},
      {"queryFile", false, "",
       "The path to a text file containing the query to translate into DravoDB aggregation "
       "language."},
  };
  return kOptions;
}

void PrintUsage(std::ostream& err) {
  std::vector<const Option*> sorted;
  for (const Option& o : Options()) sorted.push_back(&o);
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });
  err << "Usage of dravotranslate:\n";
  for (const Option* o : sorted) {
    err << "  -" << o->name << (o->isBool ? "" : " string") << "\n    \t" << o->help;
    // Empty and false defaults are left out: -schema and -explain show none, while -format ends
    // with (default "multiline").
    if (!o->defaultValue.empty() && o->defaultValue != "false") {
      err << " (default \"" << o->defaultValue << "\")";
    }
    err << "\n";
  }
}

// Takes just these spellings; other text, such as yes or the empty value of -explain=, gives
// nullopt, which ParseOptions reports as a parse error.
std::optional<bool> ParseBool(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    return false;
  }
  return std::nullopt;
}

enum class ParseOutcome { kOk, kHelp, kBad };

// Options by name after parsing; parsing stops at the first argument that is no
// option (and after "--").
ParseOutcome ParseOptions(const std::vector<std::string>& args,
                          std::map<std::string, std::string>& values, std::ostream& err) {
  // Every option gets an entry before parsing, so later lookups find a value even for options not
  // given. A repeated option overwrites the earlier value.
  for (const Option& o : Options()) values[o.name] = o.defaultValue;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') return ParseOutcome::kOk;
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) return ParseOutcome::kOk;  // "--" ends the options
    std::string name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      err << "bad flag syntax: " << a << "\n";
      PrintUsage(err);
      return ParseOutcome::kBad;
    }
    std::optional<std::string> value;
    // Splits at the first equals sign, so a value may hold more of them: -query=select a=1 gives
    // the name query and the value select a=1.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto it = std::find_if(Options().begin(), Options().end(),
                           [&](const Option& o) { return o.name == name; });
    if (it == Options().end()) {
      if (name == "h" || name == "help") {
        PrintUsage(err);
        return ParseOutcome::kHelp;
      }
      err << "flag provided but not defined: -" << name << "\n";
      PrintUsage(err);
      return ParseOutcome::kBad;
    }
    // A boolean never takes the next argument: in -explain false the option becomes true, and
    // false then ends the parsing as the first non-option. Accepted spellings are stored as true
    // or false, the form RunTranslateTool compares with.
    if (it->isBool) {
      if (value) {
        std::optional<bool> b = ParseBool(*value);
        if (!b) {
          err << "invalid boolean value \"" << *value << "\" for -" << name << ": parse error\n";
          PrintUsage(err);
          return ParseOutcome::kBad;
        }
        values[name] = *b ? "true" : "false";
      } else {
        values[name] = "true";
      }
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        err << "flag needs an argument: -" << name << "\n";
        PrintUsage(err);
        return ParseOutcome::kBad;
      }
      // The next argument is taken whatever it looks like, so -query -explain makes -explain the
      // query text.
      value = args[++i];
    }
    values[name] = *value;
  }
  return ParseOutcome::kOk;
}

// Always returns 1, so a caller can report and leave in one statement. A line end is added only
// when the message lacks one, as the message for a bad format already carries its own.
int Fatal(std::ostream& err, const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  err << stamp << " " << message;
  if (message.empty() || message.back() != '\n') err << "\n";
  err.flush();
  return 1;
}

}  // namespace

int RunTranslateTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::map<std::string, std::string> v;
  switch (ParseOptions(args, v, err)) {
    case ParseOutcome::kHelp:
      return 0;
    case ParseOutcome::kBad:
      return 2;
    case ParseOutcome::kOk:
      break;
  }
  if (v["version"] == "true") {
    out << kTranslateVersion << "\n";
    return 0;
  }
  const std::string& query = v["query"];
  const std::string& queryFile = v["queryFile"];
  if (query.empty() && queryFile.empty()) return Fatal(err, "no query provided");
  if (!query.empty() && !queryFile.empty()) {
    return Fatal(err, "cannot supply both a query and queryFile flag");
  }
  if (v["schema"].empty()) return Fatal(err, "no schema provided");
  const std::string& format = v["format"];
  if (format != "multiline" && format != "none" && format != "vqn") {
    return Fatal(err, "invalid value `" + format +
                          "` for option `--format`. Allowed values are: multiline, none.\n");
  }
  dravosql::InstallTranslation();
  bool explain = v["explain"] == "true";
  std::string output;
  if (format == "vqn") {
    std::string text = query;
    // An empty query here means queryFile is set, because exactly one of them passed the checks.
    // The file is read here since VQNTranslate takes the query text; neither explain nor
    // dravoVersion is passed on this path.
    if (text.empty()) {
      Result<std::string> file = dravosql::ReadQueryFile(queryFile);
      if (!file.ok()) return Fatal(err, file.status().ToString());
      text = *file;
    }
    Result<std::string> r = dravosql::VQNTranslate(text, v["dbName"], v["schema"]);
    if (!r.ok()) return Fatal(err, r.status().ToString());
    output = *r;
  } else {
    Result<dravosql::Translation> r =
        query.empty() ? dravosql::TranslateSQLQueryFile(queryFile, v["dbName"], v["dravoVersion"],
                                                        v["schema"], format, explain, false)
                      : dravosql::TranslateSQLQuery(query, v["dbName"], v["dravoVersion"],
                                                    v["schema"], format, explain, false);
    if (!r.ok()) return Fatal(err, r.status().ToString());
    output = r->output;
  }
  // Written only after the whole translation succeeded, so a failed run leaves out empty.
  out << output << "\n";
  out.flush();
  return 0;
}

}  // namespace dravo::cmd
