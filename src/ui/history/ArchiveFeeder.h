#pragma once
// Puts what reaches the window into the archive: every download, every collection, chart or
// table opened, and the real-time recording as it records. The work runs on a thread of its
// own ("archive feed", at the lowest priority, as are the threads an import starts) with its own
// connection to the archive, so opening a file or recording waits for nothing and is not slowed;
// the outcome comes back to the status bar. The setting ArchiveEnabled (0) turns it off. An archive
// that cannot be opened leaves the window as it is; a damaged one is offered to be moved aside
// (never deleted).
#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "logger/DataSetStore.h"
#include "realtime/RealTimeCore.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class Settings;
class Shell;

class ArchiveFeeder : public QObject {
    Q_OBJECT
  public:
    // The settings name (under SOFTWARE/Q7320) that turns feeding off with 0.
    static constexpr const char* EnabledName = "ArchiveEnabled";
    // A recording goes into the archive at least this often, and after this many readings.
    static constexpr int RecordingFlushMs = 5000;
    static constexpr int RecordingBatch = 60;

    // `path` empty: the user's archive (or $Q7320_ARCHIVE).
    ArchiveFeeder(Settings& settings, Shell& shell, const QString& path = QString(),
                  QObject* parent = nullptr);
    // Puts the recording's last readings in and waits for the work in hand to end.
    ~ArchiveFeeder() override;

    const QString& path() const { return m_path; }
    bool enabled() const;
    void setEnabled(bool on);

    // A collection, chart or table file the window has opened; a table's order of day and
    // month when the user gave it.
    void feedFile(const QString& fileName,
                  std::optional<archive::DateOrder> dateOrder = std::nullopt);
    // The bytes of a download, named as the temp file that keeps them; the meter's serial
    // string names its readings (empty: a key of the name's own); the meter's clock minus the
    // computer's goes with the import when known.
    void feedDownload(const MemoryImage& image, const QString& name, const QString& serial,
                      std::optional<qint64> clockOffsetMs = std::nullopt);

    // The real-time recording. The serial string is asked for when its first readings go in.
    void recordingStarted(double startTime);
    void sampleRecorded(const RealTime::Sample& sample);
    void recordingStopped();
    // A recording restored from its journal: the readings the archive has already are found
    // there and not added again; the recording's import goes on with what comes after.
    void recordingRestored(double startTime, const std::vector<RealTime::Sample>& samples);
    // Hands the readings kept so far to the archive.
    void flushRecording();

    // Moves a damaged archive aside (the status bar's button); the next reading makes a new one.
    void moveAside();

    // Tests: waits until the work handed over is done and its outcome shown.
    void waitIdle();

    // The meter's serial string, read through the exchange (empty when it cannot be now).
    std::function<QString()> meterSerial;
    // Whether the meter shows temperatures in degrees Fahrenheit.
    std::function<bool()> fahrenheit;

    // What the status bar says; the last outcome (tests).
    QString lastText() const { return m_lastText; }
    const archive::ImportOutcome& lastOutcome() const { return m_lastOutcome; }

  signals:
    // The archive is damaged (or not an archive): offer to move it aside; false when done.
    void moveAsideOffered(bool offered);
    // An import has ended (on this thread).
    void imported(const archive::ImportOutcome& outcome);

  private:
    struct Reading {
        RealTime::Sample sample;
        bool fahrenheit = false;
    };
    // What a job gives back: what this thread then does with its outcome, and the kind of
    // fault the archive had on the way (a damaged file is let go).
    struct Finish {
        std::function<void()> then;
        archive::Fault fault = archive::Fault::None;
    };
    // Work for the feeding thread: it gets the archive, or null and the error saying why it
    // cannot be opened.
    using Job = std::function<Finish(archive::Archive*, const std::optional<core::Error>&)>;
    // The finish of an import: its outcome shown.
    Finish finished(const archive::ImportOutcome& outcome);
    void post(Job job);
    void run();
    // The feeding thread's archive, opened when first wanted (and again after a failure).
    core::Result<archive::Archive*> openArchive();
    void done(const archive::ImportOutcome& outcome);
    void show(const QString& text);
    void appendRecording(const QString& name, const QString& serial, std::vector<Reading> readings);
    core::Result<int64_t> recordingImport(archive::Archive& db, const QString& name,
                                          const QString& serial);

    Settings& m_settings;
    Shell& m_shell;
    QString m_path;

    // The feeding thread's queue.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    int m_pending = 0; // posted and not yet shown
    bool m_stopping = false;
    std::thread m_thread;

    // The feeding thread's own.
    std::unique_ptr<archive::Archive> m_archive;
    std::map<QString, int64_t> m_recordingImports; // recording name -> its import

    // The recording on this thread.
    QString m_recording; // its name; empty: none
    QString m_recordingSerial;
    std::vector<Reading> m_buffer;
    QTimer m_flushTimer;

    bool m_told = false;    // the status bar has said where readings go
    bool m_offered = false; // moving a damaged archive aside has been offered
    QString m_lastProblem;  // shown once until another comes
    QString m_lastText;
    archive::ImportOutcome m_lastOutcome;
};
