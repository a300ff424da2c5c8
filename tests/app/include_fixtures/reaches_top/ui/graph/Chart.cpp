#include "ui/graph/Chart.h"
#include "ui/app/About.h"
