/*
 * Defines textOf as the identity, including core/Text.h and graph/Chart.h first.
 */
#include "core/Text.h"
#include "graph/Chart.h"
int textOf(int n) {
    return n;
}
