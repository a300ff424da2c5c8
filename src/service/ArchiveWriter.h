#pragma once
// The service's readings into the archive: each meter's readings gathered as they come and
// written every few seconds, one transaction a meter, as one import per meter and run (under
// the meter's serial string). A failure to open or write the archive is told once, on stderr,
// and the readings wait for the next try (up to MaxWaiting a meter, past which the oldest are
// let go and that is told too); the live readings are served all the same.
#include "archive/Sample.h"
#include "live/Readout.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace archive {
class Archive;
}

class ArchiveWriter : public QObject {
    Q_OBJECT
  public:
    static constexpr int FlushMs = 5000;
    static constexpr size_t MaxWaiting = 100'000;

    ArchiveWriter(const QString& path, int flushMs = FlushMs, QObject* parent = nullptr);
    ~ArchiveWriter() override; // writes what waits

    // Opens the archive now (else at the first flush). False: told on stderr.
    bool open();
    // A reading of a meter: `serial` its serial string (empty: a meter without one, archived
    // under a key of its own made from `label`).
    void add(const QString& label, const QString& serial, const Readout& readout, int64_t timeMs);
    // Writes every meter's waiting readings now. False: something could not be written.
    bool flush();

    const QString& path() const { return m_path; }
    // Readings written since the start, and readings let go.
    int64_t written() const { return m_written; }
    int64_t dropped() const { return m_dropped; }

    // A reading as the archive keeps it.
    static archive::Sample sample(const Readout& readout, int64_t timeMs);

  private:
    struct Meter {
        QString serial;
        std::optional<int64_t> importId;
        std::vector<archive::Sample> waiting;
    };
    void trouble(const QString& text);

    QString m_path;
    std::unique_ptr<archive::Archive> m_archive;
    std::map<QString, Meter> m_meters; // by label
    QTimer m_timer;
    QString m_trouble; // what was last told; empty: all is well
    int64_t m_written = 0, m_dropped = 0;
};
