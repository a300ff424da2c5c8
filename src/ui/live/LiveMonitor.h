#pragma once
// The live side in the window: the poll tick (the connection rules of LiveSession) and what
// the window shows of it, the front panel window and its blinking.
#include "live/LiveReading.h"
#include "live/LiveSession.h"

#include <QObject>
#include <functional>
#include <span>

class Exchange;
class Shell;
class TfrmPanel;
struct AppContext;

class LiveMonitor : public QObject {
    Q_OBJECT
  public:
    LiveMonitor(const AppContext& context, Shell& shell, QObject* parent = nullptr);
    ~LiveMonitor() override;

    void MainTimerTimer();
    void MaxMinTimerTimer();
    void GoOnline();
    void GoOffline();
    void createPanel(); // the front panel at 0,0; returns via state().frontPanel
    void ControlPanel1Click();
    void PaintPanel();

    // The last decoded live reading (the recording reads OverRangeFlags from it).
    const LiveReading& reading() const { return m_session.reading(); }
    LiveReading& reading() { return m_session.reading(); }
    // Stops the blinking indicators where they stand (connection lost, memory downloaded).
    void stopBlinking();

    bool blinking() const { return m_blinking; }

    bool blinkPhase() const { return m_blinkPhase; }

  signals:
    // A sample is due for the real-time recording: tick time (days since 1899-12-30), CO2 ppm,
    // %RH, temperature.
    void sampleDue(double time, int32_t ppm, float rh, float temperature);
    // The meter was found (true) or lost (false); the state already says so.
    void connectionChanged(bool connected);

  private:
    TfrmPanel* panel() const;

    const AppContext& m_ctx;
    Shell& m_shell;
    LiveSession m_session; // the connection rules, over the program state's polling values
    bool m_blinkPhase = false;
    bool m_blinking = false;
};
