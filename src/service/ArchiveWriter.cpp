/*
 * Moves the service's readings into the archive on one writing thread that alone owns the
 * connection. add only appends to m_handed under m_mutex. run wakes at each deadline, on a flush
 * request or on stop, moves what was handed over into each meter's queue (gather) and writes it
 * (write, writeMeter). flush and run meet through the counters m_flushAsked and m_flushDone and
 * the condition variable m_changed; the destructor sets m_stopping and waits for the thread's
 * final drain.
 */
#include "service/ArchiveWriter.h"

#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "core/Notes.h"

#include <QDateTime>
#include <QThread>
#include <chrono>

using namespace archive;

ArchiveWriter::ArchiveWriter(const QString& path, int flushMs) : m_path(path), m_flushMs(flushMs) {
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("archive writer"));
    m_thread->start();
}

ArchiveWriter::~ArchiveWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread->wait();
}

void ArchiveWriter::add(const QString& label, const QString& serial, const Readout& readout,
                        int64_t timeMs) {
    std::lock_guard lock(m_mutex);
    m_handed.push_back({label, serial, archiveSample(readout, timeMs)});
}

bool ArchiveWriter::flush() {
    std::unique_lock lock(m_mutex);
    // Each call takes its own number; a write records the highest number it saw, so one write can
    // answer several waiting flushes. The wait also ends on stop, and then this returns false
    // unless the flush was done.
    const uint64_t asked = ++m_flushAsked;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_flushDone >= asked || m_stopping; });
    return m_flushDone >= asked && m_flushOk;
}

// The writing thread: what is handed over is written every m_flushMs, when a flush is asked
// for, and at the end.
void ArchiveWriter::run() {
    openArchive();
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now() + std::chrono::milliseconds(m_flushMs);
    for (;;) {
        std::vector<Handed> handed;
        uint64_t asked = 0;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            // Returns at the deadline, on stop or while a flush is pending; one swap takes
            // everything handed over, so add is held only briefly.
            m_changed.wait_until(lock, due,
                                 [&] { return m_stopping || m_flushAsked != m_flushDone; });
            handed.swap(m_handed);
            asked = m_flushAsked;
            stopping = m_stopping;
        }
        gather(handed);
        // On stop the loop writes nothing here: drain does the last writes.
        if (stopping) break;
        const bool flushing = asked != m_flushDone; // only this thread changes m_flushDone
        // Without a flush, readings only gather until the deadline: with m_flushMs 5000, a wake-up
        // after 1.2 s just queues them.
        if (!flushing && Clock::now() < due) continue;
        const bool ok = write();
        due = Clock::now() + std::chrono::milliseconds(m_flushMs);
        if (flushing) {
            std::lock_guard lock(m_mutex);
            // Recording `asked` rather than the current m_flushAsked keeps a flush asked during
            // this write pending for the next pass.
            m_flushDone = asked;
            m_flushOk = ok;
        }
        m_changed.notify_all();
    }
    drain();
    m_archive.reset();
}

// The readings handed over, to each meter's waiting ones; past MaxWaiting the oldest go.
void ArchiveWriter::gather(std::vector<Handed>& handed) {
    for (Handed& h : handed) {
        Meter& m = m_meters[h.label];
        m.serial = h.serial;
        m.waiting.push_back(h.sample);
        // A meter keeps at most MaxWaiting readings: at 100,005 the 5 oldest go. The warning is
        // told for the first drop only.
        if (m.waiting.size() <= MaxWaiting) continue;
        const size_t extra = m.waiting.size() - MaxWaiting;
        m.waiting.erase(m.waiting.begin(), m.waiting.begin() + qsizetype(extra));
        if (m_dropped == 0)
            notes::warning(QStringLiteral("archive %1: the archive could not be written for too "
                                          "long; the oldest readings waiting are let go")
                               .arg(m_path));
        m_dropped += int64_t(extra);
    }
}

// The end: what waits is written, tried a few times; what cannot be is told, never let go
// unsaid.
void ArchiveWriter::drain() {
    bool ok = write();
    for (int i = 1; !ok && i < DrainTries; ++i)
        ok = write();
    if (ok) return;
    int64_t left = 0;
    for (const auto& [label, m] : m_meters)
        left += int64_t(m.waiting.size());
    notes::warning(QStringLiteral("archive %1: %2 readings could not be written (%3)")
                       .arg(m_path)
                       .arg(left)
                       .arg(m_trouble));
}

void ArchiveWriter::trouble(const QString& text) {
    // The same trouble is told once; an empty text after a trouble tells that writing works again.
    if (text == m_trouble) return;
    if (text.isEmpty())
        notes::info(QStringLiteral("archive %1: writing again").arg(m_path));
    else
        notes::warning(QStringLiteral("archive %1: %2 (the readings wait and are tried again; the "
                                      "live readings are served all the same)")
                           .arg(m_path, text));
    m_trouble = text;
}

bool ArchiveWriter::openArchive() {
    if (m_archive) return true;
    core::Result<std::unique_ptr<Archive>> opened = Archive::open(m_path);
    if (!opened) {
        trouble(opened.message());
        return false;
    }
    m_archive = std::move(*opened);
    return true;
}

bool ArchiveWriter::write() {
    bool any = false;
    for (const auto& [label, m] : m_meters)
        any |= !m.waiting.empty();
    // Nothing waiting counts as success without opening; a failed open returns false and the
    // readings stay.
    if (!any || !openArchive()) return !any;
    bool ok = true;
    for (auto& [label, m] : m_meters)
        if (!m.waiting.empty()) ok &= writeMeter(label, m);
    if (ok) trouble(QString());
    return ok;
}

bool ArchiveWriter::writeMeter(const QString& label, Meter& m) {
    ArchiveFeed feed(*m_archive);
    // One import per meter and run; a failed start leaves importId unset, so the next write starts
    // it again.
    if (!m.importId) {
        // A meter without a serial string keeps one stand-in key from run to run.
        QString name = QStringLiteral("serve-") + label;
        name.replace(QLatin1Char('/'), QLatin1Char('-'))
            .replace(QLatin1Char('.'), QLatin1Char('-'));
        if (!m.serial.isEmpty())
            name = QStringLiteral("q7320 serve %1 %2")
                       .arg(label, QDateTime::currentDateTime().toString(Qt::ISODate));
        const core::Result<int64_t> started =
            feed.startReadings(ImportKind::Service, m.serial, name);
        if (!started) {
            trouble(started.message());
            return false;
        }
        m.importId = *started;
    }
    const ImportOutcome out = feed.appendReadings(*m.importId, m.waiting);
    if (!out.ok()) {
        trouble(out.problem->message);
        return false;
    }
    m_written += int64_t(m.waiting.size());
    // Cleared only after a successful append, so failed readings wait for the next try.
    m.waiting.clear();
    return true;
}
