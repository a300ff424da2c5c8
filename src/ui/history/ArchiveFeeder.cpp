/*
 * Puts readings into an archive on one background thread. Callers on the feeder's own thread post
 * jobs (file imports, downloads, batches of recorded readings, moving a damaged archive aside)
 * onto a mutex-guarded queue. The worker opens the archive on first need and keeps it open across
 * jobs, runs each job outside the lock, and queues the job's follow-up back to the feeder's
 * thread, where the pending count drops. Recorded samples are buffered and flushed by batch size,
 * by timer, or when a recording starts or stops. Outcomes reach the shell's status panel and the
 * imported and moveAsideOffered signals.
 */
#include "ui/history/ArchiveFeeder.h"

#include "archive/ArchiveRange.h"
#include "archive/WallClock.h"
#include "core/ThreadPriority.h"
#include "history/RecordingSamples.h"
#include "ui/shell/Settings.h"
#include "ui/shell/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <pthread.h>

using archive::ImportOutcome;

ArchiveFeeder::ArchiveFeeder(Settings& settings, Shell& shell, const QString& path, QObject* parent)
    : QObject(parent), m_settings(settings), m_shell(shell),
      m_path(path.isEmpty() ? archive::defaultPath() : path) {
    m_flushTimer.setInterval(RecordingFlushMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ArchiveFeeder::flushRecording);
    // The thread starts last, once every member run() reads has been initialised.
    m_thread = std::thread([this] { run(); });
}

ArchiveFeeder::~ArchiveFeeder() {
    // Flushing first turns buffered readings into a job; run() leaves only once the queue is
    // empty, so every job posted before stopping is still done before join returns.
    flushRecording();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    m_thread.join();
}

bool ArchiveFeeder::enabled() const {
    // A missing setting counts as enabled.
    return m_settings.readInt(QString::fromLatin1(EnabledName), 1) != 0;
}

void ArchiveFeeder::setEnabled(bool on) {
    m_settings.writeInt(QString::fromLatin1(EnabledName), on ? 1 : 0);
    if (!on) {
        // A recording under way keeps what it has recorded so far.
        flushRecording();
        show(QStringLiteral("Readings no longer go into the archive"));
    } else {
        m_told = false;
        show(QStringLiteral("Readings go into the archive %1")
                 .arg(QDir::toNativeSeparators(m_path)));
        // From here on done() does not announce the archive path again.
        m_told = true;
    }
}

void ArchiveFeeder::post(Job job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    // m_pending counts jobs whose follow-up has not yet run on the feeder's thread; waitIdle polls
    // it.
    ++m_pending;
    m_changed.notify_all();
}

// The feeding thread: every job handed over is done, also those still waiting at the end.
void ArchiveFeeder::run() {
    // Below the window's own thread: opening a file or drawing never waits for the archive
    // (threads an import starts inherit it, and the name).
    pthread_setname_np(pthread_self(), "archive feed");
    core::lowerThisThread(core::Background);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // A stop with jobs still queued does not end the loop; it breaks only once the queue
            // is empty.
            m_changed.wait(lock, [&] { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty()) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // A failure to open is handed to the job as its problem instead of ending the thread, and
        // the next job tries to open the file again.
        const core::Result<archive::Archive*> db = openArchive();
        const std::optional<core::Error> unopened =
            db ? std::nullopt : std::optional<core::Error>(db.error());
        // The job runs without the lock, so posting never waits for an import.
        Finish finish = job(db ? *db : nullptr, unopened);
        // A file found damaged on the way is let go: the next job opens it again.
        if (finish.fault == archive::Fault::Damaged || finish.fault == archive::Fault::NotArchive)
            m_archive.reset();
        // The follow-up runs on the feeder's thread. The count drops only after then() has run, so
        // waitIdle returns once every follow-up is done, not merely every job.
        QMetaObject::invokeMethod(this, [this, then = std::move(finish.then)] {
            if (then) then();
            std::lock_guard lock(m_mutex);
            --m_pending;
        });
    }
    // The archive is closed on the worker thread, which is the only thread that uses it.
    m_archive.reset();
}

ArchiveFeeder::Finish ArchiveFeeder::finished(const ImportOutcome& outcome) {
    // The fault goes to run(), which uses it to decide whether to drop the open archive.
    return {[this, outcome] { done(outcome); },
            outcome.problem ? archive::faultOf(*outcome.problem) : archive::Fault::None};
}

core::Result<archive::Archive*> ArchiveFeeder::openArchive() {
    if (!m_archive) {
        core::Result<std::unique_ptr<archive::Archive>> opened = archive::Archive::open(m_path);
        if (!opened) return opened.error();
        m_archive = std::move(*opened);
    }
    return m_archive.get();
}

void ArchiveFeeder::waitIdle() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_pending == 0) return;
        }
        // Events must be processed here, because the decrement arrives as a queued call on this
        // thread; sleeping alone would never see it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

void ArchiveFeeder::show(const QString& text) {
    m_lastText = text;
    m_shell.setStatusText(Shell::ArchivePanel, text);
}

// The outcome of one import, in the status bar: where readings go, said once; a failure each
// time it is another one; moving a damaged archive aside offered once.
void ArchiveFeeder::done(const ImportOutcome& outcome) {
    m_lastOutcome = outcome;
    emit imported(outcome);
    if (const std::optional<core::Error>& p = outcome.problem) {
        // The same failure is shown once. A success clears m_lastProblem, so the same failure
        // after a success is shown again.
        if (p->message == m_lastProblem) return;
        m_lastProblem = p->message;
        const archive::Fault fault = archive::faultOf(*p);
        const bool damaged =
            fault == archive::Fault::Damaged || fault == archive::Fault::NotArchive;
        show(QStringLiteral("Not archived: %1").arg(p->message));
        // Offered once until moveAside resets m_offered.
        if (damaged && !m_offered) {
            m_offered = true;
            emit moveAsideOffered(true);
        }
        return;
    }
    m_lastProblem.clear();
    // Short for the status bar: a download by what it is, a file by its name.
    archive::ImportOutcome shown = outcome;
    // For example, a file import of a full path shows only its file name, a download shows as
    // "download", and a recording keeps its name.
    shown.name = outcome.kind == archive::ImportKind::Download ? QStringLiteral("download")
                 : outcome.kind == archive::ImportKind::Recording
                     ? outcome.name
                     : QFileInfo(outcome.name).fileName();
    const QString summary = shown.summary();
    if (!m_told) {
        m_told = true;
        show(QStringLiteral("Readings go into the archive %1 (%2)")
                 .arg(QDir::toNativeSeparators(m_path), summary));
    } else if (outcome.kind != archive::ImportKind::Recording) {
        show(QStringLiteral("Archived: %1").arg(summary));
    }
}

void ArchiveFeeder::feedFile(const QString& fileName, std::optional<archive::DateOrder> dateOrder) {
    // Checked when the job is posted; turning the feed off later does not cancel jobs already
    // queued.
    if (!enabled()) return;
    post([this, fileName, dateOrder](archive::Archive* db,
                                     const std::optional<core::Error>& problem) {
        ImportOutcome out;
        out.name = fileName;
        archive::FeedOptions options;
        options.dateOrder = dateOrder;
        if (db)
            out = archive::ArchiveFeed(*db).importFile(fileName, options);
        else
            out.problem = problem;
        return finished(out);
    });
}

void ArchiveFeeder::feedDownload(const MemoryImage& image, const QString& name,
                                 const QString& serial, std::optional<qint64> clockOffsetMs) {
    if (!enabled() || image.empty()) return;
    post([this, image, name, serial, clockOffsetMs](archive::Archive* db,
                                                    const std::optional<core::Error>& problem) {
        ImportOutcome out;
        out.name = name;
        out.kind = archive::ImportKind::Download;
        if (db) {
            archive::FeedOptions options;
            options.meter = serial;
            options.clockOffsetMs = clockOffsetMs;
            out = archive::ArchiveFeed(*db).importImage(image, name, archive::ImportKind::Download,
                                                        options);
        } else {
            out.problem = problem;
        }
        return finished(out);
    });
}

void ArchiveFeeder::recordingStarted(double startTime) {
    flushRecording();
    m_recording = history::recordingName(startTime);
    // Asked now, outside the poll tick that brings the readings.
    m_recordingSerial = meterSerial ? meterSerial() : QString();
    m_buffer.clear();
    // Only while enabled; sampleRecorded starts the timer again when it is idle.
    if (enabled()) m_flushTimer.start();
}

void ArchiveFeeder::sampleRecorded(const RealTime::Sample& sample) {
    if (m_recording.isEmpty() || !enabled()) return;
    // The temperature unit is read when the sample arrives and kept with it.
    m_buffer.push_back({sample, fahrenheit && fahrenheit()});
    if (!m_flushTimer.isActive()) m_flushTimer.start();
    if (int(m_buffer.size()) >= RecordingBatch) flushRecording();
}

void ArchiveFeeder::recordingStopped() {
    flushRecording();
    m_flushTimer.stop();
}

void ArchiveFeeder::recordingRestored(double startTime,
                                      const std::vector<RealTime::Sample>& samples) {
    // The same start time gives the same recording name, so appendRecording finds the import the
    // recording began and does not start a new one.
    recordingStarted(startTime);
    if (!enabled()) return;
    const bool f = fahrenheit && fahrenheit();
    for (const RealTime::Sample& s : samples)
        m_buffer.push_back({s, f});
    flushRecording();
    // Stops the timer after the one flush; the next live sample starts it again.
    m_flushTimer.stop();
}

void ArchiveFeeder::flushRecording() {
    if (m_recording.isEmpty() || m_buffer.empty()) return;
    if (m_recordingSerial.isEmpty() && meterSerial) m_recordingSerial = meterSerial();
    // The buffer is moved into the job; clearing it afterwards leaves it in a known empty state.
    appendRecording(m_recording, m_recordingSerial, std::move(m_buffer));
    m_buffer.clear();
}

// A recording's readings go on one import, found by its name: after a restart the recording
// restored from its journal goes on the import it began, and what is there already is not
// added again.
void ArchiveFeeder::appendRecording(const QString& name, const QString& serial,
                                    std::vector<Reading> readings) {
    post([this, name, serial, readings = std::move(readings)](
             archive::Archive* db, const std::optional<core::Error>& problem) {
        ImportOutcome out;
        out.name = name;
        out.kind = archive::ImportKind::Recording;
        if (!db) {
            out.problem = problem;
            return finished(out);
        }
        archive::ArchiveFeed feed(*db);
        // m_recordingImports maps a recording's name to its import id. It is read and written only
        // inside jobs, so only on the worker thread.
        auto known = m_recordingImports.find(name);
        if (known == m_recordingImports.end()) {
            const core::Result<int64_t> id = recordingImport(*db, name, serial);
            if (!id) {
                out.problem = id.error();
                return finished(out);
            }
            known = m_recordingImports.emplace(name, *id).first;
        }
        archive::ZoneClock zone;
        std::vector<archive::Sample> samples;
        samples.reserve(readings.size());
        for (const Reading& r : readings)
            samples.push_back(history::archiveSample(r.sample, r.fahrenheit, zone));
        // appendReadings returns a fresh outcome, so name and kind are set again.
        out = feed.appendReadings(known->second, samples);
        out.name = name;
        out.kind = archive::ImportKind::Recording;
        return finished(out);
    });
}

// The import a recording's readings go on: the one of its name, or one begun now.
core::Result<int64_t> ArchiveFeeder::recordingImport(archive::Archive& db, const QString& name,
                                                     const QString& serial) {
    const core::Result<std::vector<archive::ImportRecord>> all = db.imports();
    if (!all) return all.error();
    std::optional<int64_t> id;
    // When several recording imports share the name, the last listed wins.
    for (const archive::ImportRecord& r : *all)
        if (r.name == name && r.kind == archive::kindName(archive::ImportKind::Recording))
            id = r.id;
    if (id) return *id;
    return archive::ArchiveFeed(db).startReadings(archive::ImportKind::Recording, serial, name);
}

void ArchiveFeeder::moveAside() {
    post([this](archive::Archive*, const std::optional<core::Error>&) {
        // The archive is closed and the id cache emptied before moving the file, so the next job
        // opens a new archive at the same path.
        m_archive.reset();
        m_recordingImports.clear();
        const core::Result<QString> moved = archive::Archive::moveAside(m_path);
        // This Finish carries no fault, so run() does not drop the archive again.
        return Finish{[this, moved] {
            // Clearing these lets a fault in the new archive be shown and offered again.
            m_offered = false;
            m_lastProblem.clear();
            if (!moved) {
                show(QStringLiteral("The archive could not be moved aside: %1")
                         .arg(moved.message()));
                return;
            }
            emit moveAsideOffered(false);
            m_told = false;
            show(QStringLiteral("The damaged archive was moved to %1; a new one is made beside it")
                     .arg(QDir::toNativeSeparators(*moved)));
            m_told = true;
        }};
    });
}
