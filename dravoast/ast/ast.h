// The pipeline syntax tree: pipelines, stages, expressions and items.
#pragma once

#include "dravoast/ast/expr.h"       // IWYU pragma: export
#include "dravoast/ast/item.h"       // IWYU pragma: export
#include "dravoast/ast/node.h"       // IWYU pragma: export
#include "dravoast/ast/raw_value.h"  // IWYU pragma: export
#include "dravoast/ast/stage.h"      // IWYU pragma: export
