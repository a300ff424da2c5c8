// The History window's first draw: 12 meters of a year each, from an archive made here.
//   bench_history [MINUTES_BETWEEN_SAMPLES]   (default 1: 12 x 525,600 samples)
#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "link/Clock.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/app/Umain.h"
#include "ui/files/FileCommands.h"
#include "ui/history/ArchiveFeeder.h"
#include "ui/history/Uhistory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <qcustomplot.h>
#include <vector>

namespace {
constexpr int Meters = TfrmHistory::MaxSeries;
constexpr int64_t MinuteMs = 60'000;
constexpr int64_t Start = 1'735'689'600'000; // 2025-01-01 00:00 UTC
constexpr int Tables = 8, Rows = 100'000;
constexpr int Rounds = 4; // of each, after one to warm up

// The archive: every meter a sample each `minutes` for `perMeter` samples.
bool fillArchive(const QString& path, int minutes, int perMeter) {
    auto opened = archive::Archive::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.message()));
        return false;
    }
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    archive::ArchiveFeed feed(*db);
    std::vector<archive::Sample> block;
    for (int m = 0; m < Meters; ++m) {
        const auto id = feed.startReadings(archive::ImportKind::Service,
                                           QStringLiteral("SN-%1").arg(m), "bench");
        if (!id) return false;
        for (int i = 0; i < perMeter;) {
            block.clear();
            for (; i < perMeter && block.size() < 100'000; ++i) {
                archive::Sample s;
                s.t = Start + int64_t(i) * minutes * MinuteMs;
                const double day = double(s.t % 86'400'000) / 86'400'000.0;
                s.co2 = 450 + int32_t(400 * (1 + std::sin(day * 6.283 + m))) + (i * 7919) % 37;
                s.rh = 400 + (i % 100);
                s.temp = 2000 + (i % 300);
                block.push_back(s);
            }
            if (!feed.appendReadings(*id, block).ok()) return false;
        }
    }
    return true;
}

struct WindowTimes {
    double openMs = 0, yearMs = 0, panMs = 0;
    int yearPoints = 0;
};

// The window opened from its menu item, the whole year drawn, and panning.
WindowTimes timeHistoryWindow(TfrmMain& main, TfrmHistory*& h) {
    WindowTimes w;
    // From the menu item to the drawn plot: the meters listed, a week read and drawn.
    QElapsedTimer t;
    t.start();
    h = main.History1Click();
    QApplication::processEvents();
    w.openMs = t.nsecsElapsed() / 1e6;
    // The whole year of all twelve.
    t.restart();
    h->applyPreset(TfrmHistory::Year);
    h->plot->repaint();
    w.yearMs = t.nsecsElapsed() / 1e6;
    w.yearPoints = h->pointsDrawn();
    // Panning by a tenth of the range, ten times.
    t.restart();
    for (int i = 0; i < 10; ++i) {
        h->plot->xAxis->moveRange(h->plot->xAxis->range().size() / 10);
        h->redraw();
        h->plot->repaint();
    }
    w.panMs = t.nsecsElapsed() / 1e6 / 10;
    return w;
}

// Text tables of `Rows` rows, one for each of `Tables` rooms.
bool writeTables(const QTemporaryDir& dir, QStringList& tables) {
    for (int n = 0; n < Tables; ++n) {
        const QString name = dir.filePath(QStringLiteral("room%1.txt").arg(n));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly)) return false;
        QByteArray text = "Time\tCO2 (ppm)\tHumidity (%RH)\tTemperature (\xc2\xb0"
                          "C)\r\n";
        for (int i = 0; i < Rows; ++i)
            text += QDateTime::fromMSecsSinceEpoch(Start + int64_t(i) * MinuteMs, QTimeZone::utc())
                        .toString(Qt::ISODate)
                        .toLatin1() +
                    QByteArray("\t") + QByteArray::number(450 + (i * 7 + n) % 900) +
                    ".0\t45.0\t21.5\r\n";
        f.write(text);
        tables << name;
    }
    return true;
}

struct TableTimes {
    std::vector<double> openMsOff, openMsOn; // a round each, paired
    double feedMs = 0;                       // the longest the feed still took after a round
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Opening tables in the window, with the archive fed in the background and without, in rounds
// that take turns (off-on, on-off, ...) so that a change of the machine's load falls on both:
// the time until each table is on show, then the time the feeding still takes.
TableTimes timeOpenTables(TfrmMain& main, const QString& settingsFile, const QStringList& tables) {
    TableTimes r;
    int copies = 0;
    for (int round = 0; round <= Rounds; ++round) {
        for (const bool on : {round % 2 == 1, round % 2 == 0}) {
            QSettings(settingsFile, QSettings::IniFormat)
                .setValue(QStringLiteral("SOFTWARE/Q7320/ArchiveEnabled"), on ? 1 : 0);
            QElapsedTimer o;
            o.start();
            for (const QString& table : tables) {
                // New bytes each time (the archive takes a file's bytes once): a row more.
                const QString copy = table + QStringLiteral(".%1.txt").arg(++copies);
                QFile in(table), out(copy);
                if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) continue;
                out.write(in.readAll() +
                          QDateTime::fromMSecsSinceEpoch(Start + (Rows + copies) * MinuteMs,
                                                         QTimeZone::utc())
                              .toString(Qt::ISODate)
                              .toLatin1() +
                          "\t500.0\t45.0\t21.5\r\n");
                out.close();
                main.fileCommands().ReadListText(copy, QStringLiteral(".txt"));
            }
            const double each = o.nsecsElapsed() / 1e6 / Tables;
            o.restart();
            main.archiveFeeder().waitIdle();
            if (round == 0) continue; // the first round warms the caches up
            (on ? r.openMsOn : r.openMsOff).push_back(each);
            if (on) r.feedMs = std::max(r.feedMs, o.nsecsElapsed() / 1e6);
        }
    }
    return r;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int perMeter = 365 * 1440 / minutes;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fillArchive(path, minutes, perMeter)) return 1;
    const double fillS = fillTimer.nsecsElapsed() / 1e9;

    TestClock clock;
    VirtualMeter meter(clock);
    MainServices services;
    services.transport = &meter;
    services.clock = &clock;
    services.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    services.documentsDir = dir.path();
    services.archivePath = path;
    TfrmMain main(services);
    main.resize(1280, 900);
    main.show();
    QApplication::processEvents();

    TfrmHistory* h = nullptr;
    const WindowTimes w = timeHistoryWindow(main, h);
    QStringList tables;
    if (!writeTables(dir, tables)) return 1;
    const TableTimes o = timeOpenTables(main, services.settingsFile, tables);

    std::printf("History window, %d meters x 1 year, a sample every %d min (%lld samples, "
                "archive %.0f MB, made in %.1f s)\n",
                Meters, minutes, (long long)Meters * perMeter, QFileInfo(path).size() / 1e6, fillS);
    std::printf("  %-44s %8.1f ms\n", "open (meters listed, a week drawn)", w.openMs);
    std::printf("  %-44s %8.1f ms   goal < 1000 ms  (%d points, plot %d px wide)\n",
                "first draw of the year, all 12", w.yearMs, w.yearPoints,
                h->plot->axisRect()->width());
    std::printf("  %-44s %8.1f ms\n", "a pan by a tenth of the year (each)", w.panMs);
    std::printf("\nOpening a table of %d rows in the window (each of %d, %d rounds each way, "
                "taking turns; medians):\n",
                Rows, Tables, Rounds);
    const double off = median(o.openMsOff), on = median(o.openMsOn);
    std::printf("  %-44s %8.1f ms\n", "archive off", off);
    std::printf("  %-44s %8.1f ms   (%+.1f %%; goal: a few %% at most)\n",
                "archive on (fed in the background)", on, (on / off - 1) * 100);
    for (size_t i = 0; i < o.openMsOn.size() && i < o.openMsOff.size(); ++i)
        std::printf("    round %zu: off %.1f ms, on %.1f ms\n", i + 1, o.openMsOff[i],
                    o.openMsOn[i]);
    std::printf("  %-44s %8.1f ms\n", "feeding still at work after a round (longest)", o.feedMs);
    std::printf("  (last outcome: %s)\n", qPrintable(main.archiveFeeder().lastOutcome().summary()));
    return 0;
}
