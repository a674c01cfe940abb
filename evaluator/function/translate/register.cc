/*
 * Runs the four installers declared in routines.h from one entry point; the string one binds
 * routines to their TranslationId.
 */
#include "evaluator/function/translate/routines.h"
#include "evaluator/function/translate/translate_functions.h"

namespace dravo::evaluator {

void InstallFunctionTranslations() {
  fntrans::InstallMathTranslations();
  fntrans::InstallStringTranslations();
  fntrans::InstallDateTranslations();
  fntrans::InstallDateFormatTranslations();
}

}  // namespace dravo::evaluator
