// The two text forms of pipelines, stages and expressions, both made from the
// node's deparsed BSON: the canonical text (compact canonical Extended JSON, in
// which every number keeps its BSON type: the catalog's stored pipeline text, the
// translate tool's output) and the shell text (the database shell's syntax, for
// EXPLAIN output and logs).
//
// No state is shared between calls; any number of threads may print at once,
// the same tree included.
#pragma once

#include <string>

#include "dravoast/ast/ast.h"
#include "internal/status/status.h"

namespace dravo::dravoast::astprint {

// The canonical text of a pipeline (the array of its stage documents), a stage
// (its stage document) or an expression (its aggregation-language value). A
// node that cannot be deparsed, or a value that cannot be written as text, is
// an error: two failing nodes must never share a key.
Result<std::string> StringErr(const ast::Node* node);
inline Result<std::string> StringErr(const ast::NodePtr& node) { return StringErr(node.get()); }
// The same; throws InternalFault with the error. For trees known to print.
std::string String(const ast::Node* node);
inline std::string String(const ast::NodePtr& node) { return String(node.get()); }
// Appends the canonical text to *out; nothing on error.
Status Print(std::string* out, const ast::Node* node);

// The shell text of a pipeline (with line breaks), a stage or an expression;
// the empty text for a null node or any other node. Throws InternalFault when
// the node cannot be deparsed.
std::string ShellString(const ast::Node* node);
inline std::string ShellString(const ast::NodePtr& node) { return ShellString(node.get()); }
void ShellPrint(std::string* out, const ast::Node* node);
// "[", a line feed, the stages separated by "," and, with `print_new_lines`, a
// line feed and a tab before each; then the line end, " ]" and a line feed.
void ShellPrintPipeline(std::string* out, const ast::Pipeline& pipeline,
                        bool print_new_lines = false);
void ShellPrintStage(std::string* out, const ast::Stage* stage);
void ShellPrintExpr(std::string* out, const ast::Expr* expr);
// One BSON value in shell syntax: NumberInt("5"), ISODate("1970-01-01T00:00:00"),
// /a\/b/im, {"a": NumberInt("1"),"b": "x"}. Throws InternalFault for a type code
// outside BSON's and for malformed bytes.
void ShellPrintConstant(std::string* out, const bsoncore::Value& value);

}  // namespace dravo::dravoast::astprint
