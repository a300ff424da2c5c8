/*
 * Writes "q7320: "-prefixed lines to stderr. Informational lines are dropped while a process-wide
 * quiet flag is set, and warnings always go out.
 */
#include "core/Notes.h"

#include <QList>
#include <atomic>
#include <cstdio>

namespace notes {

namespace {
// Atomic, so any thread may set or read it without a lock.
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

QString shownText(const QString& text, int max) {
    QString shown;
    int n = 0;
    for (const char32_t c : text.toUcs4()) {
        // With max 3, "abcdef" gives "abc..." but "abc" stays "abc": the count is tested before a
        // character is added.
        if (n++ == max) {
            shown += QStringLiteral("...");
            break;
        }
        shown += QChar::isPrint(c) ? QString::fromUcs4(&c, 1) : QStringLiteral("?");
    }
    return shown;
}

} // namespace notes
