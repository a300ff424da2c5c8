// The local clock's offsets as a conversion of many timestamps looks them up: the same as
// QDateTime's local time tells, in zones with summer time, with half-hour offsets and without
// either, and the zone read again whenever a new look-up is made.
#include "core/DateTimeText.h"

#include <QDateTime>
#include <QFileInfo>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {
bool hasZone(const char* zone) {
    return QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(zone));
}

// TZ for the test, the one before put back afterwards.
class ZoneScope {
  public:
    ZoneScope() {
        const char* tz = std::getenv("TZ");
        m_had = tz != nullptr;
        if (tz) m_before = tz;
    }
    ~ZoneScope() {
        if (m_had)
            setenv("TZ", m_before.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void set(const char* zone) { setenv("TZ", zone, 1); }

  private:
    bool m_had = false;
    std::string m_before;
};

qint64 utcSeconds(int year, int month, int day, int hour = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC).toSecsSinceEpoch();
}
} // namespace

TEST(LocalOffsets, AgreeWithQDateTimesLocalTime) {
    ZoneScope scope;
    int zones = 0;
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                             "Asia/Kolkata", "America/St_Johns", "Pacific/Chatham", "UTC"}) {
        if (!hasZone(zone)) continue;
        ++zones;
        scope.set(zone);
        tzset();
        const DateTimeText::LocalOffsets offsets;
        const auto expectSame = [&](qint64 t) {
            EXPECT_EQ(offsets.at(t),
                      QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime).offsetFromUtc())
                << zone << " at " << t;
        };
        // Every 13 minutes through a year with two clock changes, then every few days from
        // before 1970 to the end of the meter's century.
        for (qint64 t = utcSeconds(2024, 1, 1); t < utcSeconds(2025, 1, 1); t += 13 * 60)
            expectSame(t);
        for (qint64 t = utcSeconds(1950, 1, 1); t < utcSeconds(2100, 1, 1); t += 3 * 86400 + 3917)
            expectSame(t);
        if (HasFailure()) return;
    }
    if (zones == 0) GTEST_SKIP() << "no time zone data";
}

TEST(LocalOffsets, ANewLookUpReadsTheZoneAsItStandsNow) {
    if (!hasZone("Europe/Berlin") || !hasZone("America/New_York"))
        GTEST_SKIP() << "no time zone data";
    ZoneScope scope;
    const qint64 summer = utcSeconds(2024, 7, 1, 12);
    const qint64 winter = utcSeconds(2024, 1, 15, 12);
    scope.set("Europe/Berlin");
    {
        const DateTimeText::LocalOffsets offsets;
        EXPECT_EQ(offsets.at(summer), 2 * 3600);
        EXPECT_EQ(offsets.at(winter), 3600);
    }
    // The user moves the computer to another zone while the program runs.
    scope.set("America/New_York");
    const DateTimeText::LocalOffsets offsets;
    EXPECT_EQ(offsets.at(summer), -4 * 3600);
    EXPECT_EQ(offsets.at(winter), -5 * 3600);
}
