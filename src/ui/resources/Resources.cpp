/*
 * Registers the built-in resources once; later calls do nothing.
 */
#include "ui/resources/Resources.h"

#include <QtGlobal>

void initQ7320Resources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}
