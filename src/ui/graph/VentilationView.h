#pragma once
// Ventilation on a graph window: the "Ventilation..." command of the active chart (the
// real-time recording, the data set on show in the DataLogger window, an opened chart or
// table), its small dialog for the outdoor level, the room's volume and its occupants
// (remembered in the settings store), and what it shows: the fitted decays drawn over their
// stretches of the CO2 chart (rejected ones dashed) and a table of them with the summary
// below the chart.
#include "analysis/Ventilation.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;
class QToolButton;
class Settings;
class Shell;
class TfrmGraph;
struct AppContext;

namespace chart {
class Chart;
}

// What the user tells about the room.
struct VentilationInputs {
    std::optional<double> outdoorPpm = core::DefaultOutdoorPpm; // null: estimate it
    bool outdoorGiven = false;                                  // told, rather than the default
    std::optional<double> volumeM3;
    std::optional<int> occupants;

    // As remembered in the settings store; the defaults when nothing is.
    static VentilationInputs load(const Settings& settings);
    // A room's own: its outdoor level (none: estimated), volume and occupants.
    static VentilationInputs ofRoom(const core::RoomFields& room);
    void save(Settings& settings) const;
    analysis::VentilationOptions options() const;
};

class TfrmVentilation : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmVentilation(const VentilationInputs& inputs, QWidget* parent = nullptr);
    VentilationInputs inputs() const;

    QSpinBox* edtOutdoor = nullptr;
    QCheckBox* chkEstimate = nullptr;    // the outdoor level from the recording
    QDoubleSpinBox* edtVolume = nullptr; // 0: not given
    QSpinBox* edtOccupants = nullptr;    // 0: not given
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    bool m_outdoorGiven = false;
    int m_shownOutdoor = 0;
};

// The table and summary below a chart, and the curves over it. Made once per graph window (a
// child of the chart's panel) and filled by each run of the command. Once the chart shows
// other readings (another data set), the curves and the panel go.
class VentilationView : public QWidget {
    Q_OBJECT
  public:
    explicit VentilationView(chart::Chart& chart, QWidget* parent = nullptr);
    ~VentilationView() override;

    // The view below this chart (in the widget that holds it), made when there is none yet.
    static VentilationView* of(chart::Chart& chart);
    // Analyses the chart's CO2 and shows the result.
    const analysis::VentilationResult& analyse(const analysis::VentilationOptions& options);
    void showResult(const analysis::VentilationResult& result);
    const analysis::VentilationResult& result() const { return m_result; }
    // Whether the chart still shows the readings the result is of.
    bool current() const;

    QTableWidget* table = nullptr;
    QLabel* lblSummary = nullptr;
    QToolButton* btnClose = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Curves;
    // At most a third of the window's chart panel (or the header and a row): the chart keeps
    // the rest, and the table and summary scroll.
    void fitHeight();
    QScrollArea* m_body = nullptr;
    chart::Chart& m_chart;
    analysis::VentilationResult m_result;
    QPointer<QObject> m_curves; // owned by the chart's plot
    double m_firstX = 0;
    int m_points = 0;
};

// The command: the active graph window, the dialog, the analysis, the view.
class VentilationCommands : public QObject {
    Q_OBJECT
  public:
    VentilationCommands(const AppContext& context, Shell& shell, QObject* parent = nullptr);

    static constexpr const char* NoGraphText =
        "Click the graph window to analyse first: the Real-Time Graph, the DataLogger window or "
        "an opened chart.";
    static constexpr const char* NoReadingsText =
        "There are no CO2 readings in this chart to analyse.";

    // The menu item "&Ventilation...".
    void Ventilation1Click();

  private:
    const AppContext& m_ctx;
    Shell& m_shell;
};
