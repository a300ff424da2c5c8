#include "service/Server.h"
#include <QtGui/QImage>
