#pragma once
// The window's "Air Quality Report..." command: the report of the active graph window's chart
// (the real-time recording, the data logger's data set on show, or an opened chart or table),
// through the title-and-levels dialog and the save dialog.
#include "report/ReportSource.h"

#include <QObject>
#include <functional>

struct AppState;
class Clock;
class DialogService;
class Exchange;
class Settings;
class TfrmGraph;
struct LiveReading;

class ReportCommands : public QObject {
    Q_OBJECT
  public:
    struct Context {
        QWidget* window = nullptr; // parent of the dialogs
        AppState* state = nullptr;
        DialogService* dialogs = nullptr;
        Exchange* exchange = nullptr;          // reads the connected meter's serial
        Clock* clock = nullptr;                // when the report is made
        const LiveReading* reading = nullptr;  // the connected meter's temperature unit
        std::function<QWidget*()> activeChild; // the active child window
        const Settings* settings = nullptr;    // the ventilation's room, as last told
    };
    explicit ReportCommands(Context context, QObject* parent = nullptr);

    static constexpr const char* NoGraphText =
        "Click the graph window to report first: the Real-Time Graph, the DataLogger window or "
        "an opened chart.";
    static constexpr const char* NoReadingsText = "There are no readings in this chart to report.";
    static constexpr const char* NotWrittenText = "The report could not be written: ";

    // The menu item "Air &Quality Report...".
    void AirQualityReport1Click();

    // What the report of this graph window is made of.
    report::ReportSource sourceOf(TfrmGraph& graph) const;

  private:
    QString meterSerial() const;
    Context m_c;
};
