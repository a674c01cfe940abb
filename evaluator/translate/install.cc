#include "evaluator/translate/translate_nodes.h"

namespace dravo::evaluator {

void InstallNodeTranslations() { InstallLeafTranslations(); }

}  // namespace dravo::evaluator
