#pragma once
#include "graph/Chart.h"
