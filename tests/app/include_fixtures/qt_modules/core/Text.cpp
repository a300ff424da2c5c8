#include "core/Text.h"
#include <QtWidgets/QWidget>
