// The installers of the node translations, one per family of nodes.
#pragma once

namespace dravo::evaluator {

// Columns, literals, variables, CASE and the nodes that never translate.
void InstallLeafTranslations();

// =, <>, <, <=, IS and <=>.
void InstallComparisonTranslations();
// AND, OR, XOR and NOT.
void InstallLogicalTranslations();

// + - * / DIV MOD, unary minus and ~.
void InstallArithmeticTranslations();
// LIKE and REGEXP.
void InstallPatternTranslations();

// CONVERT.
void InstallConvertTranslations();

// The aggregate functions.
void InstallAggregateTranslations();

// EXISTS, scalar subqueries and subquery comparisons.
void InstallSubqueryTranslations();

// Every family.
void InstallNodeTranslations();

}  // namespace dravo::evaluator
