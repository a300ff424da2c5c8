/*
 * Serves the archive's history over HTTP: JSON for meters, rooms, extents, series and stats, a CSV
 * download, a PDF report made by a child process, and the history page with its chart library
 * files. Archive reads run on a reader thread with its own connection: readLater queues a read
 * there and posts the closure it returns back to this object's thread, which sends the reply.
 * Queries are checked in layers: queryValues screens names and lengths, readRange parses times and
 * points, parseQuery resolves the meter or room. Errors carry their HTTP status as core::Error's
 * code, 400 for a bad query and 500 for the archive.
 */
#include "service/HistoryApi.h"

#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"
#include "archive/WallClock.h"
#include "core/Reading.h"
#include "core/ThreadPriority.h"
#include "report/Thresholds.h"
#include "service/MeterStatus.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <limits>
#include <map>
#include <set>

using namespace archive;
using Response = HttpServer::Response;
using Request = HttpServer::Request;

namespace {

using reading::DayMs;
// A query value longer than this is refused with a 400.
constexpr qsizetype MaxValueChars = 200;
// 4 MiB; a chart library file larger than this is answered as missing.
constexpr qint64 MaxStaticBytes = 4 << 20;

// The fourth field is extra header text, empty here.
Response json(int status, const QJsonObject& body) {
    return {status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

Response failure(int status, const QString& text) {
    return json(status, QJsonObject{{QStringLiteral("error"), text}});
}

// An error whose code is the HTTP status.
Response failure(const core::Error& error) {
    return failure(error.code, error.message);
}

// What went wrong in an archive's call (a 500).
core::Error archiveError(const core::Error& error) {
    // Keeps the archive's message and sets the code to 500, so the failure is reported as the
    // server's, not the query's.
    return core::Error(error.message, 500);
}

Response archiveFailure(const core::Error& error) {
    return failure(archiveError(error));
}

// The letters, digits and . _ - of a text, for a file name offered to the browser.
QString fileNamePart(const QString& text) {
    // Every character outside ASCII letters, digits and . _ - becomes _, and the result is cut to
    // 80 characters: "Room 1/A" gives "Room_1_A".
    QString out;
    for (const QChar c : text)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-'))
            out += c;
        else
            out += QLatin1Char('_');
    return out.left(80);
}

QByteArray attachment(const QString& name) {
    // Both callers build the name with fileNamePart, whose output holds no quote or line break, so
    // it stays inside this quoted header value.
    return "Content-Disposition: attachment; filename=\"" + name.toLatin1() + "\"\r\n";
}

// A request's meter or room and range, checked.
struct RangeQuery {
    QString meter; // the meter's key, or the room's name
    bool room = false;
    // Set for a meter query only; a room's meters are in stretches.
    int64_t meterId = 0; // a meter's
    // The meter's readings over the range, or the room's meters each for its time in the room.
    std::vector<RoomStretch> stretches;
    QString fromText, toText;
    int64_t from = 0, to = 0;
    int points = HistoryApi::DefaultPoints;
};

// What a query may hold besides its meter and range.
struct QueryForm {
    bool withPoints = false;
    bool withRoom = false; // "room" in place of "meter"
    // The longest range in whole days; readRange refuses a longer one.
    int64_t maxDays = 0;
};

core::Error badQuery(const QString& text) {
    return core::Error(text, 400);
}

// The query's parameters by name: each known, given once and short.
core::Result<std::map<QString, QString>> queryValues(const Request& request,
                                                     const QueryForm& form) {
    // The raw query is measured before any decoding.
    if (request.query.size() > 2000) return badQuery(QStringLiteral("the query is too long"));
    const QUrlQuery query(QString::fromUtf8(request.query));
    std::map<QString, QString> values;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        const bool known = key == QLatin1String("meter") || key == QLatin1String("from") ||
                           key == QLatin1String("to") ||
                           (form.withPoints && key == QLatin1String("points")) ||
                           (form.withRoom && key == QLatin1String("room"));
        if (!known) return badQuery(QStringLiteral("unknown parameter \"%1\"").arg(key.left(40)));
        // A repeated key is refused rather than one value winning.
        if (values.count(key)) return badQuery(QStringLiteral("\"%1\" is given twice").arg(key));
        if (value.size() > MaxValueChars)
            return badQuery(QStringLiteral("\"%1\" is too long").arg(key));
        values[key] = value;
    }
    const bool room = values.count(QStringLiteral("room"));
    if (room && values.count(QStringLiteral("meter")))
        return badQuery(QStringLiteral("\"meter\" and \"room\" do not go together"));
    // from and to are always required; meter is required unless room is given, so
    // "room=A&from=...&to=..." passes.
    for (const char* key : {"meter", "from", "to"})
        if (!values.count(QString::fromLatin1(key)) && !(room && qstrcmp(key, "meter") == 0))
            return badQuery(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return values;
}

// The range and the number of points into the query.
core::Result<void> readRange(std::map<QString, QString>& values, const QueryForm& form,
                             RangeQuery& q) {
    ZoneClock zone;
    q.fromText = values[QStringLiteral("from")];
    q.toText = values[QStringLiteral("to")];
    // parseMoment is told which end it reads: false for from, true for to.
    const std::optional<int64_t> from = parseMoment(q.fromText, false, zone);
    if (!from)
        return badQuery(QStringLiteral("\"from\" is no time (2026-03-14, 2026-03-14T09:30, "
                                       "2026-03-14T09:30:00Z)"));
    const std::optional<int64_t> to = parseMoment(q.toText, true, zone);
    if (!to)
        return badQuery(QStringLiteral("\"to\" is no time (2026-03-14, 2026-03-14T18:00, "
                                       "2026-03-14T18:00:00Z)"));
    if (*to <= *from) return badQuery(QStringLiteral("\"from\" is not before \"to\""));
    // maxDays * DayMs is the longest span in ms: a range one ms longer than maxDays whole days is
    // refused.
    if (*to - *from > form.maxDays * DayMs)
        return badQuery(
            QStringLiteral("the range is too long (at most %1 days)").arg(form.maxDays));
    q.from = *from;
    q.to = *to;
    // Read only when the form allows it and the query gives it; otherwise q.points keeps
    // DefaultPoints.
    if (form.withPoints && values.count(QStringLiteral("points"))) {
        bool ok = false;
        q.points = values[QStringLiteral("points")].toInt(&ok);
        if (!ok || q.points < HistoryApi::MinPoints || q.points > HistoryApi::MaxPoints)
            return badQuery(QStringLiteral("\"points\" is a number from %1 to %2")
                                .arg(HistoryApi::MinPoints)
                                .arg(HistoryApi::MaxPoints));
    }
    return {};
}

// The room's meters over the query's range, as the History window takes them.
core::Result<void> readRoom(Archive& db, RangeQuery& q) {
    // An archive failure becomes a 500, a room the archive does not hold a 400.
    const core::Result<std::optional<Room>> room = archive::room(db, q.meter);
    if (!room) return archiveError(room.error());
    if (!*room) return badQuery(QStringLiteral("the archive holds no room \"%1\"").arg(q.meter));
    auto stretches = roomStretches(db, **room, TimeRange{q.from, q.to});
    if (!stretches) return archiveError(stretches.error());
    q.stretches = std::move(*stretches);
    return {};
}

// An error's code is the HTTP status: 400 for a bad query, 500 when the archive failed.
core::Result<RangeQuery> parseQuery(const Request& request, Archive& db, const QueryForm& form) {
    core::Result<std::map<QString, QString>> values = queryValues(request, form);
    if (!values) return values.error();
    RangeQuery q;
    q.room = values->count(QStringLiteral("room"));
    // A room's range is read before readRoom, which needs q.from and q.to to cut its meters'
    // stretches.
    if (q.room) {
        q.meter = (*values)[QStringLiteral("room")];
        if (auto range = readRange(*values, form, q); !range) return range.error();
        if (auto room = readRoom(db, q); !room) return room.error();
        return q;
    }
    q.meter = (*values)[QStringLiteral("meter")];
    // A meter's existence is checked before its range, so an unknown meter is reported even when
    // the times are bad too.
    const core::Result<std::optional<int64_t>> id = db.meterId(q.meter);
    if (!id) return archiveError(id.error());
    if (!*id) return badQuery(QStringLiteral("the archive holds no meter \"%1\"").arg(q.meter));
    q.meterId = **id;
    if (auto range = readRange(*values, form, q); !range) return range.error();
    // A meter becomes one stretch over the whole range, so daysOf treats meters and rooms alike.
    q.stretches = {RoomStretch{q.meter, q.meterId, TimeRange{q.from, q.to}}};
    return q;
}

// The query's buckets: a meter's over the range; a room's meters' each cut into buckets as wide
// as those of the whole range, as the History window cuts them.
core::Result<std::vector<Bucket>> bucketsOf(Archive& db, const RangeQuery& q) {
    if (!q.room) return db.minMax(q.meterId, q.from, q.to, q.points);
    return stretchBuckets(db, q.stretches, TimeRange{q.from, q.to}, q.points);
}

// The days' means and extremes of the query's stretches, in their order.
core::Result<std::vector<Day>> daysOf(Archive& db, const RangeQuery& q, ZoneClock& zone) {
    std::vector<Day> all;
    for (const RoomStretch& part : q.stretches) {
        // Each stretch's days are appended in stretch order and never merged, so a date can appear
        // once per stretch; stats adds them all.
        const auto some = db.dailyMeans(part.meterId, part.range.from, part.range.to, zone);
        if (!some) return some.error();
        all.insert(all.end(), some->begin(), some->end());
    }
    return all;
}

QJsonValue number(double v) {
    return QJsonValue(v);
}

// Where each quantity's line breaks, by the archive's rule (archive::lineBreaks) as the History
// window draws it: the indices of the buckets it breaks before, among those holding the quantity.
QJsonObject lineBreaksJson(const std::vector<Bucket>& buckets, double widthMs) {
    QJsonObject out;
    // `count` points at one of Bucket's count fields, so one loop serves all three quantities.
    const auto one = [&](const QString& name, int32_t Bucket::*count) {
        std::vector<size_t> index;
        std::vector<int64_t> from;
        std::vector<int32_t> n;
        for (size_t i = 0; i < buckets.size(); ++i)
            if (buckets[i].*count > 0) {
                index.push_back(i);
                from.push_back(buckets[i].from);
                n.push_back(buckets[i].*count);
            }
        // lineBreaks sees only the buckets that hold the quantity, so index maps each break back
        // to the full list: if buckets 0, 2 and 5 hold CO2 and the third breaks, 5 is listed.
        const std::vector<bool> breaks = lineBreaks(from, n, widthMs);
        QJsonArray list;
        for (size_t k = 0; k < breaks.size(); ++k)
            if (breaks[k]) list.append(double(index[k]));
        out[name] = list;
    };
    one(QStringLiteral("co2"), &Bucket::co2Count);
    one(QStringLiteral("humidity"), &Bucket::rhCount);
    one(QStringLiteral("temperature"), &Bucket::tempCount);
    return out;
}

// The meters and rooms an extent query names: "meter" and "room", each any number of times.
core::Result<void> extentQuery(const Request& request, QStringList& meters, QStringList& rooms) {
    // Unlike queryValues, keys may repeat and none is required.
    if (request.query.size() > 2000) return badQuery(QStringLiteral("the query is too long"));
    const QUrlQuery query(QString::fromUtf8(request.query));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key != QLatin1String("meter") && key != QLatin1String("room"))
            return badQuery(QStringLiteral("unknown parameter \"%1\"").arg(key.left(40)));
        if (value.size() > MaxValueChars)
            return badQuery(QStringLiteral("\"%1\" is too long").arg(key));
        (key == QLatin1String("meter") ? meters : rooms).append(value);
    }
    return {};
}

} // namespace

HistoryApi::HistoryApi(const Options& options, std::function<std::vector<MeterStatus>()> live,
                       QObject* parent)
    : QObject(parent), m_options(options), m_live(std::move(live)), m_reader(new QThread),
      m_readerContext(new QObject) {
    Q_INIT_RESOURCE(service); // the page and its script, from the static library
    m_reader->setObjectName(QStringLiteral("archive reader"));
    // Calls queued on the context object run on the reader thread, as it now lives there.
    m_readerContext->moveToThread(m_reader.get());
    // Below the event loop: the polls and /metrics come first on a busy computer.
    connect(m_reader.get(), &QThread::started, m_readerContext.get(),
            [] { core::lowerThisThread(core::BesideTheLoop); });
    m_reader->start();
}

HistoryApi::~HistoryApi() {
    // The read in hand ends; those still queued are let go with their connections.
    m_reader->quit();
    m_reader->wait();
    m_readerContext.reset();
    m_archive.reset();
    if (m_report) {
        // Disconnected first, so finish does not run and reply while the object is being
        // destroyed.
        m_report->disconnect(this);
        m_report->kill();
        m_report->waitForFinished(2000);
    }
}

void HistoryApi::readLater(std::function<std::function<void()>()> read) {
    // The outer lambda runs on the reader thread; the closure the read returns is queued to this
    // object's thread, where the reply is sent.
    QMetaObject::invokeMethod(m_readerContext.get(), [this, read = std::move(read)] {
        std::function<void()> then = read();
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
    });
}

void HistoryApi::routeRead(HttpServer& http, const QByteArray& path,
                           std::function<Response(const Request&)> read) {
    // The request and reply are copied into the queued read, so they outlive this handler call.
    http.routeLater(path, [this, read](const Request& request, const HttpServer::Reply& reply) {
        readLater([read, request, reply] {
            const Response answer = read(request);
            return std::function<void()>([reply, answer] { reply(answer); });
        });
    });
}

core::Result<Archive*> HistoryApi::archive() {
    // A connection serves one thread; on the event loop a read would hold up the polls.
    if (QThread::currentThread() != m_reader.get())
        return core::Error(QStringLiteral("the archive is read on its own thread only"), 500);
    // The connection opens on the first read and stays open; a failed open is tried again on the
    // next request.
    if (!m_archive) {
        core::Result<std::unique_ptr<Archive>> opened = Archive::open(m_options.archivePath);
        if (!opened) return core::Error(opened.message(), 500);
        m_archive = std::move(*opened);
    }
    return m_archive.get();
}

void HistoryApi::addRoutes(HttpServer& http) {
    // Which meters are read now is known on this thread alone: it goes with the request.
    http.routeLater("/api/meters", [this](const Request&, const HttpServer::Reply& reply) {
        // m_live() runs here on the event loop when the request arrives; its result is captured by
        // value for the reader thread.
        readLater([this, reply, live = m_live()] {
            const Response answer = meters(live);
            return std::function<void()>([reply, answer] { reply(answer); });
        });
    });
    routeRead(http, "/api/rooms", [this](const Request&) { return rooms(); });
    routeRead(http, "/api/extent", [this](const Request& r) { return extent(r); });
    routeRead(http, "/api/series", [this](const Request& r) { return series(r); });
    routeRead(http, "/api/stats", [this](const Request& r) { return stats(r); });
    routeRead(http, "/api/csv", [this](const Request& r) { return csv(r); });
    http.routeLater("/api/report",
                    [this](const Request& r, const HttpServer::Reply& reply) { report(r, reply); });
    // These are answered on the event loop directly: they read no archive.
    http.route("/history", [this](const Request&) { return page(); });
    http.route("/history.js", [](const Request&) {
        QFile f(QStringLiteral(":/service/history.js"));
        f.open(QIODevice::ReadOnly);
        return Response{200, "text/javascript; charset=utf-8", f.readAll(), {}};
    });
    http.route("/js/dygraph.min.js", [this](const Request&) {
        return chartLibrary("dygraph.min.js", "text/javascript; charset=utf-8");
    });
    http.route("/js/dygraph.min.css", [this](const Request&) {
        return chartLibrary("dygraph.min.css", "text/css; charset=utf-8");
    });
}

QString HistoryApi::chartFile(const char* file) const {
    return m_options.javascriptDir + QStringLiteral("/dygraphs/") + QLatin1String(file);
}

Response HistoryApi::chartLibrary(const char* file, const QByteArray& contentType) {
    QFile f(chartFile(file));
    // A file that cannot be opened or exceeds MaxStaticBytes gets the same 404 naming the package
    // to install.
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxStaticBytes)
        return {404,
                "text/plain; charset=utf-8",
                QStringLiteral("%1 is missing: install the package %2\n")
                    .arg(f.fileName(), QLatin1String(ChartPackage))
                    .toUtf8(),
                {}};
    // The extra header lets the browser keep the file for a day.
    return {200, contentType, f.readAll(), "Cache-Control: max-age=86400\r\n"};
}

Response HistoryApi::page() {
    // The page is served only when the chart script exists; otherwise a 503 page tells what to
    // install and links to the data still available.
    if (!QFileInfo(chartFile("dygraph.min.js")).isFile()) {
        const QString text =
            QStringLiteral(
                "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Q7320 history"
                "</title></head><body style=\"font-family:sans-serif;margin:2em\">\n"
                "<h1>Q7320 history</h1>\n<p>The history page draws its charts with the chart "
                "library of the Debian package <b>%1</b>, and %2 is missing. Install it "
                "(<code>apt install %1</code>) and load this page again.</p>\n"
                "<p>Meanwhile the archive's data is there: <a href=\"/api/meters\">/api/meters"
                "</a>, and the live readings on <a href=\"/\">the meters' page</a>.</p>\n"
                "</body></html>\n")
                .arg(QLatin1String(ChartPackage), chartFile("dygraph.min.js").toHtmlEscaped());
        return {503, "text/html; charset=utf-8", text.toUtf8(), {}};
    }
    QFile f(QStringLiteral(":/service/history.html"));
    f.open(QIODevice::ReadOnly);
    return {200, "text/html; charset=utf-8", f.readAll(), {}};
}

Response HistoryApi::meters(const std::vector<MeterStatus>& live) {
    const core::Result<Archive*> opened = archive();
    if (!opened) return failure(opened.error());
    Archive* db = *opened;
    const auto archived = db->meters(false);
    if (!archived) return archiveFailure(archived.error());
    ZoneClock zone;
    // Keyed by serial, so an archived and a live meter with the same serial merge into one object,
    // and the list comes out sorted by key.
    std::map<QString, QJsonObject> byKey;
    for (const MeterSummary& m : *archived) {
        QJsonObject o{{QStringLiteral("serial"), m.key},
                      {QStringLiteral("samples"), double(m.samples)},
                      {QStringLiteral("live"), false}};
        // First and last are given only for meters with samples, both as zone text and as ms.
        if (m.samples > 0) {
            o[QStringLiteral("first")] = isoText(m.first, zone);
            o[QStringLiteral("last")] = isoText(m.last, zone);
            o[QStringLiteral("firstMs")] = double(m.first);
            o[QStringLiteral("lastMs")] = double(m.last);
        }
        byKey[m.key] = o;
    }
    for (const MeterStatus& s : live) {
        // operator[] creates an empty object for a live meter the archive lacks; the check below
        // gives it its serial and 0 samples.
        QJsonObject& o = byKey[s.serial];
        if (!o.contains(QStringLiteral("serial"))) {
            o[QStringLiteral("serial")] = s.serial;
            o[QStringLiteral("samples")] = 0;
        }
        o[QStringLiteral("live")] = true;
        o[QStringLiteral("connected")] = s.connected;
    }
    QJsonArray list;
    for (const auto& [key, o] : byKey)
        list.append(o);
    QJsonArray levels;
    // The default CO2 levels and the limits go along with the list for the page to use.
    for (const double level : report::defaultScheme().levels)
        levels.append(level);
    return json(200, QJsonObject{{QStringLiteral("meters"), list},
                                 {QStringLiteral("co2Levels"), levels},
                                 {QStringLiteral("maxPoints"), MaxPoints},
                                 {QStringLiteral("maxDays"), double(MaxSeriesDays)}});
}

Response HistoryApi::rooms() {
    const core::Result<Archive*> opened = archive();
    if (!opened) return failure(opened.error());
    Archive* db = *opened;
    const auto all = archive::rooms(*db);
    if (!all) return archiveFailure(all.error());
    ZoneClock zone;
    return {200, "application/json", roomsJson(*all, zone), {}};
}

Response HistoryApi::series(const Request& request) {
    const core::Result<Archive*> opened = archive();
    if (!opened) return failure(opened.error());
    Archive* db = *opened;
    const core::Result<RangeQuery> q =
        parseQuery(request, *db, QueryForm{true, true, MaxSeriesDays});
    if (!q) return failure(q.error());
    const auto buckets = bucketsOf(*db, *q);
    if (!buckets) return archiveFailure(buckets.error());
    // Rows of [time, samples, CO2 min, max, %RH min, max, temperature min, max]; null where
    // the bucket has no such value.
    QJsonArray rows;
    int64_t samples = 0;
    for (const Bucket& b : *buckets) {
        // b.count counts all samples; each quantity has its own count, so a row may have samples
        // yet null CO2.
        samples += b.count;
        QJsonArray row{double(b.from), b.count};
        const auto pair = [&](int32_t count, double min, double max) {
            row.append(count ? number(min) : QJsonValue());
            row.append(count ? number(max) : QJsonValue());
        };
        pair(b.co2Count, b.co2Min, b.co2Max);
        // Humidity comes in tenths and temperature in hundredths: an rhMin of 455 is sent as 45.5.
        pair(b.rhCount, b.rhMin / 10.0, b.rhMax / 10.0);
        pair(b.tempCount, b.tempMin / 100.0, b.tempMax / 100.0);
        rows.append(row);
    }
    ZoneClock zone;
    // bucketMs is the range over points rounded up: 86,400,000 ms over 7 points gives 12,342,858;
    // the breaks use the unrounded width.
    return json(
        200,
        QJsonObject{
            {q->room ? QStringLiteral("room") : QStringLiteral("meter"), q->meter},
            {QStringLiteral("from"), isoText(q->from, zone)},
            {QStringLiteral("to"), isoText(q->to, zone)},
            {QStringLiteral("fromMs"), double(q->from)},
            {QStringLiteral("toMs"), double(q->to)},
            {QStringLiteral("points"), q->points},
            {QStringLiteral("bucketMs"), double((q->to - q->from + q->points - 1) / q->points)},
            {QStringLiteral("samples"), double(samples)},
            {QStringLiteral("columns"),
             QJsonArray{QStringLiteral("time"), QStringLiteral("samples"), QStringLiteral("co2Min"),
                        QStringLiteral("co2Max"), QStringLiteral("humidityMin"),
                        QStringLiteral("humidityMax"), QStringLiteral("temperatureMin"),
                        QStringLiteral("temperatureMax")}},
            {QStringLiteral("buckets"), rows},
            {QStringLiteral("breaks"),
             lineBreaksJson(*buckets, double(q->to - q->from) / q->points)}});
}

Response HistoryApi::extent(const Request& request) {
    const core::Result<Archive*> opened = archive();
    if (!opened) return failure(opened.error());
    Archive* db = *opened;
    QStringList meters, rooms;
    if (auto asked = extentQuery(request, meters, rooms); !asked) return failure(asked.error());
    const auto archived = db->meters(false);
    if (!archived) return archiveFailure(archived.error());
    // Starts at the extremes so any overlap narrows them; with none, first stays above last and
    // nulls are returned.
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    // A meter's readings over [from, to), as the History window takes them for its ranges.
    const auto take = [&](const QString& key, int64_t from, int64_t to) {
        // A meter counts when it has samples and [first, last] overlaps [from, to); the result is
        // clipped to the window, its last ms being to - 1: first 100, last 500 and window [200,
        // 300) give 200 and 299.
        for (const MeterSummary& m : *archived)
            if (m.key == key && m.samples > 0 && m.first < to && from <= m.last) {
                first = std::min(first, std::max(m.first, from));
                last = std::max(last, std::min(m.last, to - 1));
            }
    };
    // Neither named: every archived meter over all its time.
    if (meters.isEmpty() && rooms.isEmpty())
        for (const MeterSummary& m : *archived)
            take(m.key, Beginning, End);
    for (const QString& key : meters) {
        // An unknown meter is refused with a 400, while a known one without samples is merely
        // skipped by take.
        if (std::none_of(archived->begin(), archived->end(),
                         [&](const MeterSummary& m) { return m.key == key; }))
            return failure(400, QStringLiteral("the archive holds no meter \"%1\"").arg(key));
        take(key, Beginning, End);
    }
    for (const QString& name : rooms) {
        const core::Result<std::optional<Room>> room = archive::room(*db, name);
        if (!room) return archiveFailure(room.error());
        if (!*room)
            return failure(400, QStringLiteral("the archive holds no room \"%1\"").arg(name));
        // Each meter of the room counts only over its own time in the room.
        for (const RoomMeter& b : (*room)->meters)
            take(b.meter, b.from, b.to);
    }
    if (first > last)
        return json(200, QJsonObject{{QStringLiteral("first"), QJsonValue()},
                                     {QStringLiteral("last"), QJsonValue()}});
    ZoneClock zone;
    return json(200, QJsonObject{{QStringLiteral("first"), isoText(first, zone)},
                                 {QStringLiteral("last"), isoText(last, zone)},
                                 {QStringLiteral("firstMs"), double(first)},
                                 {QStringLiteral("lastMs"), double(last)}});
}

Response HistoryApi::stats(const Request& request) {
    const core::Result<Archive*> opened = archive();
    if (!opened) return failure(opened.error());
    Archive* db = *opened;
    const core::Result<RangeQuery> q =
        parseQuery(request, *db, QueryForm{false, true, MaxSeriesDays});
    if (!q) return failure(q.error());
    ZoneClock zone;
    const auto days = daysOf(*db, *q, zone);
    if (!days) return archiveFailure(days.error());
    // Combines daily figures weighted by sample count: 10 samples of mean 800 and 30 of mean 1000
    // give (8000 + 30000) / 40 = 950.
    struct Total {
        int64_t count = 0;
        double sum = 0;
        int32_t min = std::numeric_limits<int32_t>::max();
        int32_t max = std::numeric_limits<int32_t>::min();
        void add(const Day::Stat& s) {
            // Days without the quantity are skipped, so their min and max never enter.
            if (!s.count) return;
            count += s.count;
            sum += s.mean * double(s.count);
            min = std::min(min, s.min);
            max = std::max(max, s.max);
        }
        QJsonValue json(double scale) const {
            if (!count) return QJsonValue();
            return QJsonObject{{QStringLiteral("count"), double(count)},
                               {QStringLiteral("min"), min / scale},
                               {QStringLiteral("mean"), sum / double(count) / scale},
                               {QStringLiteral("max"), max / scale}};
        }
    } co2, rh, temp;
    int64_t samples = 0;
    for (const Day& d : *days) {
        samples += d.samples;
        co2.add(d.co2);
        rh.add(d.rh);
        temp.add(d.temp);
    }
    return json(200,
                QJsonObject{{q->room ? QStringLiteral("room") : QStringLiteral("meter"), q->meter},
                            {QStringLiteral("from"), isoText(q->from, zone)},
                            {QStringLiteral("to"), isoText(q->to, zone)},
                            {QStringLiteral("samples"), double(samples)},
                            {QStringLiteral("co2"), co2.json(1)},
                            {QStringLiteral("humidity"), rh.json(10)},
                            {QStringLiteral("temperature"), temp.json(100)}});
}

Response HistoryApi::csv(const Request& request) {
    const core::Result<Archive*> opened = archive();
    if (!opened) return failure(opened.error());
    Archive* db = *opened;
    // No points and no room: the CSV is made for one meter.
    const core::Result<RangeQuery> q =
        parseQuery(request, *db, QueryForm{false, false, MaxDownloadDays});
    if (!q) return failure(q.error());
    // The count is checked first, so a range too large is refused before anything is built in
    // memory.
    const core::Result<int64_t> n = db->count(q->meterId, q->from, q->to);
    if (!n) return archiveFailure(n.error());
    if (*n > MaxDownloadSamples)
        return failure(400, QStringLiteral("the range holds %1 samples, more than %2 (q7320 "
                                           "archive export writes any number)")
                                .arg(*n)
                                .arg(MaxDownloadSamples));
    ZoneClock zone;
    QByteArray body;
    const core::Result<ExportDone> done =
        exportSamples(*db, q->meterId, q->meter, TimeRange{q->from, q->to}, ExportFormat::Csv,
                      false, zone, [&](std::string_view bytes) {
                          body.append(bytes.data(), qsizetype(bytes.size()));
                          return true;
                      });
    if (!done) return archiveFailure(done.error());
    return {200, "text/csv; charset=utf-8", body,
            attachment(QStringLiteral("%1_%2_%3.csv")
                           .arg(fileNamePart(q->meter), fileNamePart(q->fromText),
                                fileNamePart(q->toText)))};
}

void HistoryApi::report(const Request& request, const HttpServer::Reply& reply) {
    // The checks run on the reader thread; only when they pass is the returned closure, which
    // starts the process, run on this object's thread where m_report is kept.
    readLater([this, request, reply]() -> std::function<void()> {
        const auto refuse = [reply](const Response& answer) {
            return std::function<void()>([reply, answer] { reply(answer); });
        };
        const core::Result<Archive*> opened = archive();
        if (!opened) return refuse(failure(opened.error()));
        Archive* db = *opened;
        const core::Result<RangeQuery> q =
            parseQuery(request, *db, QueryForm{false, false, MaxDownloadDays});
        if (!q) return refuse(failure(q.error()));
        const core::Result<int64_t> n = db->count(q->meterId, q->from, q->to);
        if (!n) return refuse(archiveFailure(n.error()));
        // An empty range is refused before any process is started.
        if (*n == 0) return refuse(failure(400, QStringLiteral("the range holds no samples")));
        return [this, meter = q->meter, from = q->fromText, to = q->toText, reply] {
            startReport(meter, from, to, reply);
        };
    });
}

void HistoryApi::startReport(const QString& meter, const QString& fromText, const QString& toText,
                             const HttpServer::Reply& reply) {
    // One report at a time: m_report stays set until finish runs.
    if (m_report)
        return reply(failure(503, QStringLiteral("another report is being made; try again "
                                                 "shortly")));
    auto* process = new QProcess(this);
    m_report = process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the archive's path through the environment and the offscreen platform, as it
    // needs no display.
    env.insert(QString::fromLatin1(PathVariable), m_options.archivePath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    // Shared, because the output handler and finish both hold them after this call returns.
    auto out = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    connect(process, &QProcess::readyReadStandardOutput, this, [process, out, tooLong] {
        *out += process->readAllStandardOutput();
        // Output is gathered as it comes; past MaxReportBytes the child is killed once and tooLong
        // tells why.
        if (out->size() > MaxReportBytes && !*tooLong) {
            *tooLong = true;
            process->kill();
        }
    });
    // A child of the process, so it goes with it; a timeout kills the child, which then ends
    // abnormally.
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, process, [process] { process->kill(); });
    timer->start(ReportTimeoutMs);
    const QString name =
        QStringLiteral("%1_%2_%3.pdf")
            .arg(fileNamePart(meter), fileNamePart(fromText), fileNamePart(toText));
    const auto finish = [this, process, out, tooLong, reply, name] {
        // finish is connected to two signals; comparing with m_report lets only its first call for
        // this process act.
        if (m_report != process) return;
        m_report = nullptr;
        // deleteLater, since this runs inside one of the process's own signals.
        process->deleteLater();
        *out += process->readAllStandardOutput();
        // Success needs a normal exit, code 0 and no size kill; standard output is then the PDF.
        if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
            !*tooLong) {
            reply(Response{200, "application/pdf", *out, attachment(name)});
            return;
        }
        QString text = QString::fromUtf8(process->readAllStandardError()).trimmed();
        // The size kill is checked first, as it also ends abnormally; then a failed start; any
        // other abnormal exit is taken as the timeout; otherwise the child's stderr is told, cut
        // to 500 characters.
        if (*tooLong)
            text = QStringLiteral("the report is larger than %1 MB").arg(MaxReportBytes >> 20);
        else if (process->error() == QProcess::FailedToStart)
            text = QStringLiteral("%1 cannot be started").arg(process->program());
        else if (process->exitStatus() != QProcess::NormalExit)
            text = QStringLiteral("the report took longer than %1 s").arg(ReportTimeoutMs / 1000);
        reply(failure(500, text.isEmpty() ? QStringLiteral("the report failed") : text.left(500)));
    };
    connect(process, &QProcess::finished, this, finish);
    // Only FailedToStart calls finish here: the process then never runs, so finished does not
    // come.
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) finish();
    });
    // Asks the program for a report of "meter@from..to" after InputPrefix, as PDF on standard
    // output ("-o -").
    process->start(
        m_options.reportProgram,
        {QStringLiteral("report"),
         QStringLiteral("%1%2@%3..%4").arg(QLatin1String(InputPrefix), meter, fromText, toText),
         QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("--format"),
         QStringLiteral("pdf")});
}
