#pragma once
// What the headless commands and the monitoring service tell on stderr besides their errors:
// "q7320: " and a line. Informational lines (a progress bar, a meter found or lost, the
// service's start) are left out when the user asked for quiet (-q).
#include <QString>

namespace notes {

void setQuiet(bool quiet);
bool quiet();
// An informational line; nothing when quiet.
void info(const QString& text);
// A warning, told even when quiet.
void warning(const QString& text);

// Text from a file as a message may show it: unprintable characters as '?', cut to `max`
// characters with "...".
QString shownText(const QString& text, int max = 60);

} // namespace notes
