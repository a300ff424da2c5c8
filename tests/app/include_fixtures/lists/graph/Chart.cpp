#include "graph/Chart.h"
#include "Twice.h"
#include <QWidget>
