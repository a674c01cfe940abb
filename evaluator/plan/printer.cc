/*
 * Turns a plan or command tree into indented text by recursive descent, appending to one shared
 * string. PrintNode writes the indent and then picks PrintStage or PrintCommand by what the node
 * is; stages with inputs come back through PrintChild one level deeper. Since the indent is
 * already there, the functions PrintNode calls start straight with the node's text and use depth
 * only for further lines and children. A node with no text form raises InternalFault, which ends
 * the whole print.
 */
#include "evaluator/plan/printer.h"

#include <fmt/format.h>

#include "dravoast/astprint/astprint.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/plan/commands.h"
#include "evaluator/plan/explain.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/union_stage.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/textfmt/value.h"
#include "schema/table.h"

namespace dravo::evaluator {

namespace {

// The depth must not be negative, as the cast would turn -1 into a huge count. Printing starts at
// 0 and only ever adds to it.
void Tabs(std::string& out, int depth) { out.append(static_cast<size_t>(depth), '\t'); }

// A null expression becomes "<nil>", so the callers need no check of their own.
std::string ExprText(const ExprPtr& e) { return e != nullptr ? e->String() : "<nil>"; }

// Separators go only between items: {"a", "b"} gives "a, b", and an empty list gives an empty
// string.
std::string Joined(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

// Declared ahead because the recursion is mutual: PrintNode reaches PrintStage, which returns here
// through PrintChild.
void PrintNode(std::string& out, const Node& node, int depth);

// A missing child adds nothing, not even its indent, since PrintNode is what writes that.
void PrintChild(std::string& out, const PlanStagePtr& child, int depth) {
  if (child != nullptr) PrintNode(out, *child, depth);
}

void PrintSource(std::string& out, const DravoSourceStage& s, int depth) {
  out += fmt::format("↳ DravoSource: '{}' (db: '{}', collection: '{}')",
                     textfmt::FormatList(s.tableNames_), s.dbName_,
                     textfmt::FormatList(s.collectionNames_));
  // The first alias alone decides whether the list is shown. Unlike the Count branch, an alias
  // equal to the table name is still printed.
  if (!s.aliasNames_.empty() && !s.aliasNames_.front().empty()) {
    out += fmt::format(" as '{}'", textfmt::FormatList(s.aliasNames_));
  }
  if (s.pipeline_ != nullptr && !s.pipeline_->Stages.empty()) {
    out += ":\n";
    for (size_t i = 0; i < s.pipeline_->Stages.size(); ++i) {
      // The comma goes before every pipeline stage but the first, so two stages print as the
      // first, ",\n", then the second, with nothing after the last.
      if (i > 0) out += ",\n";
      Tabs(out, depth + 1);
      dravoast::astprint::ShellPrintStage(&out, s.pipeline_->Stages[i].get());
    }
  }
}

void PrintStage(std::string& out, const PlanStage& stage, int depth) {
  switch (stage.kind()) {
    case StageKind::kProject: {
      const auto& p = stage.as<ProjectStage>();
      std::vector<std::string> names;
      // Shows the output column names, not the expressions behind them. An empty list prints as
      // "Project()"; such a stage passes on all its source's columns, as ProjectStage::Columns
      // does.
      for (const ProjectedColumn& pc : p.projectedColumns()) names.push_back(pc.Column->Name);
      out += "↳ Project(" + Joined(names) + "):\n";
      PrintChild(out, p.source(), depth + 1);
      return;
    }
    case StageKind::kFilter: {
      const auto& f = stage.as<FilterStage>();
      out += fmt::format("↳ Filter ({})", ExprText(f.matcher()));
      // correlatedLookup() gives null once the matcher or the source has been replaced since the
      // lookup was set, so outdated keys are not printed.
      if (const CorrelatedLookup* l = f.correlatedLookup()) {
        std::vector<std::string> keys;
        // The two key lists are paired by position, so outer must be at least as long as inner.
        // Inner {a, b} with outer {x, y} prints "by key (a = x, b = y)".
        for (size_t i = 0; i < l->inner.size(); ++i) {
          keys.push_back(ExprText(l->inner[i]) + " = " + ExprText(l->outer[i]));
        }
        out += " by key (" + Joined(keys) + ")";
      }
      out += ":\n";
      PrintChild(out, f.source(), depth + 1);
      return;
    }
    case StageKind::kGroupBy: {
      const auto& g = stage.as<GroupByStage>();
      std::vector<std::string> keys;
      // Only the grouping keys appear in the text; the projected columns, which are also children
      // of this stage, are left out.
      for (const ExprPtr& k : g.keys()) keys.push_back(ExprText(k));
      out += "↳ GroupBy(" + Joined(keys) + "):\n";
      PrintChild(out, g.source(), depth + 1);
      return;
    }
    case StageKind::kOrderBy: {
      const auto& o = stage.as<OrderByStage>();
      std::vector<std::string> terms;
      for (const auto& t : o.terms()) {
        terms.push_back(fmt::format("{} {}", ExprText(t->expr), t->ascending ? "ASC" : "DESC"));
      }
      out += "↳ OrderBy(" + Joined(terms) + "):\n";
      PrintChild(out, o.source(), depth + 1);
      return;
    }
    case StageKind::kLimit: {
      const auto& l = stage.as<LimitStage>();
      out += fmt::format("↳ Limit(offset: {}, limit: {}):\n", l.offset(), l.limit());
      PrintChild(out, l.source(), depth + 1);
      return;
    }
    case StageKind::kSubquerySource: {
      const auto& s = stage.as<SubquerySourceStage>();
      out += (s.fromCTE() ? "↳ CTESubquery(" : "↳ Subquery(") + s.aliasName() + "):\n";
      PrintChild(out, s.source(), depth + 1);
      return;
    }
    case StageKind::kRowGenerator: {
      const auto& r = stage.as<RowGeneratorStage>();
      out += "↳ RowGeneratorStage(" + r.rowCountColumn()->Name + "):\n";
      PrintChild(out, r.source(), depth + 1);
      return;
    }
    case StageKind::kUnion: {
      const auto& u = stage.as<UnionStage>();
      // Every kind other than UnionAll is shown as "distinct".
      out += fmt::format("↳ Union ({}):\n", u.unionKind() == UnionAll ? "all" : "distinct");
      PrintChild(out, u.left(), depth + 1);
      Tabs(out, depth + 1);
      // A leaf's text ends without a newline, so this break is what puts the right side on its own
      // line.
      out += "\n";
      PrintChild(out, u.right(), depth + 1);
      return;
    }
    case StageKind::kJoin: {
      const auto& j = stage.as<JoinStage>();
      out += "↳ Join:\n";
      PrintChild(out, j.left(), depth + 1);
      Tabs(out, depth + 1);
      out += j.joinKind() + "\n";
      PrintChild(out, j.right(), depth + 1);
      // A join without a condition gets no "on" line, rather than one reading "<nil>".
      if (j.matcher() != nullptr) {
        Tabs(out, depth + 1);
        out += fmt::format("on {}\n", ExprText(j.matcher()));
      }
      return;
    }
    case StageKind::kDravoSource:
      PrintSource(out, stage.as<DravoSourceStage>(), depth);
      return;
    case StageKind::kCount: {
      const DravoSourceStage& s = *stage.as<CountStage>().dravoSource();
      const std::string table = s.tableNames_.empty() ? "" : s.tableNames_.front();
      out += fmt::format("↳ Count: {} (db: {}, collection: {})", table, s.dbName_, s.Collection());
      // The alias is shown only where it differs from the table name: table "t" with alias "t"
      // prints no alias, with alias "x" it adds " as 'x'".
      if (!s.aliasNames_.empty() && s.aliasNames_.front() != table) {
        out += fmt::format(" as '{}'", s.aliasNames_.front());
      }
      return;
    }
    case StageKind::kDynamicSource:
      out += fmt::format("↳ DynamicSource ({})", stage.as<DynamicSourceStage>().aliasName());
      return;
    case StageKind::kBSONSource:
      // The columns of this stage are the keys of its first document, so fields found only in
      // later documents do not show, and a stage without documents prints an empty list.
      out += "↳ BSONSource(" + Joined(Names(stage.Columns())) + ")";
      return;
    case StageKind::kDual:
      out += "↳ Dual";
      return;
    case StageKind::kEmpty:
      out += "↳ Empty";
      return;
    // The explained plan is not descended into; only the stage's own name is printed.
    case StageKind::kExplain:
      out += "↳ Explain";
      return;
    // Breaking out of the switch leads to the throw below, which names the concrete type. A new
    // stage kind needs its own branch above to be printable.
    case StageKind::kOther:
      break;
  }
  throw InternalFault(fmt::format("unsupported print operator: {}", stage.TypeName()));
}

// The text carries its own trailing space, so the result fits right before the parenthesis:
// "CreateDatabase if not exists (d)" with the flag, "CreateDatabase (d)" without it.
std::string IfText(bool b, std::string_view text) { return b ? std::string(text) : std::string(); }

void PrintCommand(std::string& out, const Command& c, int depth) {
  switch (c.kind()) {
    case CommandKind::kUse:
      out += fmt::format("↳ UseCommand ({}):\n", c.as<UseCommand>().db());
      return;
    case CommandKind::kSet: {
      const auto& s = c.as<SetCommand>();
      out += "↳ Set:\n";
      for (size_t i = 0; i < s.assignmentCount(); ++i) {
        Tabs(out, depth + 1);
        out += s.assignment(i).String();
        // Breaks go between assignments only, so the last one leaves its line open.
        if (i + 1 < s.assignmentCount()) out += "\n";
      }
      return;
    }
    case CommandKind::kKill: {
      const auto& k = c.as<KillCommand>();
      out += fmt::format("↳ Kill {} {}", k.Scope == KillQuery ? "query" : "connection",
                         ExprText(k.ID()));
      return;
    }
    case CommandKind::kFlush: {
      const FlushKind& kind = c.as<FlushCommand>().flushKind();
      // An unknown flush kind gets a placeholder instead of the fault that an unknown command
      // raises.
      out += kind == "logs"     ? "↳ Flush Logs"
             : kind == "sample" ? "↳ Flush Sample"
                                : "↳ Flush <unknown>";
      return;
    }
    case CommandKind::kInsert: {
      const auto& i = c.as<InsertCommand>();
      out += fmt::format("↳ Insert ({}.{})", i.dbName(), i.tableName());
      return;
    }
    case CommandKind::kCreateDatabase: {
      const auto& d = c.as<CreateDatabaseCommand>();
      out += fmt::format("↳ CreateDatabase {}({})", IfText(d.ifNotExists(), "if not exists "),
                         d.dbName());
      return;
    }
    case CommandKind::kCreateTable: {
      const auto& t = c.as<CreateTableCommand>();
      out += fmt::format("↳ CreateTable {}({})", IfText(t.ifNotExists(), "if not exists "),
                         t.table() != nullptr ? t.table()->SQLName() : "");
      return;
    }
    case CommandKind::kDropDatabase: {
      const auto& d = c.as<DropDatabaseCommand>();
      out += fmt::format("↳ DropDatabase {}({})", IfText(d.ifExists(), "if exists "), d.dbName());
      return;
    }
    case CommandKind::kDropTable: {
      const auto& t = c.as<DropTableCommand>();
      out += fmt::format("↳ DropTable {}({})", IfText(t.ifExists(), "if exists "), t.tableName());
      return;
    }
  }
  throw InternalFault(fmt::format("unsupported print operator: {}", c.TypeName()));
}

void PrintNode(std::string& out, const Node& node, int depth) {
  // The level object lives until everything below this node is printed. Once it reports not ok,
  // the subtree is cut to "..." instead of being descended into, which bounds the recursion.
  const TreeLevel level;
  Tabs(out, depth);
  if (!level.ok()) {
    out += "...";
    return;
  }
  // This test must hold before the static_cast, which checks nothing itself. Commands are found by
  // dynamic_cast instead.
  if (node.IsPlanStage()) {
    PrintStage(out, static_cast<const PlanStage&>(node), depth);
    return;
  }
  if (const auto* cmd = dynamic_cast<const Command*>(&node)) {
    PrintCommand(out, *cmd, depth);
    return;
  }
  const SQLExpr* e = node.AsExpr();
  // A subquery expression is the one expression printed as a node, and its plan is not expanded.
  // Any other expression reaches the throw.
  if (e != nullptr && e->is<SQLSubqueryExpr>()) {
    out += "(subquery)";
    return;
  }
  throw InternalFault(fmt::format("unsupported print operator: {}", node.TypeName()));
}

}  // namespace

// The text is built in a local string, so a fault thrown midway leaves the caller with no partial
// output.
std::string prettyPrintNode(const Node& node) {
  std::string out;
  PrintNode(out, node, 0);
  return out;
}

std::string PrettyPrintPlan(const PlanStage& stage) { return prettyPrintNode(stage); }

std::string PrettyPrintCommand(const Command& command) { return prettyPrintNode(command); }

}  // namespace dravo::evaluator
