/*
 * Defines textOf, which hands back its argument unchanged, after including core/Text.h.
 */
#include "core/Text.h"
int textOf(int n) {
    return n;
}
