#include "ui/logger/DataLogger.h"

#include "core/SafeFile.h"
#include "files/CollectionFile.h"

#include "core/DateTimeText.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "logger/DataSetTexts.h"
#include "logger/ListTableModel.h"
#include "logger/MemoryDecoder.h"
#include "logger/MemoryReader.h"
#include "logger/TableToGraph.h"
#include "setup/MeterInfo.h"
#include "ui/graph/Ugraph.h"
#include "ui/logger/Ulist.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/DataFolder.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Shell.h"
#include "ui/shell/Uscope.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>
#include <array>
#include <optional>

namespace {

// The "Data Retriving Progress" window, opened once the transfer size is known.
class ScopeProgress final : public DownloadProgress {
  public:
    explicit ScopeProgress(QWidget& window) : m_window(window) {}
    ~ScopeProgress() override { close(); }

    void open(int transferSize) override {
        close();
        m_total = transferSize;
        m_shown.invalidate();
        m_scope = new TfrmScope(&m_window);
        m_scope->setWindowTitle(QStringLiteral("Data Retriving Progress"));
        m_scope->setWindowFlag(Qt::WindowStaysOnTopHint);
        for (QWidget* w :
             {static_cast<QWidget*>(m_scope->Progress1),
              static_cast<QWidget*>(m_scope->lblTotalBytes),
              static_cast<QWidget*>(m_scope->lblBytesReceived),
              static_cast<QWidget*>(m_scope->SText1), static_cast<QWidget*>(m_scope->SText2)})
            w->show();
        m_scope->SText1->setText(QStringLiteral("bytes received"));
        m_scope->SText2->setText(QStringLiteral("total bytes"));
        m_scope->Progress1->setRange(0, transferSize);
        m_scope->Progress1->setValue(0);
        m_scope->lblTotalBytes->setText(QString::number(transferSize));
        m_scope->lblBytesReceived->setText(QStringLiteral("0"));
        m_scope->setScopeResult(0);
        m_scope->showProgress();
        m_window.repaint();
    }

    void received(int bytes, bool repaint) override {
        if (!m_scope) return;
        // A block takes microseconds from a fast meter: the window is brought up to date at
        // most every few hundredths of a second, and at the last block.
        if (m_shown.isValid() && m_shown.elapsed() < RefreshMs && bytes != m_total) return;
        m_shown.start();
        m_scope->lblBytesReceived->setText(QString::number(bytes));
        m_scope->Progress1->setValue(bytes);
        if (repaint) m_scope->repaint();
    }

    void close() override {
        if (!m_scope) return;
        m_scope->close();
        delete m_scope.data();
    }

  private:
    static constexpr int RefreshMs = 40;
    QWidget& m_window;
    QPointer<TfrmScope> m_scope;
    QElapsedTimer m_shown;
    int m_total = 0;
};
} // namespace

DataLogger::DataLogger(const AppContext& context, Shell& shell, QObject* parent)
    : QObject(parent), m_ctx(context), m_shell(shell) {}

bool DataLogger::downloading() const {
    return m_ctx.state.downloading;
}
DataLogger::~DataLogger() = default;

// The temp file is the collection file's: one rule for where it lives.
QString DataLogger::tempFolder(const QString& dataFolder) {
    return CollectionFile::tempFolder(dataFolder);
}

QString DataLogger::tempFilePath(const QString& dataFolder) {
    return CollectionFile::tempFilePath(dataFolder);
}

void DataLogger::showMessage(const QString& text) {
    m_ctx.dialogs.message(m_shell.shellWidget(), text);
}

void DataLogger::LoadData1Click() {
    AppState& state = m_ctx.state;
    if (state.downloading) return;
    state.downloading = true;
    if (!state.connected) {
        showMessage(QString::fromLatin1(NoConnectionText));
        state.downloading = false;
        return;
    }
    if (meterRecording && meterRecording()) {
        showMessage(QString::fromLatin1(RecordingText));
        state.downloading = false;
        return;
    }
    startDownload();
}

void DataLogger::startDownload() {
    Exchange& ex = m_ctx.exchange;
    // Another exchange (a panel key, a setup command) is waiting in one of its pauses further
    // up the call chain: starting now would put the transfer in the middle of it. Try again
    // shortly; the guard stays set meanwhile, so further clicks do nothing.
    if (ex.exclusive()) {
        QTimer::singleShot(RetryStartMs, this, [this] { startDownload(); });
        return;
    }
    // Inside a poll tick's pause the download waits for the tick to end.
    ex.runExclusive([this] {
        runDownload();
        m_ctx.state.downloading = false;
    });
}

void DataLogger::runDownload() {
    // While the transfer runs, every other exchange request (panel keys, setup commands) waits
    // as it would for a poll tick and runs once the download is over: a command slipped in
    // between two blocks would disturb the meter's transfer.
    const Exchange::TickScope holdOtherExchanges(m_ctx.exchange);
    ensureDataLoggerGraph();
    const int code = DownloadMemory();
    if (code == 0) {
        m_ctx.state.DataLoggerUnsaved = true;
    } else if (code == DecodeNoData) {
        showMessage(QString::fromLatin1(NoDataText));
    } else if (code != TempFolderFailed) {
        showMessage(QString::fromLatin1(ErrorText) + QString::number(code));
        abandonTransfer(m_ctx.exchange);
    }
    resetConnection();
}

void DataLogger::resetConnection() {
    // The next poll tick finds the meter disconnected and identifies it again.
    AppState& state = m_ctx.state;
    state.connected = false;
    state.linkOpen = false;
    emit connectionReset();
}

int DataLogger::DownloadMemory() {
    m_image.clear();
    int code = ReadMemory();
    if (code == 0) {
        // The window may have been closed while the transfer let events run.
        ensureDataLoggerGraph();
        code = DecodeMemory(m_image);
    }
    if (code != 0) {
        m_image.clear();
        return code;
    }
    m_image.resize(std::min<size_t>(m_image.size(), size_t(std::max(m_bytesReceived, 0))));
    // The data sets shown are now this image's, whatever becomes of the temp file.
    m_ctx.state.dataSetsImage = m_image;
    const QString folder = tempFolder(m_ctx.state.dataFolder);
    if (!SafeFile::makePrivateFolder(folder)) {
        showMessage(QDir::toNativeSeparators(folder));
        m_image.clear();
        return TempFolderFailed;
    }
    writeTempFile(m_image);
    if (TfrmGraph* graph = m_ctx.state.DataLoggerGraph) graph->ShowDataSet(0);
    // The transfer still holds the exchange: the serial string is read before anyone else asks.
    std::array<char, 32> serial{};
    Transport& transport = m_ctx.exchange.transport();
    if (transport.open(MeterVendorId, MeterProductId) == 0) transport.readSerialString(serial);
    // Its clock against the computer's, as the setup dialog's information read showed both.
    const std::optional<qint64> clockOffset =
        meterClockOffset ? meterClockOffset(serialText(serial)) : std::nullopt;
    emit downloaded(m_image, tempFilePath(m_ctx.state.dataFolder), serialText(serial), clockOffset);
    m_image.clear();
    return 0;
}

bool DataLogger::writeTempFile(std::span<const uint8_t> image) {
    const core::Result<void> kept =
        CollectionFile::writeTemp(m_ctx.state.dataFolder, MemoryImage(image.begin(), image.end()));
    // The data sets are shown and can be saved all the same: the user learns that the temp
    // file does not hold them.
    if (!kept)
        showMessage(tempFileNotWrittenText(tempFilePath(m_ctx.state.dataFolder), kept.message()));
    return kept.ok();
}

QString DataLogger::tempFileNotWrittenText(const QString& tempFile, const QString& reason) {
    return QStringLiteral("The download could not be kept in %1: %2. The data sets are shown; "
                          "\"Save all data sets to a collection file\" keeps them.")
        .arg(QDir::toNativeSeparators(tempFile), reason);
}

int DataLogger::ReadMemory() {
    MemoryReader reader(m_ctx.exchange, m_image);
    ScopeProgress progress(*m_shell.shellWidget());
    const int code = reader.ReadMemory(&progress);
    m_bytesReceived = reader.bytesReceived();
    return code;
}

int DataLogger::DecodeMemory() {
    return DecodeMemory(m_ctx.state.memoryImage);
}

int DataLogger::DecodeMemory(std::span<const uint8_t> image) {
    const int code = ::DecodeMemory(image, m_ctx.state.dataSets, m_ctx.clock.now());
    if (code == DecodeOk) fillDataSetsList();
    return code;
}

TfrmGraph* DataLogger::ensureDataLoggerGraph() {
    AppState& state = m_ctx.state;
    if (TfrmGraph* graph = state.DataLoggerGraph) {
        // In front of the other windows, where the user sees what comes into it.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget())) {
            frame->showNormal();
            m_shell.mdiArea()->setActiveSubWindow(frame);
        }
        return graph;
    }
    auto* graph = new TfrmGraph(m_ctx, m_shell);
    graph->setWindowTitle(TfrmGraph::DataLoggerCaption);
    graph->pnlDataSets->show();
    QMdiSubWindow* frame = m_shell.addChild(graph);
    frame->showNormal();
    const QSize client = m_shell.mdiArea()->size();
    frame->setGeometry(0, 0, client.width(), std::max(client.height() - 60, 200));
    const double now = DateTimeText::toDays(m_ctx.clock.now());
    graph->ConfigureGraph(500, now, now + 500 / DateTimeText::SecondsPerDay);
    graph->PESGraph1->setGraphAnnotationHotSpots(true);
    state.DataLoggerGraph = graph;
    return graph;
}

void DataLogger::fillDataSetsList() {
    TfrmGraph* graph = m_ctx.state.DataLoggerGraph;
    if (!graph) return;
    const DataSetStore& store = m_ctx.state.dataSets;
    QTableWidget* grid = graph->Grid2;
    grid->setUpdatesEnabled(false);
    grid->setRowCount(store.count() + 1);
    for (int k = 0; k < store.count(); ++k) {
        const auto texts = dataSetRowTexts(store, k);
        for (int c = 0; c < DataSetTextColumns; ++c) {
            if (QTableWidgetItem* item = grid->item(k + 1, c)) {
                item->setText(texts[c]);
            } else {
                grid->setItem(k + 1, c, new QTableWidgetItem(texts[c]));
            }
        }
    }
    // The given widths suit short dates; a longer date format or header widens its column
    // rather than cutting the text.
    const QFontMetrics metrics(grid->font());
    for (int c = 0; c < DataSetTextColumns; ++c) {
        int need = 0;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (const QTableWidgetItem* item = grid->item(r, c))
                need = std::max(need, metrics.horizontalAdvance(item->text()) + 12);
        grid->setColumnWidth(c, std::max(grid->columnWidth(c), need));
    }
    grid->clearSelection();
    grid->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    grid->setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 4), true);
    grid->setUpdatesEnabled(true);
}

void DataLogger::btnOutputToGraphClick() {
    QPointer<TfrmList> list = qobject_cast<TfrmList*>(m_shell.activeChild());
    if (!list) return;
    const ListTableModel& table = list->model();
    if (table.cell(1, 1).isEmpty()) {
        showMessage(QString::fromLatin1(NoTableDataText));
        return;
    }
    const int tableRows = table.gridRowCount() - 1;
    // A chart holds so many points and no more: the rows after them are left out, and said so.
    const int rows = std::min(tableRows, chartPointLimit);
    if (rows < tableRows)
        showMessage(QStringLiteral("The table has %1 rows, more than the %2 points a chart "
                                   "holds: the chart shows rows 1 to %2 and leaves out the "
                                   "last %3.")
                        .arg(tableRows)
                        .arg(rows)
                        .arg(tableRows - rows));
    QPointer<TfrmGraph> graph = new TfrmGraph(m_ctx, m_shell);
    graph->setWindowTitle(list->windowTitle());
    m_shell.addChild(graph);

    // Columns 1..5 of a row: date, time of day, ppm, %RH, temperature.
    TableToGraph::CellReader cells;
    auto rowPoint = [&](int row) {
        const std::array<std::string_view, 5> rowCells{
            table.cellUtf8(row, 1), table.cellUtf8(row, 2), table.cellUtf8(row, 3),
            table.cellUtf8(row, 4), table.cellUtf8(row, 5)};
        return cells.point(rowCells, false);
    };
    const std::optional<double> first = rowPoint(1).time, last = rowPoint(rows).time;
    if (!first || !last) {
        const int row = first ? rows : 1;
        showMessage(TableToGraph::notValidDateTimeText(table.cell(row, 1) + QLatin1Char(' ') +
                                                       table.cell(row, 2)));
        return;
    }
    chart::Chart& chart = *graph->PESGraph1;
    graph->ConfigureGraph(rows, *first, *last);

    QPointer<TfrmScope> scope = new TfrmScope(m_shell.shellWidget());
    scope->setWindowTitle(QStringLiteral("Graphing Progress"));
    scope->SText1->setText(QStringLiteral("graphing....."));
    scope->SText1->show();
    scope->Progress1->setRange(0, rows);
    scope->Progress1->show();
    scope->setScopeResult(-1);
    scope->showProgress();

    // Pending events run every few rows: often enough to keep the windows responsive, rarely
    // enough that a big table is not slowed down by the dispatch.
    constexpr int RowsPerDispatch = 64;
    for (int i = 1; i <= rows; ++i) {
        if (i % RowsPerDispatch == 0 || i == rows) {
            scope->Progress1->setValue(i);
            QCoreApplication::processEvents();
            // The user may close the table, the chart or the progress window meanwhile.
            if (!scope || !list || !graph || scope->scopeResult() == TfrmScope::ResultCancel) break;
        }
        const TableToGraph::RowPoint p = rowPoint(i);
        if (!p.time) continue;
        for (int s = 0; s < 3; ++s) {
            chart.model().setXData(s, i - 1, *p.time);
            chart.model().setYData(s, i - 1, p.values[s]);
        }
    }
    if (scope) {
        scope->close();
        delete scope.data();
    }
    if (!graph) return;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget())) frame->showNormal();
    graph->UpdateStatistics();
    graph->PESGraph1->reinitAndReset();
    graph->PESGraph1->redraw();
}
