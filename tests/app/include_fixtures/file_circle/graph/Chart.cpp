#include "graph/Chart.h"
#include "core/Text.h"
#include <QWidget>
