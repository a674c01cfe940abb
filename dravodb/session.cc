// Compiles the session interfaces on their own, so the header stays self-contained.
#include "dravodb/session.h"
