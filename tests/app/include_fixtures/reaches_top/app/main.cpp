#include "ui/app/About.h"
