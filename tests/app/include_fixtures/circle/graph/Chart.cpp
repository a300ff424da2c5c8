#include "graph/Chart.h"
#include "app/Helper.h"
