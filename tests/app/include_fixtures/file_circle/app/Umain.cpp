#include "app/Umain.h"
#include "graph/Chart.h"
