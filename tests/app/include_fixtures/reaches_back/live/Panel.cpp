#include "live/Panel.h"
#include "app/Umain.h"
