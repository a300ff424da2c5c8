#pragma once
// The archive over HTTP, read only: the JSON API the history page draws from, the range as CSV
// and as the PDF report, and the page itself with its script (a Qt resource) and the chart
// library (Debian's packaged JavaScript, read from a fixed file under JavascriptDir).
//
// Every parameter is checked (400 with {"error": "..."} otherwise) and every answer bounded:
// series of at most MaxPoints buckets, ranges of at most MaxSeriesDays (MaxDownloadDays and
// MaxDownloadSamples for the CSV and the report). No part of a request names a file.
//
// A room stands where a meter may in series and stats ("room=NAME"): the readings of each of
// its meters for its time in the room (archive::roomStretches), as the History window draws them.
//
// The archive is read on a thread of its own, with its own connection, one request after
// another: a long read, or another program holding the archive, delays the history's answers
// but never the event loop that polls the meters and answers /metrics.
#include "core/Result.h"
#include "service/HttpServer.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QProcess;
class QThread;
struct MeterStatus;
namespace archive {
class Archive;
}

class HistoryApi : public QObject {
    Q_OBJECT
  public:
    static constexpr int MinPoints = 10;
    static constexpr int MaxPoints = 10'000;
    static constexpr int DefaultPoints = 1000;
    static constexpr int64_t MaxSeriesDays = 3660;
    static constexpr int64_t MaxDownloadDays = 400;
    static constexpr int64_t MaxDownloadSamples = 1'000'000;
    static constexpr int ReportTimeoutMs = 120'000;
    static constexpr qint64 MaxReportBytes = qint64(64) << 20;

    struct Options {
        QString archivePath;
        // Where Debian's packaged JavaScript lives.
        QString javascriptDir = QStringLiteral("/usr/share/javascript");
        // The program that writes the PDF report (q7320 beside the service).
        QString reportProgram;
    };
    // `live` gives the meters being read now.
    HistoryApi(const Options& options, std::function<std::vector<MeterStatus>()> live,
               QObject* parent = nullptr);
    ~HistoryApi() override;

    // Routes /history, its files and /api/... on the server.
    void addRoutes(HttpServer& http);

    // The answers that read the archive: on the reading thread only (a 500 elsewhere).
    HttpServer::Response meters(const std::vector<MeterStatus>& live);
    // The archive's rooms as the rooms file holds them; a room's readings come from series and
    // stats with "room" in place of "meter".
    HttpServer::Response rooms();
    // The oldest and newest reading of the meters and rooms named ("meter", "room": any number
    // of each), or of the whole archive: where the page's ranges end.
    HttpServer::Response extent(const HttpServer::Request& request);
    HttpServer::Response series(const HttpServer::Request& request);
    HttpServer::Response stats(const HttpServer::Request& request);
    HttpServer::Response csv(const HttpServer::Request& request);
    // Checks the range on the reading thread, then makes the report with the program.
    void report(const HttpServer::Request& request, const HttpServer::Reply& reply);
    HttpServer::Response page();
    HttpServer::Response chartLibrary(const char* file, const QByteArray& contentType);

    // The chart library's file, from the Debian package it comes with.
    static constexpr const char* ChartPackage = "libjs-dygraphs";
    QString chartFile(const char* file) const;

  private:
    // The reading thread's archive, opened at the first call; an error (code 500) says why it
    // cannot be.
    core::Result<archive::Archive*> archive();
    // Runs `read` on the reading thread; what it gives back then runs on this object's thread.
    void readLater(std::function<std::function<void()>()> read);
    // A route whose answer reads the archive.
    void routeRead(HttpServer& http, const QByteArray& path,
                   std::function<HttpServer::Response(const HttpServer::Request&)> read);
    void startReport(const QString& meter, const QString& fromText, const QString& toText,
                     const HttpServer::Reply& reply);

    Options m_options;
    std::function<std::vector<MeterStatus>()> m_live;
    QProcess* m_report = nullptr; // the one report being made
    std::unique_ptr<QThread> m_reader;
    std::unique_ptr<QObject> m_readerContext;    // lives on m_reader: its queue of reads
    std::unique_ptr<archive::Archive> m_archive; // m_reader's own
};
