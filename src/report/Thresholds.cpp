/*
 * Builds the CO2 level schemes a report measures against and checks levels the user types. Every
 * builder starts from a ThresholdScheme whose member defaults are already the Default kind with
 * 1000, 1400 and 2000 ppm, and changes what differs. description and levelName turn a scheme into
 * the report's words, and presetScheme maps the three command-line names onto the builders.
 */
#include "report/Thresholds.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace report {

namespace {
QString ppm(double v) {
    return QString::number(v, 'f', 0);
}

// "1000", "1000 and 2000", "1000, 1400 and 2000".
QString listText(const std::vector<double>& levels) {
    QStringList parts;
    for (double l : levels)
        parts << ppm(l);
    if (parts.size() < 2) return parts.join(QString());
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Offsets for categories I, II and III, paired by index with the names below.
const double En16798AboveOutdoor[] = {550, 800, 1350};
const char* const En16798Categories[] = {"I", "II", "III"};
} // namespace

ThresholdScheme defaultScheme() {
    return {};
}

ThresholdScheme healthScheme() {
    ThresholdScheme s;
    s.kind = ThresholdScheme::Kind::Health;
    s.levels = {1000, 2000};
    return s;
}

ThresholdScheme en16798Scheme(double outdoorPpm) {
    ThresholdScheme s;
    s.kind = ThresholdScheme::Kind::En16798;
    s.outdoor = outdoorPpm;
    // Clearing drops the three default levels first: with an outdoor value of 400 ppm the levels
    // become 950, 1200 and 1750.
    s.levels.clear();
    for (double above : En16798AboveOutdoor)
        s.levels.push_back(outdoorPpm + above);
    return s;
}

ThresholdScheme customScheme(std::vector<double> levels) {
    ThresholdScheme s;
    s.kind = ThresholdScheme::Kind::Custom;
    std::sort(levels.begin(), levels.end());
    s.levels = std::move(levels);
    return s;
}

QString ThresholdScheme::description() const {
    switch (kind) {
    case Kind::Default:
        return QStringLiteral("Default levels: %1 ppm").arg(listText(levels));
    case Kind::Health:
        return QStringLiteral("Health guidance: %1 ppm").arg(listText(levels));
    case Kind::En16798:
        return QStringLiteral("EN 16798-1 categories I, II and III: CO2 550, 800 and 1350 ppm "
                              "above the outdoor air of %1 ppm, that is %2 ppm")
            .arg(ppm(outdoor), listText(levels));
    case Kind::Custom:
        break;
    }
    return QStringLiteral("Levels set by the user: %1 ppm").arg(listText(levels));
}

QString ThresholdScheme::levelName(size_t k) const {
    const QString above = QStringLiteral("above %1 ppm").arg(ppm(levels[k]));
    // Only the first three EN 16798 levels get a category name; levels[k] is read before this
    // check, so k must already be a valid index.
    if (kind == Kind::En16798 && k < std::size(En16798Categories))
        return above + QStringLiteral(" (category %1)").arg(QLatin1String(En16798Categories[k]));
    return above;
}

core::Result<std::vector<double>> parseLevels(const QString& text) {
    // Any run of commas, semicolons and whitespace separates numbers, and SkipEmptyParts keeps
    // "800,,1200" or a leading comma from adding a level.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList parts = text.trimmed().split(separators, Qt::SkipEmptyParts);
    std::vector<double> levels;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 1 || v > 40000)
            return core::Error(
                QStringLiteral("\"%1\" is no level: levels are whole ppm from 1 to 40000").arg(p));
        levels.push_back(v);
    }
    // Errors come in this order: a bad number first, then no level, then too many, then a
    // duplicate, found only once sorting puts equal levels side by side.
    if (levels.empty()) return core::Error(QStringLiteral("no level given"));
    if (int(levels.size()) > MaxLevels)
        return core::Error(QStringLiteral("at most %1 levels").arg(MaxLevels));
    std::sort(levels.begin(), levels.end());
    if (std::adjacent_find(levels.begin(), levels.end()) != levels.end())
        return core::Error(QStringLiteral("a level is given twice"));
    return levels;
}

std::optional<ThresholdScheme> presetScheme(const QString& name, double outdoorPpm) {
    if (name == QLatin1String("default")) return defaultScheme();
    if (name == QLatin1String("health")) return healthScheme();
    if (name == QLatin1String("en16798")) return en16798Scheme(outdoorPpm);
    return std::nullopt;
}

} // namespace report
