#include "live/Monitor.h"
#include "live/Panel.h"
