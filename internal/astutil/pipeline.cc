// Unwind analysis, copies, printing, and pipelines as ordered documents.

#include <fmt/format.h>

#include "dravo-driver/bson/marshal.h"
#include "dravoast/astprint/astprint.h"
#include "dravoast/parser/parser.h"
#include "internal/astutil/astutil.h"

namespace dravo::astutil {

std::vector<UnwindInfo> GetPipelineUnwindFields(const std::vector<ast::StagePtr>& stages) {
  std::vector<UnwindInfo> out;
  for (size_t i = 0; i < stages.size(); ++i) {
    const auto* u = stages[i]->As<ast::UnwindStage>();
    if (u == nullptr) continue;
    out.push_back({static_cast<int64_t>(i), RefString(u->Path), u->IncludeArrayIndex});
  }
  return out;
}

std::pair<UnwindInfo, bool> FindUnwindForPath(const std::vector<UnwindInfo>& unwinds,
                                              std::string_view path) {
  for (const UnwindInfo& u : unwinds) {
    if (u.Path == path) return {u, true};
  }
  return {UnwindInfo{}, false};
}

namespace {

std::vector<std::string> getFields(const std::vector<UnwindInfo>& unwinds,
                                   const std::string& (UnwindInfo::*accessor)() const) {
  std::vector<std::string> out;
  out.reserve(unwinds.size());
  for (const UnwindInfo& u : unwinds) out.push_back((u.*accessor)());
  return out;
}

}  // namespace

std::vector<std::string> GetPaths(const std::vector<UnwindInfo>& unwinds) {
  return getFields(unwinds, &UnwindInfo::getPath);
}
std::vector<std::string> GetIndexes(const std::vector<UnwindInfo>& unwinds) {
  return getFields(unwinds, &UnwindInfo::getIndex);
}

std::optional<std::vector<UnwindInfo>> GetUnwindSuffix(const std::vector<UnwindInfo>& unwinds1,
                                                       const std::vector<UnwindInfo>& unwinds2) {
  const bool second_shorter = unwinds2.size() < unwinds1.size();
  const std::vector<UnwindInfo>& shorter = second_shorter ? unwinds2 : unwinds1;
  const std::vector<UnwindInfo>& longer = second_shorter ? unwinds1 : unwinds2;
  for (size_t i = 0; i < shorter.size(); ++i) {
    if (shorter[i].Path != longer[i].Path) return std::nullopt;
  }
  return std::vector<UnwindInfo>(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()),
                                 longer.end());
}

ast::PipelinePtr DeepCopyPipeline(const ast::PipelinePtr& src) {
  if (src == nullptr) return ast::NewPipeline({});
  return ast::DeepCopy(src);
}

std::vector<ast::StagePtr> InsertPipelineStageAt(std::vector<ast::StagePtr> stages,
                                                 ast::StagePtr stage, size_t i) {
  stages.insert(stages.begin() + static_cast<std::ptrdiff_t>(i), std::move(stage));
  return stages;
}

void PrintTabs(std::string& buffer, int d) {
  if (d > 0) buffer.append(static_cast<size_t>(d), '\t');
}

namespace {

// Removes every "\"!!!" and "!!!\"" marker.
std::string DropMarkers(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 4, "\"!!!") == 0 || s.compare(i, 4, "!!!\"") == 0) {
      i += 4;
      continue;
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

Result<std::string> PipelineJSON(const ast::Pipeline& pipeline, int depth, bool newline) {
  std::string out;
  for (size_t i = 0; i < pipeline.Stages.size(); ++i) {
    if (i > 0) out += newline ? ",\n" : ",";
    PrintTabs(out, depth);
    out += dravoast::astprint::ShellString(pipeline.Stages[i]);
  }
  return DropMarkers(std::move(out));
}

std::string PipelineString(const ast::Pipeline& pipeline, int depth) {
  std::string out;
  for (size_t i = 0; i < pipeline.Stages.size(); ++i) {
    PrintTabs(out, depth);
    out += fmt::format("  stage {}: '{}'\n", i + 1, dravoast::astprint::String(pipeline.Stages[i]));
  }
  return out;
}

Result<std::vector<primitive::D>> DeparsePipeline(const ast::Pipeline& pipeline) {
  std::vector<primitive::D> out;
  for (const ast::StagePtr& s : pipeline.Stages) {
    DRAVO_ASSIGN_OR_RETURN(ast::RawValue doc, dravoast::parser::DeparseStageErr(s));
    primitive::D d;
    DRAVO_RETURN_IF_ERROR(bson::Unmarshal(doc.Data, &d));
    out.push_back(std::move(d));
  }
  return out;
}

Result<ast::PipelinePtr> ParsePipeline(const std::vector<primitive::D>& documents) {
  std::vector<ast::StagePtr> stages;
  for (const primitive::D& d : documents) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> text, bson::MarshalExtJSON(d, false, false));
    DRAVO_ASSIGN_OR_RETURN(ast::StagePtr s,
                           dravoast::parser::ParseStageJSON(std::string_view(
                               reinterpret_cast<const char*>(text.data()), text.size())));
    stages.push_back(std::move(s));
  }
  return ast::NewPipeline(std::move(stages));
}

}  // namespace dravo::astutil
