/*
 * Runs the installers of the node families one after another, so that a single call registers
 * their translations in the table.
 */
#include "evaluator/translate/translate_nodes.h"

namespace dravo::evaluator {

void InstallNodeTranslations() {
  InstallLeafTranslations();
  InstallComparisonTranslations();
  InstallLogicalTranslations();
  InstallArithmeticTranslations();
  InstallPatternTranslations();
  InstallConvertTranslations();
  InstallAggregateTranslations();
  InstallSubqueryTranslations();
}

}  // namespace dravo::evaluator
