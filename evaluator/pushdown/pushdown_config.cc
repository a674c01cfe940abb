#include "evaluator/pushdown/pushdown_config.h"
