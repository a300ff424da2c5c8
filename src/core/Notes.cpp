#include "core/Notes.h"

#include <atomic>
#include <cstdio>

namespace notes {

namespace {
std::atomic<bool> g_quiet{false};

void line(const QString& text) {
    std::fprintf(stderr, "q7320: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

void setQuiet(bool quiet) {
    g_quiet = quiet;
}

bool quiet() {
    return g_quiet;
}

void info(const QString& text) {
    if (!g_quiet) line(text);
}

void warning(const QString& text) {
    line(text);
}

} // namespace notes
