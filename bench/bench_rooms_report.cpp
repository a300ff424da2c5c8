// Figures for the report of many rooms, made by the program as a whole process (start-up
// included, best of three runs): 30 rooms, each with its own meter, one month of readings a
// minute apart (1,339,200 samples) in a temporary archive, reported against a rule.
// Targets: under 10 s, and a PDF under 2 MB.
//   bench_rooms_report [FOLDER]   keeps the archive and the PDF in FOLDER
#include "BenchSupport.h"
#include "archive/Archive.h"
#include "archive/Rooms.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <cstdio>

namespace {
constexpr int Rooms = 30;
constexpr int Days = 31;
constexpr int PerDay = 1440;

// A room's CO2 at a minute of the day: outdoor air at night, rising while people are in it
// (08:00-12:30, 13:15-16:00) and decaying at the room's own rate once they leave.
double co2At(int room, int minute) {
    const double h = minute / 60.0;
    const double rise = 900 + 40 * room, rate = 0.8 + 0.1 * room; // ppm, air changes per hour
    const double outdoor = 420;
    const auto level = [&](double from, double to) {
        if (h < from) return 0.0;
        const double top = rise * (1 - std::exp(-(std::min(h, to) - from) * rate));
        return h <= to ? top : top * std::exp(-(h - to) * rate);
    };
    return outdoor + std::max(level(8, 12.5), level(13.25, 16)) + 8 * std::sin(minute * 0.7 + room);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString path = folder + QStringLiteral("/rooms.sqlite");
    QFile::remove(path);
    qputenv("Q7320_ARCHIVE", path.toLocal8Bit());

    auto opened = archive::Archive::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.message()));
        return 1;
    }
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    QElapsedTimer filling;
    filling.start();
    const int64_t start =
        QDateTime(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::systemTimeZone()).toMSecsSinceEpoch();
    for (int r = 0; r < Rooms; ++r) {
        const QString serial = QStringLiteral("BENCH%1").arg(r + 1, 2, 10, QLatin1Char('0'));
        archive::ImportBatch::Info info;
        info.name = serial;
        info.meterKey = serial;
        core::Result<std::unique_ptr<archive::ImportBatch>> batch =
            archive::ImportBatch::begin(*db, info);
        std::vector<archive::Sample> samples;
        samples.reserve(size_t(Days) * PerDay);
        for (int d = 0; d < Days; ++d)
            for (int m = 0; m < PerDay; ++m) {
                archive::Sample s;
                s.t = start + (int64_t(d) * PerDay + m) * 60000;
                s.co2 = int32_t(std::lround(co2At(r, m)));
                s.rh = 450 + (m % 50);
                s.temp = 2100 + (m % 100);
                samples.push_back(s);
            }
        core::Result<void> written = batch ? (*batch)->add(samples) : batch.error();
        if (written) written = (*batch)->commit();
        if (!written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.message()));
            return 1;
        }
        archive::Room room;
        room.name = QStringLiteral("Classroom %1").arg(r + 1);
        room.volume = 180 + 5 * r;
        room.occupants = 25;
        room.schedule = QStringLiteral("Mon-Fri 08:00-12:30,13:15-16:00");
        room.outdoor = 420;
        room.meters.push_back({serial, archive::Beginning, archive::End});
        if (const core::Result<void> saved = archive::saveRoom(*db, room); !saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.message()));
            return 1;
        }
    }
    db.reset();
    std::printf("archive: %d rooms x %d days x %d samples filled in %.1f s\n", Rooms, Days, PerDay,
                filling.nsecsElapsed() / 1e9);

    const QString pdf = folder + QStringLiteral("/rooms.pdf");
    const double seconds = timeRuns(QStringLiteral(Q7320_EXECUTABLE),
                                    {"report", "--all-rooms", "--from", "2026-03-02", "--to",
                                     "2026-04-01", "--preset", "bb101-natural", "-o", pdf});
    if (seconds < 0) {
        std::fprintf(stderr, "the report failed\n");
        return 1;
    }
    std::printf("whole process, best of 3                      time       file\n");
    std::printf("report --all-rooms, %d rooms x one month     %6.2f s  %8.1f KiB\n", Rooms, seconds,
                QFileInfo(pdf).size() / 1024.0);
    return 0;
}
