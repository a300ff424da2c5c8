#include "graph/Chart.h"
#include <QWidget>
