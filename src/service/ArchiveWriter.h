#pragma once
// The service's readings into the archive: each meter's readings gathered as they come and
// written every few seconds, one transaction a meter, as one import per meter and run (under
// the meter's serial string).
//
// The writing runs on a thread of its own with its own connection to the archive: waiting for
// another program that holds the archive (up to Archive::BusyMs a try) holds up neither the
// polls nor HTTP, which only hand their readings over. A failure to open or write the archive
// is told once, on stderr, and the readings wait for the next try (up to MaxWaiting a meter,
// past which the oldest are let go and that is told too); the live readings are served all the
// same. At the end what waits is written (tried for up to DrainTries waits of the archive), and
// what still cannot be is told with its number.
#include "archive/Sample.h"
#include "live/Readout.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
namespace archive {
class Archive;
}

class ArchiveWriter {
  public:
    static constexpr int FlushMs = 5000;
    static constexpr size_t MaxWaiting = 100'000;
    static constexpr int DrainTries = 3;

    // Starts the writing thread, which opens the archive at once (a failure is told, and
    // tried again at every write).
    explicit ArchiveWriter(const QString& path, int flushMs = FlushMs);
    ~ArchiveWriter(); // writes what waits and closes the archive
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // A reading of a meter: `serial` its serial string (empty: a meter without one, archived
    // under a key of its own made from `label`). Never waits for the archive.
    void add(const QString& label, const QString& serial, const Readout& readout, int64_t timeMs);
    // Writes every meter's waiting readings now and waits for the outcome. False: something
    // could not be written.
    bool flush();

    const QString& path() const { return m_path; }
    // Readings written since the start, and readings let go.
    int64_t written() const { return m_written; }
    int64_t dropped() const { return m_dropped; }

  private:
    struct Handed {
        QString label, serial;
        archive::Sample sample;
    };
    struct Meter {
        QString serial;
        std::optional<int64_t> importId;
        std::vector<archive::Sample> waiting;
    };
    // The writing thread's own.
    void run();
    bool openArchive();
    void gather(std::vector<Handed>& handed);
    bool write();
    bool writeMeter(const QString& label, Meter& m);
    void drain();
    void trouble(const QString& text);

    QString m_path;
    int m_flushMs;

    // Between the threads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Handed> m_handed;
    uint64_t m_flushAsked = 0, m_flushDone = 0;
    bool m_flushOk = true;
    bool m_stopping = false;
    std::atomic<int64_t> m_written{0}, m_dropped{0};
    std::unique_ptr<QThread> m_thread;

    // The writing thread's.
    std::unique_ptr<archive::Archive> m_archive;
    std::map<QString, Meter> m_meters; // by label
    QString m_trouble;                 // what was last told; empty: all is well
};
