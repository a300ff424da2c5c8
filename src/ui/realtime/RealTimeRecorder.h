#pragma once
// Real-time recording into the "Real-Time Graph" window: the run and stop commands, the
// setup dialog, the per-sample append with the running extremes, the interval change from the
// graph window, its "Clear" button, and the recovery journal that lets a recording survive a
// crash of the program.
#include "realtime/RealTimeCore.h"
#include "realtime/RealTimeJournal.h"
#include "ui/realtime/RealTimeView.h"

#include <QMessageBox>
#include <QObject>
#include <functional>
#include <memory>

class Shell;
struct AppContext;

class RealTimeRecorder : public QObject {
    Q_OBJECT
  public:
    RealTimeRecorder(const AppContext& context, Shell& shell, QObject* parent = nullptr);
    ~RealTimeRecorder() override;

    void CreateRealTimeGraph();
    void btnRunClick();
    void btnStopClick();
    void RealTimeGraph1Click();
    // One sample from the polling loop: tick time (days since 1899-12-30), CO2 ppm, %RH,
    // temperature. The over-range bits come from the live reading (overRangeFlags).
    void AppendRealTimeSample(double time, int32_t ppm, float rh, float temperature);

    // Called by the real-time graph window.
    void ComboBox1Change();     // its sampling-rate lists changed
    void tbntClrClick();        // its "Clear" button
    void realTimeGraphClosed(); // it has closed (after its save prompt)
    // The real-time chart was written to a chart file.
    void realTimeChartSaved();
    // The meter was found or lost: what Run, Stop and the window's "Clear" may do now.
    void connectionChanged(bool connected);
    // Offers, once a session, to restore a recording the last session did not keep. The shell
    // asks it once the main window is drawn.
    void offerJournalRestore();

    // The open real-time window, or null.
    RealTimeView* view() { return openView(); }

    // Running maximum and minimum since the last run (RealTimeMax, RealTimeMin).
    const RealTime::Extremes& extremes() const { return m_extremes; }

    QString journalPath() const;

    // Seams. makeView creates and configures the graph window (null when none can be made);
    // saveChart runs the save dialog for the real-time chart and says whether it wrote a file;
    // overRangeFlags reads
    // OverRangeFlags of the live reading.
    std::function<std::unique_ptr<RealTimeView>()> makeView;
    std::function<bool(RealTimeView&)> saveChart;
    std::function<uint8_t()> overRangeFlags;
    // Forcing each journal record to the disk (off only for benchmarks of the chart).
    bool syncJournal = true;

  signals:
    // A recording started (true) or was stopped (false) by a command of this side.
    void recordingChanged(bool recording);
    // A recording was armed at startTime (days since 1899-12-30); each sample once it is in the
    // journal; a recording restored from its journal, with its samples.
    void recordingStarted(double startTime);
    void sampleRecorded(const RealTime::Sample& sample);
    void recordingRestored(double startTime, const std::vector<RealTime::Sample>& samples);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool savedIfAsked(QMessageBox::StandardButton answer);
    RealTimeView* openView();
    std::unique_ptr<RealTimeView> makeGraphWindow();
    void graphDestroyed(QObject* graph);
    int listsRate() const;
    QMessageBox::StandardButton askRestore(const RealTime::JournalContents& journal,
                                           const QString& damage);
    void restore(const RealTime::JournalContents& journal, bool writeNewJournal);
    void showExtremeTexts(const RealTime::ExtremeTexts& texts);
    void showAverages();
    void showJournalState();
    double now() const;

    const AppContext& m_ctx;
    Shell& m_shell;
    std::unique_ptr<RealTimeView> m_view;
    RealTime::Extremes m_extremes;
    RealTime::JournalWriter m_journal;
    bool m_restoreOffered = false;
    bool m_journalWarned = false; // the journal's trouble has been told in this recording
};
