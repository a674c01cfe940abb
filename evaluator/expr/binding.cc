/*
 * Evaluates and prints let bindings through two separate thread-local stacks. Evaluating a let
 * pushes a frame with its evaluation arguments, then evaluates only the body; a reference finds
 * its frame by id and fills the value there on the first read. Printing pushes ids instead, so
 * text can be produced with no evaluation under way.
 */
#include "evaluator/expr/binding.h"

#include <optional>
#include <string>
#include <vector>

#include "internal/concurrency/statement_stack.h"
#include "internal/status/fault.h"

namespace dravo::evaluator {

namespace {

// A let being evaluated on this thread, and its value once a reference has read it.
struct LetFrame {
  const SQLLetExpr* let;
  const Context* ctx;
  const ExecutionConfig* cfg;
  const ExecutionState* st;
  std::optional<values::SQLValue> value;
};
thread_local std::vector<LetFrame*> let_frames;

// Keeps pushes and pops paired on every exit, exceptions included; the stack holds bare pointers
// to frames that are locals of Evaluate.
class FrameScope {
 public:
  explicit FrameScope(LetFrame* f) { let_frames.push_back(f); }
  ~FrameScope() { let_frames.pop_back(); }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

// The lets being printed on this thread, outermost first: a reference prints as its
// let's depth, so equal trees print equal texts whatever their ids.
thread_local std::vector<uint64_t> printing_lets;

}  // namespace

ExprPtr NewSQLLetExpr(uint64_t id, ExprPtr bound, ExprPtr body) {
  return std::make_shared<SQLLetExpr>(id, std::move(bound), std::move(body));
}

ExprPtr NewSQLLetRefExpr(uint64_t id, ExprPtr bound) {
  return std::make_shared<SQLLetRefExpr>(id, std::move(bound));
}

const SQLExpr& SeeThroughBinding(const SQLExpr& e) {
  const SQLExpr* x = &e;
  for (;;) {
    if (x->kind() == ExprKind::kLet) {
      x = &x->as<SQLLetExpr>().body();
    } else if (x->kind() == ExprKind::kLetRef) {
      x = &x->as<SQLLetRefExpr>().boundShape();
    } else {
      return *x;
    }
  }
}

std::string LetVariableName(uint64_t id) { return "bound" + std::to_string(id); }

Result<values::SQLValue> SQLLetExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                              const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  LetFrame frame{this, &ctx, &cfg, &st, std::nullopt};
  const FrameScope scope(&frame);
  return EvalChild(1, ctx, cfg, st);
}

Result<ExprPtr> SQLLetExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  return self();
}

void SQLLetExpr::AppendString(std::string& out) const {
  // The number is the depth this let gets once pushed: 2 inside one enclosing let. The bound child
  // prints before the push, outside this let's own scope.
  out += "let($" + std::to_string(printing_lets.size() + 1) + " = ";
  AppendChild(out, 0);
  out += " in ";
  printing_lets.push_back(id);
  AppendChild(out, 1);
  printing_lets.pop_back();
  out += ')';
}

bool SQLLetExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return KeepChildTypes(out);
}

Result<values::SQLValue> SQLLetRefExpr::Evaluate(const Context&, const ExecutionConfig&,
                                                 const ExecutionState&) const {
  for (auto it = let_frames.rbegin(); it != let_frames.rend(); ++it) {
    // Refers to the frame itself, not the vector's slot, so it survives a reallocation when
    // evaluating the bound expression pushes more lets.
    LetFrame& f = **it;
    if (f.let->id != id) continue;
    if (!f.value.has_value()) {
      const TreeLevel level;
      if (!level.ok()) return TreeDepthError();
      // Uses the let's own arguments, not those passed to the reference. An error leaves the value
      // empty, so a later read would evaluate again.
      DRAVO_ASSIGN_OR_RETURN(values::SQLValue v, f.let->bound().Evaluate(*f.ctx, *f.cfg, *f.st));
      f.value = std::move(v);
    }
    return *f.value;
  }
  throw InternalFault("a bound value read outside its let: " + String());
}

Result<ExprPtr> SQLLetRefExpr::FoldConstants(const OptimizerConfig&) { return self(); }

void SQLLetRefExpr::AppendString(std::string& out) const {
  // Searches innermost first, as evaluation does.
  for (size_t i = printing_lets.size(); i-- > 0;) {
    if (printing_lets[i] == id) {
      out += "$" + std::to_string(i + 1);
      return;
    }
  }
  // With no enclosing let being printed, the id itself shows: id 7 gives $bound7.
  out += "$" + LetVariableName(id);
}

// A reference has no children, so there are no types to write.
bool SQLLetRefExpr::ReconciledChildTypes(std::span<types::EvalType>) const { return true; }

}  // namespace dravo::evaluator
