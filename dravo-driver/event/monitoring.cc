#include "dravo-driver/event/monitoring.h"
