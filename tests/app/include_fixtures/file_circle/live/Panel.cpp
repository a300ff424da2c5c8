#include "live/Panel.h"
#include "live/Monitor.h"
