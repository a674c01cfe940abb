#include "dravo-driver/dravo/options/options.h"
