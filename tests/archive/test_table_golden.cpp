// Every table of tests/data (each dialect of other loggers' and phone apps' tables the importer
// knows, and this program's own) imported into a fresh archive, and every row the archive then
// holds written out as text, compared whole with the NAME.expected file beside the table.
//
// After a change that is meant to change what a table imports as, rewrite the expected files
// with Q7320_REFRESH_EXPECTED=1 in the environment, and read the difference before committing.
#include "ArchiveFixture.h"
#include "TestFiles.h"

#include "archive/ArchiveFeed.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimeZone>

using namespace archive_test;

namespace {

const QString DataDir = QStringLiteral(Q7320_TABLES);
const QString ExpectedSuffix = QStringLiteral(".expected");

bool refreshing() {
    return qEnvironmentVariableIntValue("Q7320_REFRESH_EXPECTED") != 0;
}

QString flagsText(uint16_t flags) {
    static const std::pair<uint16_t, const char*> Names[] = {
        {archive::Co2Over, "co2-over"},         {archive::Co2Missing, "co2-missing"},
        {archive::RhOver, "rh-over"},           {archive::RhMissing, "rh-missing"},
        {archive::TempOver, "temp-over"},       {archive::TempUnder, "temp-under"},
        {archive::TempMissing, "temp-missing"}, {archive::ShownFahrenheit, "shown-fahrenheit"},
    };
    QStringList said;
    for (const auto& [flag, name] : Names)
        if (flags & flag) said << QString::fromLatin1(name);
    return said.isEmpty() ? QStringLiteral("-") : said.join(QLatin1Char(','));
}

// One archive row: its UTC time, CO2 (ppm), %RH (tenths), temperature (hundredths of a degree
// Celsius) and its marks.
QString rowText(const archive::Sample& s) {
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
        .arg(QDateTime::fromMSecsSinceEpoch(s.t, Qt::UTC).toString(Qt::ISODateWithMs))
        .arg(s.co2)
        .arg(s.rh)
        .arg(s.temp)
        .arg(flagsText(s.flags));
}

// The table imported into a fresh archive: what the import said, then every row it holds.
QString importedText(const QString& fileName) {
    QTemporaryDir dir;
    auto opened = archive::Archive::open(dir.filePath(QStringLiteral("archive.sqlite")));
    if (!opened) return QStringLiteral("# the archive cannot be opened: ") + opened.message();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    archive::ArchiveFeed feed(*db, berlin());
    const QByteArray bytes = readBytes(DataDir + QLatin1Char('/') + fileName);
    const archive::ImportOutcome o =
        feed.importBytes(std::string_view(bytes.constData(), size_t(bytes.size())), fileName, {});
    QString text = QStringLiteral("# %1\n# read as %2\n").arg(o.summary(), o.table.layout);
    if (!o.table.dates.isEmpty()) text += QStringLiteral("# %1\n").arg(o.table.dates);
    const core::Result<std::optional<int64_t>> meter =
        db->meterId(archive::ArchiveFeed::standInKey(fileName));
    if (!meter) return text + QStringLiteral("# the archive cannot be read: ") + meter.message();
    if (!*meter) return text;
    const core::Result<void> read = db->read(**meter, archive::Beginning, archive::End,
                                             [&](std::span<const archive::Sample> block) {
                                                 for (const archive::Sample& s : block)
                                                     text += rowText(s);
                                                 return true;
                                             });
    if (!read) text += QStringLiteral("# the archive cannot be read: ") + read.message();
    return text;
}

QStringList tables() {
    QStringList names = QDir(DataDir).entryList(QDir::Files, QDir::Name);
    names.removeIf([](const QString& n) { return n.endsWith(ExpectedSuffix); });
    return names;
}

} // namespace

TEST(TableGolden, EveryTableImportsAsItsExpectedRows) {
    const QStringList names = tables();
    ASSERT_GE(names.size(), 15) << DataDir.toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString actual = importedText(name);
        const QString expectedPath = DataDir + QLatin1Char('/') + name + ExpectedSuffix;
        if (refreshing()) {
            QFile out(expectedPath);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(actual.toUtf8());
            continue;
        }
        ASSERT_TRUE(QFile::exists(expectedPath))
            << "no " << expectedPath.toStdString() << ": run with Q7320_REFRESH_EXPECTED=1";
        // Compared whole: a row more, a row less or any value changed shows in the difference.
        EXPECT_EQ(QString::fromUtf8(readBytes(expectedPath)).toStdString(), actual.toStdString());
    }
}

TEST(TableGolden, EveryExpectedFileHasItsTable) {
    const QStringList expected =
        QDir(DataDir).entryList({QStringLiteral("*") + ExpectedSuffix}, QDir::Files);
    ASSERT_FALSE(expected.isEmpty());
    for (const QString& name : expected)
        EXPECT_TRUE(QFile::exists(DataDir + QLatin1Char('/') + name.chopped(ExpectedSuffix.size())))
            << name.toStdString() << " has no table beside it";
}

TEST(TableGolden, TheDumpShowsEveryValueAndMark) {
    // What the comparison rests on: rows that differ in any field read differently.
    archive::Sample a;
    a.t = utc("2026-03-14T08:26:53Z");
    a.co2 = 612;
    a.rh = 450;
    a.temp = 2150;
    EXPECT_EQ(rowText(a).toStdString(), "2026-03-14T08:26:53.000Z\t612\t450\t2150\t-\n");
    a.flags = archive::Co2Over | archive::TempUnder | archive::ShownFahrenheit;
    EXPECT_EQ(rowText(a).toStdString(),
              "2026-03-14T08:26:53.000Z\t612\t450\t2150\tco2-over,temp-under,shown-fahrenheit\n");
}
