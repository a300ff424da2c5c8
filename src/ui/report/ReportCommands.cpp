/*
 * Turns the active graph window into an air quality report. AirQualityReport1Click checks that a
 * graph window is active and that its chart has readings, then runs the report dialog and the save
 * dialog, and only then builds the request and writes the file; a refusal or a cancel at any step
 * ends it without writing. sourceOf picks what the report is made of by the window's caption: the
 * data logger's data set still on show, the real-time recording with the connected meter's serial
 * and unit, or an opened chart with the meters and unit it carries.
 */
#include "ui/report/ReportCommands.h"

#include "core/DateTimeText.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "live/LiveReading.h"
#include "setup/MeterInfo.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/VentilationView.h"
#include "ui/report/ReportDialog.h"
#include "ui/report/ReportWriter.h"
#include "ui/shell/AppState.h"
#include "ui/shell/DialogService.h"

#include <QLineEdit>
#include <QSpinBox>
#include <array>
#include <cmath>

ReportCommands::ReportCommands(Context context, QObject* parent)
    : QObject(parent), m_c(std::move(context)) {}

// Returns an empty string when the meter is not connected, another exchange holds it, or acquire
// fails. Once acquired, the transport is closed and the exchange released whether or not open
// succeeded; after a failed open the zeroed buffer goes to serialText as it is.
QString ReportCommands::meterSerial() const {
    // Outside every other exchange only; a report does not wait for the meter.
    if (!m_c.state->connected || m_c.exchange->exclusive() || !m_c.exchange->acquire()) return {};
    std::array<char, 32> buffer{};
    Transport& t = m_c.exchange->transport();
    if (t.open(MeterVendorId, MeterProductId) == 0) t.readSerialString(buffer);
    t.close();
    m_c.exchange->release();
    return serialText(buffer);
}

report::ReportSource ReportCommands::sourceOf(TfrmGraph& graph) const {
    const chart::ChartModel& chart = graph.PESGraph1->model();
    const ChartPoints points =
        ChartPoints::fromCells(chart.xCells(), chart.yCells(), chart.points());
    const QString caption = graph.windowTitle();
    const AppState& state = *m_c.state;
    if (caption == TfrmGraph::DataLoggerCaption) {
        // The data set on show, with what the store knows of it (interval, unit, offsets,
        // the meter's firmware), as long as the chart still holds it.
        const int k = graph.shownDataSet();
        const DataSetStore& store = state.dataSets;
        // The data set is used only while the chart still matches it: a valid index, the same
        // number of points, and the same first time (not checked for an empty chart); otherwise
        // the window is reported as a plain chart.
        if (k >= 0 && k < store.count() && store.sampleCount[size_t(k)] == chart.points() &&
            (chart.points() == 0 || store.startTime[size_t(k)] == chart.xData(0, 0)))
            return report::sourceOfDataSets(
                store, std::vector<int>{k},
                QStringLiteral("%1 window, data set %2").arg(caption).arg(k + 1));
        return report::sourceOfChart(points, QStringLiteral("%1 window").arg(caption));
    }
    if (caption == TfrmGraph::RealTimeCaption) {
        report::ReportSource source = report::sourceOfChart(
            points, QStringLiteral("%1 window (recording of the meter)").arg(caption),
            state.SampleRate);
        // The serial and unit are filled in only while connected; without a reading the unit is
        // Celsius.
        if (state.connected) {
            source.meterSerial = meterSerial();
            source.unit = m_c.reading && m_c.reading->fahrenheit
                              ? report::TemperatureUnit::Fahrenheit
                              : report::TemperatureUnit::Celsius;
        }
        return source;
    }
    // Readings opened from the archive: the meters and the unit are known there.
    report::ReportSource source = report::sourceOfChart(points, caption);
    source.meterSerial = graph.meterSerials;
    // The unit is set only when the opened chart says one; otherwise it stays as sourceOfChart
    // left it.
    if (graph.fahrenheit)
        source.unit = *graph.fahrenheit ? report::TemperatureUnit::Fahrenheit
                                        : report::TemperatureUnit::Celsius;
    return source;
}

void ReportCommands::AirQualityReport1Click() {
    auto* graph = qobject_cast<TfrmGraph*>(m_c.activeChild ? m_c.activeChild() : nullptr);
    if (!graph) {
        m_c.dialogs->message(m_c.window, QString::fromLatin1(NoGraphText), QString(),
                             QMessageBox::Information);
        return;
    }
    const report::ReportSource source = sourceOf(*graph);
    // Checked before the dialog, so an empty chart asks the user nothing.
    if (source.series.size() == 0) {
        m_c.dialogs->message(m_c.window, QString::fromLatin1(NoReadingsText), QString(),
                             QMessageBox::Information);
        return;
    }
    TfrmReport dialog(m_c.window);
    // Called before exec, so the dialog opens with the room's name, outdoor level, hours and
    // closed dates.
    if (graph->room) dialog.setRoom(graph->room->name, *graph->room);
    if (m_c.dialogs->exec(dialog) != QDialog::Accepted) return;

    FileDialogRequest request;
    request.caption = QStringLiteral("Save Air Quality Report");
    request.folder = m_c.state->dataFolder;
    request.filters = {QStringLiteral("PDF Files (*.pdf)")};
    request.defaultSuffix = QStringLiteral("pdf");
    request.confirmOverwrite = true;
    const QString fileName = m_c.dialogs->saveFile(m_c.window, request).fileName;
    if (fileName.isEmpty()) return;

    report::ReportRequest what;
    what.title = dialog.title();
    what.scheme = dialog.scheme();
    what.rule = dialog.rule();
    // The rule options are read only when a rule was chosen; they hold what the dialog accepted.
    if (what.rule) what.ruleOptions = dialog.ruleOptions();
    what.made = DateTimeText::toDays(m_c.clock->now());
    // A room's own ventilation inputs come first; without a room, those last saved in the
    // settings, and without settings the request keeps its defaults.
    if (graph->room)
        what.ventilation = VentilationInputs::ofRoom(*graph->room).options();
    else if (m_c.settings)
        what.ventilation = VentilationInputs::load(*m_c.settings).options();
    if (const core::Result<void> written = report::writeReport(fileName, source, what); !written)
        m_c.dialogs->message(m_c.window, QString::fromLatin1(NotWrittenText) + written.message(),
                             QString(), QMessageBox::Warning);
}
