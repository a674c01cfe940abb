#include <gtest/gtest.h>

#include "dravoast/parser/parser.h"
#include "internal/astutil/astutil.h"

namespace dravo::astutil {
namespace {

ast::PipelinePtr Parse(std::string_view text) { return *dravoast::parser::ParsePipelineJSON(text); }

std::vector<UnwindInfo> Unwinds(std::initializer_list<const char*> paths) {
  std::vector<UnwindInfo> out;
  for (const char* p : paths) out.push_back({0, p, ""});
  return out;
}

TEST(Unwind, Fields) {
  const ast::PipelinePtr p = Parse(
      R"([{"$match": {"x": 1}}, {"$unwind": "$a"}, {"$project": {"a": 1}},
          {"$unwind": {"path": "$b.c", "includeArrayIndex": "i"}}])");
  const std::vector<UnwindInfo> u = GetPipelineUnwindFields(p->Stages);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].StageNumber, 1);
  EXPECT_EQ(u[0].Path, "a");
  EXPECT_EQ(u[0].Index, "");
  EXPECT_EQ(u[1].StageNumber, 3);
  EXPECT_EQ(u[1].Path, "b.c");
  EXPECT_EQ(u[1].Index, "i");
  auto [none, found] = FindUnwindForPath(u, "b");
  EXPECT_FALSE(found);
  EXPECT_EQ(none.StageNumber, -1);
  EXPECT_EQ(GetPaths(u), (std::vector<std::string>{"a", "b.c"}));
  EXPECT_EQ(GetIndexes(u), (std::vector<std::string>{"", "i"}));
}

TEST(Unwind, Suffix) {
  EXPECT_EQ(GetPaths(*GetUnwindSuffix(Unwinds({"a", "b"}), Unwinds({"a", "b", "c", "d"}))),
            (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(GetPaths(*GetUnwindSuffix(Unwinds({"a", "b", "c"}), Unwinds({"a"}))),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(GetUnwindSuffix(Unwinds({"a", "b"}), Unwinds({"a", "b"}))->empty());
  EXPECT_FALSE(GetUnwindSuffix(Unwinds({"a", "x"}), Unwinds({"a", "b", "c"})).has_value());
  EXPECT_EQ(GetPaths(*GetUnwindSuffix({}, Unwinds({"a"}))), (std::vector<std::string>{"a"}));
  std::vector<UnwindInfo> indexed = Unwinds({"a"});
  indexed[0].Index = "i";
  EXPECT_TRUE(GetUnwindSuffix(indexed, Unwinds({"a"})).has_value());
}

TEST(Pipelines, Printing) {
  const ast::PipelinePtr p = Parse(R"([{"$limit": 1}, {"$skip": 2}, {"$limit": 3}])");
  const std::string one = *PipelineJSON(*ast::NewPipeline({p->Stages[0]}), 0, true);
  EXPECT_EQ(one.find(','), std::string::npos) << one;
  const std::string flat = *PipelineJSON(*p, 0, false);
  EXPECT_EQ(std::count(flat.begin(), flat.end(), ','), 2) << flat;
  EXPECT_EQ(flat.find('\n'), std::string::npos);
  EXPECT_EQ(std::count(flat.begin(), flat.end(), '\t'), 0);
  const std::string lines = *PipelineJSON(*p, 2, true);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\t'), 6);
  EXPECT_EQ(*PipelineJSON(*ast::NewPipeline({}), 1, true), "");
  const ast::PipelinePtr marked =
      Parse(R"([{"$match": {"x": "!!!ObjectId('5a934e000102030405000000')!!!"}}])");
  EXPECT_NE(PipelineJSON(*marked, 0, true)->find(R"(: ObjectId('5a934e000102030405000000'))"),
            std::string::npos)
      << *PipelineJSON(*marked, 0, true);
  const std::string two = PipelineString(*ast::NewPipeline({p->Stages[0], p->Stages[1]}), 1);
  EXPECT_EQ(two.rfind("\t  stage 1: '", 0), 0u) << two;
  EXPECT_NE(two.find("\n\t  stage 2: '"), std::string::npos) << two;
}

TEST(Pipelines, DocumentsRoundTrip) {
  const ast::PipelinePtr p =
      Parse(R"([{"$match": {"a": {"$gt": 1}}}, {"$project": {"b": 1, "a": 1}}, {"$limit": 2}])");
  Result<std::vector<primitive::D>> docs = DeparsePipeline(*p);
  ASSERT_TRUE(docs.ok()) << docs.status().ToString();
  ASSERT_EQ(docs->size(), 3u);
  EXPECT_EQ((*docs)[1][0].Key, "$project");
  Result<ast::PipelinePtr> back = ParsePipeline(*docs);
  ASSERT_TRUE(back.ok()) << back.status().ToString();
  EXPECT_EQ(dravoast::parser::DeparsePipeline(**back).Core().String(),
            dravoast::parser::DeparsePipeline(*p).Core().String());
  EXPECT_TRUE((*ParsePipeline({}))->Stages.empty());
  EXPECT_TRUE(DeparsePipeline(*ast::NewPipeline({}))->empty());
}

TEST(Pipelines, CopyAndInsert) {
  const ast::PipelinePtr p = Parse(R"([{"$limit": 1}, {"$skip": 2}])");
  EXPECT_TRUE(DeepCopyPipeline(nullptr)->Stages.empty());
  EXPECT_EQ(DeepCopyPipeline(p)->Stages.size(), 2u);
  const ast::StagePtr s = ast::NewLimitStage(9);
  EXPECT_EQ(InsertPipelineStageAt(p->Stages, s, 0).front(), s);
  EXPECT_EQ(InsertPipelineStageAt(p->Stages, s, 2).back(), s);
}

}  // namespace
}  // namespace dravo::astutil
