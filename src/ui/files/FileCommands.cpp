/*
 * Turns the File menu's Open and Save into dialogs, file reads and file writes. Save1Click and
 * Open1Click route through a choice dialog to one of three paths: chart files through GraphFile,
 * text and CSV files through a range dialog and a progress window, and collection files that are
 * decoded into the shared AppState. Results reach the rest of the program through signals, mostly
 * fileOpened. Members carry state between calls: m_saveFilter is valid only while a save dialog
 * runs, m_savesDone counts files written, m_openDefaultExt set by OpenCollection steers later
 * single-file opens, and m_templatesLeft remembers damaged templates. Progress loops let events
 * run, so the code copies chart data or watches windows with QPointer.
 */
#include "ui/files/FileCommands.h"

#include "archive/TableChart.h"
#include "core/SafeFile.h"
#include "core/TileLayout.h"
#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "files/TableReader.h"
#include "files/TextFiles.h"
#include "link/Clock.h"
#include "logger/ListTableModel.h"
#include "logger/MemoryDecoder.h"
#include "ui/files/Uopensave.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"
#include "ui/logger/Ulist.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Shell.h"
#include "ui/shell/Uscope.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

// Keeps references, not copies, so the context and the shell must outlive this object.
FileCommands::FileCommands(const AppContext& context, Shell& shell, QObject* parent)
    : QObject(parent), m_ctx(context), m_shell(shell) {}

FileCommands::~FileCommands() = default;

QWidget* FileCommands::window() const {
    return m_shell.shellWidget();
}

bool FileCommands::commaDecimal() {
    return TextLines::commaDecimal(QLocale::system());
}

// An empty data folder falls back to the folder the executable lives in.
QString FileCommands::initialFolder() const {
    const QString folder = m_ctx.state.dataFolder;
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

void FileCommands::showError(const QString& text) {
    m_ctx.dialogs.message(window(), text, QString(), QMessageBox::Critical);
}

// m_saveFilter is the filter that runSaveDialog stored, so this answers correctly only while that
// dialog is open.
QString FileCommands::SaveDialog1TypeChange(const QString& currentName, int filterIndex) const {
    return TextLines::typeChangedName(m_saveFilter, filterIndex, currentName);
}

// The filter is stored before the dialog opens so the type-change handler can read it. The handler
// is installed only when the dialog service is a WidgetDialogService; with any other service,
// names are not changed. Callers treat an empty returned name as nothing chosen.
QString FileCommands::runSaveDialog(const QString& filter, const QString& defaultExtension) {
    m_saveFilter = filter;
    if (auto* widgets = dynamic_cast<WidgetDialogService*>(&m_ctx.dialogs))
        widgets->onSaveTypeChange = [this](const QString& name, int index) {
            // The service passes a zero-based index and SaveDialog1TypeChange counts from 1: the
            // second filter arrives as 1 and is passed on as 2.
            return SaveDialog1TypeChange(name, index + 1);
        };
    FileDialogRequest request;
    request.folder = initialFolder();
    request.filters = TextLines::dialogFilters(filter);
    request.defaultSuffix = defaultExtension;
    // The dialog itself asks before replacing a file, so none of the writers below ask again.
    request.confirmOverwrite = true;
    const FileDialogResult result = m_ctx.dialogs.saveFile(window(), request);
    // The handler belongs to this dialog only; other save dialogs of the program keep their names.
    if (auto* widgets = dynamic_cast<WidgetDialogService*>(&m_ctx.dialogs))
        widgets->onSaveTypeChange = nullptr;
    return result.fileName;
}

// --- Open and Save -------------------------------------------------------------------------------

void FileCommands::Save1Click() {
    // A list window saves its rows as text. A graph window saves its chart, except the data logger
    // window, which first asks whether to save the collection or the chart.
    QWidget* child = m_shell.activeChild();
    if (auto* list = qobject_cast<TfrmList*>(child)) {
        WriteListText(list->model());
        return;
    }
    auto* graph = qobject_cast<TfrmGraph*>(child);
    if (!graph) return; // the front panel, or no child window
    // The data logger window is recognised only by its caption; a graph with any other title goes
    // straight to SaveChart.
    if (graph->windowTitle() == TfrmGraph::DataLoggerCaption) {
        TfrmOpenSave choice(window());
        choice.setWindowTitle(QStringLiteral("Save File"));
        // ResultOk saves the collection and ResultNo saves the chart; any other result, such as
        // closing the dialog, saves nothing.
        const int result = m_ctx.dialogs.exec(choice);
        if (result == TfrmOpenSave::ResultOk)
            SaveCollection();
        else if (result == TfrmOpenSave::ResultNo)
            SaveChart(*graph->PESGraph1);
        return;
    }
    SaveChart(*graph->PESGraph1);
}

// The button texts are set on each call; the single-file text depends on the system's decimal
// separator.
void FileCommands::Open1Click() {
    TfrmOpenSave choice(window());
    choice.setWindowTitle(QStringLiteral("Open File"));
    choice.btnOpenSets->setText(QStringLiteral("Open a data set collection file(*.732)"));
    choice.btnOpenSingleSet->setText(TextLines::openSingleButtonText(commaDecimal()));
    const int result = m_ctx.dialogs.exec(choice);
    if (result == TfrmOpenSave::ResultOk)
        OpenCollection();
    else if (result == TfrmOpenSave::ResultNo)
        OpenSingleFile();
}

// --- Chart files ---------------------------------------------------------------------------------

void FileCommands::SaveChart(chart::Chart& chart) {
    const QString filter = TextLines::chartFilter(commaDecimal());
    const QString name = runSaveDialog(filter, QStringLiteral("GHF"));
    if (name.isEmpty()) return;
    // The format follows the typed extension, not the filter picked in the dialog; the comparisons
    // below expect it lower-cased and with its dot.
    const QString ext = TextLines::lowerExtension(name);
    if (ext == QLatin1String(".ghf")) {
        // The whole real-time chart is now safe in its file; its recovery journal can go.
        const TfrmGraph* realTime = m_ctx.state.RealTimeGraph;
        // The write comes first, so a failed write never emits the signal; realTimeChartSaved goes
        // out only when the chart saved is the real-time window's own chart, compared by address.
        if (WriteGraphFile(chart, name) && realTime && &chart == realTime->PESGraph1)
            emit realTimeChartSaved();
    } else if (ext == QLatin1String(".txt"))
        WriteChartText(chart, name, TextLines::Tab);
    else if (ext == QLatin1String(".csv"))
        WriteChartText(chart, name, TextLines::Comma);
    else // the name decides, and it names no file type: say so rather than save nothing
        m_ctx.dialogs.message(
            window(), QStringLiteral("%1 was not saved: a file name must end in %2.")
                          .arg(QDir::toNativeSeparators(name),
                               TextLines::filterExtensions(filter).join(QStringLiteral(", "))));
}

// Writes the model's stored state. Only a successful write raises m_savesDone, which savesDone()
// reports, so a cancelled dialog or a failed write leaves the count as it was.
bool FileCommands::WriteGraphFile(chart::Chart& chart, const QString& fileName) {
    const core::Result<void> written = GraphFile::write(fileName, chart.model().storeState());
    if (written) {
        ++m_savesDone;
        return true;
    }
    showError(written.message());
    return false;
}

// Returns the error instead of showing it, so ReadGraphFile shows it at once while
// readTemplateFile decides whether to ask. Only the Unreadable code gets wrapped with the file
// name.
core::Result<void> FileCommands::loadGraphFile(chart::Chart& chart, const QString& fileName) {
    const core::Result<QByteArray> file = GraphFile::read(fileName);
    // A file that cannot be opened is named by its error already.
    if (!file)
        return core::Error(file.code() == GraphFile::Unreadable
                               ? GraphFile::cannotRead(fileName, file.message())
                               : file.message());
    // The span borrows the buffer of the local file, which lives until this function returns.
    const auto* bytes = reinterpret_cast<const uint8_t*>(file->constData());
    if (const core::Result<void> loaded =
            chart.loadState(std::span<const uint8_t>(bytes, static_cast<size_t>(file->size())));
        !loaded)
        return core::Error(GraphFile::cannotRead(fileName, loaded.message()));
    return {};
}

bool FileCommands::ReadGraphFile(chart::Chart& chart, const QString& fileName) {
    const core::Result<void> loaded = loadGraphFile(chart, fileName);
    if (loaded) return true;
    showError(loaded.message());
    return false;
}

// Returns true only when the template loads. On failure the user is asked at most once for each
// version of the file, and false is returned whatever the answer.
bool FileCommands::readTemplateFile(chart::Chart& chart, const QString& fileName) {
    const core::Result<void> loaded = loadGraphFile(chart, fileName);
    if (loaded) return true;
    const QString& error = loaded.message();
    // Asked once for each damaged file: every new chart would ask again otherwise.
    const QFileInfo info(fileName);
    // The key joins path, size and modification time, e.g. "C:/x/t.ghf|512|123". A template that
    // is rewritten or changed gets a new key and is asked about again.
    const QString seen = QStringLiteral("%1|%2|%3")
                             .arg(info.absoluteFilePath())
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch());
    if (m_templatesLeft.contains(seen)) return false;
    const QString file = QDir::toNativeSeparators(fileName);
    const QMessageBox::StandardButton answer = m_ctx.dialogs.message(
        window(),
        QStringLiteral("The chart template \"%1\" cannot be read, so charts are drawn with the "
                       "built-in look.\n\n%2\n\nReset the template? Its file is deleted; the "
                       "next look saved with Graph Option or Y Axis becomes the new template.")
            .arg(file, error),
        QStringLiteral("Chart Template"), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    // No, or closing the box, keeps the file; charts use the built-in look and this file is not
    // asked about again.
    if (answer != QMessageBox::Yes) {
        m_templatesLeft.insert(seen);
        return false;
    }
    // A successful delete is not remembered, so a new template saved later under the same path is
    // checked afresh. A failed delete is remembered, and the user is told to delete the file by
    // hand.
    QFile damaged(fileName);
    if (!damaged.remove()) {
        m_templatesLeft.insert(seen);
        showError(QStringLiteral("Cannot delete file \"%1\". %2\nDelete it by hand to reset the "
                                 "chart template.")
                      .arg(file, damaged.errorString()));
    }
    // False even after a delete: this chart still has no template loaded.
    return false;
}

void FileCommands::OpenSingleFile() {
    FileDialogRequest request;
    request.folder = initialFolder();
    request.filters = TextLines::dialogFilters(TextLines::chartFilter(commaDecimal()));
    // The stored "*.ghf" becomes "ghf"; after OpenCollection it holds "REC", which has no "*." to
    // remove.
    request.defaultSuffix = QString(m_openDefaultExt).remove(QStringLiteral("*."));
    const QString name = m_ctx.dialogs.openFile(window(), request).fileName;
    if (name.isEmpty()) return;
    const QString ext = TextLines::lowerExtension(name);
    // Files ending in anything other than .csv, .txt or .ghf are ignored without a message.
    if (ext == QLatin1String(".csv") || ext == QLatin1String(".txt")) {
        // Tables of this program open as today; another logger's, known by its header, is
        // charted.
        if (isReadingsTable(name))
            openReadingsTable(name);
        else
            ReadListText(name, ext);
        return;
    }
    if (ext == QLatin1String(".ghf")) openChartFile(name);
}

namespace {
QString unreadableText(const archive::TableRead& r) {
    return QStringLiteral("%1 of its %2 rows could not be read and are left out (the first at "
                          "line %3).")
        .arg(r.unreadable)
        .arg(r.rows)
        .arg(r.unreadableLines.front());
}
} // namespace

// A file that cannot be opened counts as not a table, so it goes to ReadListText, whose own probe
// then stops without a window.
bool FileCommands::isReadingsTable(const QString& fileName) {
    QFile file(fileName);
    return SafeFile::openForReading(file) && TableReader::opensWithReadingsHeader(file);
}

// The file is parsed once. If the only trouble is an unknown order of day and month, the user is
// asked and the same bytes are parsed again. Success also requires at least one x value, which
// later callers rely on for front() and back().
bool FileCommands::readReadingsTable(const QString& name, archive::TableChart* table,
                                     archive::TableOptions* options) {
    // Read, never mapped: a file cut short under a mapping would end the program.
    const core::Result<QByteArray> file = SafeFile::readWhole(name);
    if (!file) {
        showError(GraphFile::cannotRead(name, file.message()));
        return false;
    }
    const std::string_view bytes(file->constData(), size_t(file->size()));
    bool read = TableReader::readReadingsChart(bytes, chartPointLimit, *options, table);
    if (!read && table->read.dateOrderUnknown) {
        const QMessageBox::StandardButton answer = m_ctx.dialogs.message(
            window(),
            QStringLiteral("%1: %2.\n\nAre its dates day/month/year? Yes: day/month/year. No: "
                           "month/day/year. Cancel: leave it closed.")
                .arg(QDir::toNativeSeparators(name), table->read.problem),
            QString(), QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // Only Yes or No sets an order; Cancel or closing the box returns false with no error
        // shown.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) return false;
        options->dateOrder = answer == QMessageBox::Yes ? archive::DateOrder::DayFirst
                                                        : archive::DateOrder::MonthFirst;
        read = TableReader::readReadingsChart(bytes, chartPointLimit, *options, table);
    }
    const archive::TableRead& r = table->read;
    // When reading fails, the text names the parser's problem. When the file reads but holds no
    // points, the text says it has no rows if none were unreadable, and otherwise counts the
    // unreadable ones.
    if (read && !table->x.empty()) return true;
    showError(QStringLiteral("%1 holds no readings to chart: %2")
                  .arg(QDir::toNativeSeparators(name), !read ? r.problem
                                                       : r.unreadable == 0
                                                           ? QStringLiteral("it has no rows.")
                                                           : unreadableText(r)));
    return false;
}

TfrmGraph* FileCommands::openReadingsTable(const QString& name) {
    archive::TableChart table;
    archive::TableOptions options;
    if (!readReadingsTable(name, &table, &options)) return nullptr;
    const archive::TableRead& r = table.read;

    // All three series get n points on the same x values: series 0 is ppm, 1 is rh and 2 is
    // temperature.
    const int n = int(table.x.size());
    auto* graph = new TfrmGraph(m_ctx, m_shell);
    graph->setWindowTitle(name);
    m_shell.addChild(graph);
    // The axis runs from the first to the last x value; readReadingsTable returned true only with
    // x non-empty.
    graph->ConfigureGraph(n, table.x.front(), table.x.back());
    chart::Chart& c = *graph->PESGraph1;
    const std::vector<float>* columns[3] = {&table.ppm, &table.rh, &table.temp};
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < n; ++i) {
            c.model().setXData(s, i, table.x[size_t(i)]);
            c.model().setYData(s, i, (*columns[s])[size_t(i)]);
        }
    if (auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget())) frame->showNormal();
    // Statistics, reinitialisation and redraw come after all the data is set, so they see the
    // filled series.
    graph->UpdateStatistics();
    c.reinitAndReset();
    graph->PESGraph1->redraw();

    QStringList told;
    // The order of day and month is told when the dates decided it, not the header or the user.
    if (r.datesFromRows) told << r.dates.left(1).toUpper() + r.dates.mid(1) + QLatin1Char('.');
    if (r.unreadable > 0) told << unreadableText(r);
    // The total is summed in 64 bits. Example: with 1000 points shown and 250 left out, it says
    // "holds 1250 readings … shows the first 1000 and leaves out the last 250."
    if (table.leftOut > 0)
        told << QStringLiteral("It holds %1 readings, more than the %2 points a chart holds: the "
                               "chart shows the first %2 and leaves out the last %3.")
                    .arg(int64_t(n) + table.leftOut)
                    .arg(n)
                    .arg(table.leftOut);
    // All notes go in one box, and no box appears when there is nothing to tell.
    if (!told.isEmpty())
        m_ctx.dialogs.message(window(), QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name),
                                                                     told.join(QLatin1Char(' '))));
    // options.dateOrder carries the user's answer when one was asked for.
    emit fileOpened(name, options.dateOrder);
    return graph;
}

void FileCommands::openChartFile(const QString& name) {
    const core::Result<QByteArray> file = GraphFile::read(name);
    if (!file) {
        showError(file.code() == GraphFile::Unreadable ? GraphFile::cannotRead(name, file.message())
                                                       : file.message());
        return;
    }
    // Load into a window that is not shown yet, so a bad block leaves no window behind.
    auto* graph = new TfrmGraph(m_ctx, m_shell);
    graph->setWindowTitle(name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(file->constData());
    if (const core::Result<void> loaded = graph->PESGraph1->loadState(
            std::span<const uint8_t>(bytes, static_cast<size_t>(file->size())));
        !loaded) {
        // The window was never added to the shell, so deleting it here removes it completely.
        delete graph;
        showError(GraphFile::cannotRead(name, loaded.message()));
        return;
    }
    QMdiSubWindow* frame = m_shell.addChild(graph);
    // The main window's width and client height less 40, cut to the area that holds the
    // children: that client height counts the menu, tool and status bars as well.
    const QWidget* main = window();
    // Example: a main window 1200 wide whose contents are 800 high gives a 1200 by 760 frame,
    // which is then fitted to the viewport.
    frame->setGeometry(keepInside(QRect(0, 0, main->width(), main->contentsRect().height() - 40),
                                  m_shell.mdiArea()->viewport()->rect()));
    chart::Chart& c = *graph->PESGraph1;
    graph->UpdateStatistics();
    graph->showQuantityBoxes();
    // The split box is ticked only when there is a second axis (index 1) and it holds at least one
    // subset.
    graph->chkSplit->setChecked(c.multiAxesCount() > 1 && c.multiAxesSubsets(1) > 0);
    c.setDataLabels(false);
    c.reinitAndReset();
    // Hot spots are switched on after reinitAndReset, once the chart has been rebuilt.
    c.setGraphAnnotationHotSpots(true);
    emit fileOpened(name);
}

// --- Text and CSV files --------------------------------------------------------------------------

bool FileCommands::askRange(int count, int* first, int* last) {
    // The dialog starts at 1 to count. first and last are written only when it is accepted with
    // valid numbers; invalid text shows "invalid integer" and returns false.
    TfrmScope scope(window());
    scope.setWindowTitle(QStringLiteral("Save File"));
    scope.GroupBox1->show();
    scope.BitBtn1->show();
    scope.BitBtn2->show();
    scope.edtSelFrom->setText(QStringLiteral("1"));
    scope.edtSelTo->setText(QString::number(count));
    if (m_ctx.dialogs.exec(scope) != TfrmScope::ResultOk) return false;
    const auto range = TextLines::resolveRange(scope.radAll->isChecked(), scope.edtSelFrom->text(),
                                               scope.edtSelTo->text(), count);
    if (!range) {
        m_ctx.dialogs.message(window(), QString::fromLatin1(InvalidIntegerText));
        return false;
    }
    *first = range->first;
    *last = range->last;
    return true;
}

// The caller owns the window: WA_DeleteOnClose is off, so close() only hides it, and the callers
// free it with their unique_ptr. A negative maximum is clamped to 0. The result is reset to 0 so
// an earlier Cancel is not seen.
TfrmScope* FileCommands::openProgress(const QString& caption, int maximum) {
    auto* scope = new TfrmScope(window());
    scope->setAttribute(Qt::WA_DeleteOnClose, false);
    scope->setWindowTitle(caption);
    scope->Progress1->setRange(0, std::max(maximum, 0));
    scope->Progress1->setValue(0);
    scope->Progress1->show();
    scope->SText1->show();
    scope->BitBtn2->show();
    scope->setScopeResult(0);
    scope->showProgress();
    return scope;
}

// Returns false once Cancel has set the result to ResultCancel; each caller's loop then stops. The
// onProgress hook runs after the events, so a Cancel pressed from a test counts in this same step.
bool FileCommands::progressStep(TfrmScope& scope) {
    // Let the Cancel button (and the rest of the program) have its events.
    QCoreApplication::processEvents();
    if (onProgress) onProgress(scope);
    return scope.scopeResult() != TfrmScope::ResultCancel;
}

void FileCommands::WriteChartText(chart::Chart& chart, const QString& fileName, char separator) {
    int first = 0, last = 0;
    // The point count is clamped to at least 0 before the range dialog sees it.
    if (!askRange(std::max(chart.model().points(), 0), &first, &last)) return;
    // A copy of the cells as they are now: the loop lets events run, and a recording may add
    // points to the chart (or the user close it) meanwhile.
    const std::vector<double> x(chart.model().xCells().begin(), chart.model().xCells().end());
    const std::vector<float> y(chart.model().yCells().begin(), chart.model().yCells().end());
    const ChartPoints points = ChartPoints::fromCells(x, y, chart.model().points());
    std::unique_ptr<TfrmScope> scope(
        openProgress(QStringLiteral("Saving Progress"), last - first + 1));
    scope->SText1->setText(QStringLiteral("saving....."));
    const auto writer = TextLines::ChartLineWriter::forSystem(separator);
    const core::Result<TextOutcome> saved =
        writeChartText(fileName, points, {first, last}, writer, [&](qint64 done) {
            // The value is done + 1 capped at the maximum: with a maximum of 10, done 9 shows 10
            // and never goes past it.
            scope->Progress1->setValue(
                static_cast<int>(std::min<qint64>(done + 1, scope->Progress1->maximum())));
            return progressStep(*scope);
        });
    // The progress window is closed and freed before any error box appears.
    scope->close();
    scope.reset();
    // Three endings: an error is shown and names the file, Done counts a save, and any other
    // outcome (stopped by Cancel) is silent and not counted.
    if (!saved)
        showError(GraphFile::cannotCreate(fileName, saved.message()));
    else if (*saved == TextOutcome::Done)
        ++m_savesDone;
}

void FileCommands::WriteListText(const QAbstractItemModel& grid) {
    // The name is asked for before the range, and the separator follows the extension of the name
    // chosen.
    const QString name =
        runSaveDialog(TextLines::listSaveFilter(commaDecimal()), QStringLiteral("TXT"));
    if (name.isEmpty()) return;
    int first = 0, last = 0;
    if (!askRange(grid.rowCount(), &first, &last)) return;
    std::unique_ptr<TfrmScope> scope(
        openProgress(QStringLiteral("Saving Progress"), last - first + 1));
    scope->SText1->setText(QStringLiteral("saving....."));
    // The list window may be closed while the loop lets events run: then it stops.
    const QPointer<const QAbstractItemModel> alive(&grid);
    const core::Result<TextOutcome> saved = writeListText(
        name, grid, {first, last}, TextLines::listSeparatorForName(name), [&](qint64 done) {
            scope->Progress1->setValue(
                static_cast<int>(std::min<qint64>(done + 1, scope->Progress1->maximum())));
            // The write stops on Cancel, or when the model has been destroyed while events ran.
            return progressStep(*scope) && alive;
        });
    scope->close();
    scope.reset();
    if (!saved)
        showError(GraphFile::cannotCreate(name, saved.message()));
    else if (*saved == TextOutcome::Done)
        ++m_savesDone;
}

// An extension with no known separator returns null silently.
TfrmList* FileCommands::ReadListText(const QString& fileName, const QString& extension) {
    const auto separator = TextLines::readSeparatorForExtension(extension);
    if (!separator) return nullptr;
    {
        QFile probe(fileName);
        // nothing happens; a named pipe is not waited on
        if (!SafeFile::openForReading(probe)) return nullptr;
    }
    // The window is created only after the probe, so a file that cannot be opened leaves no window
    // behind.
    auto* list = new TfrmList;
    list->setWindowTitle(fileName);
    m_shell.addChild(list);
    ListTableModel& grid = list->model();

    std::unique_ptr<TfrmScope> scope(openProgress(QStringLiteral("Open Progress"), 0));
    scope->Progress1->hide();
    scope->SText1->setText(QStringLiteral("0"));
    scope->setScopeResult(-1);

    // The list window may be closed while the loop lets events run: then reading stops.
    const QPointer<TfrmList> alive(list);
    // beginFill is paired with endFill below only while the window lives; grid belongs to list and
    // is gone with it.
    grid.beginFill();
    // The file opened just above; one gone since then leaves the list empty, as a stop does.
    (void)readListText(fileName, *separator, listGridSink(grid), [&](qint64 rows) {
        scope->SText1->setText(QString::number(rows));
        return progressStep(*scope) && alive;
    });
    scope->close();
    scope.reset();
    // Closing the list window during the read returns null, skips endFill and emits no fileOpened.
    if (!alive) return nullptr;
    grid.endFill();
    list->Grid1->viewport()->update();
    emit fileOpened(fileName);
    return list;
}

// --- Collection files ----------------------------------------------------------------------------

void FileCommands::SaveCollection() {
    // A name typed without extension gets the collection's own, so the Open dialog lists it.
    const QString name = runSaveDialog(TextLines::collectionSaveFilter(), QStringLiteral("732"));
    if (name.isEmpty()) return;
    // The bytes the data sets shown came from; the temp file only when there are none (a
    // download of an earlier run), since a failed temp write leaves it holding something else.
    const MemoryImage& shown = m_ctx.state.dataSetsImage;
    // Writes the image in memory when there is one, and otherwise copies the temp file.
    const core::Result<void> saved =
        shown.empty()
            ? CollectionFile::save(CollectionFile::tempFilePath(m_ctx.state.dataFolder), name)
            : CollectionFile::writeImage(name, shown);
    // A missing temp file gets a plain message rather than a critical error.
    if (!saved && saved.code() == CollectionFile::NoTempFile) {
        // Nothing to copy; the data sets shown (if any) are still unsaved.
        m_ctx.dialogs.message(window(), QStringLiteral("%1 was not saved: %2.")
                                            .arg(QDir::toNativeSeparators(name), saved.message()));
        return;
    }
    if (!saved) {
        // The data sets are still unsaved, and the user must know.
        showError(GraphFile::cannotCreate(name, saved.message()));
        return;
    }
    ++m_savesDone;
    // Clearing the flag here is what readyToReplaceDownload checks after it calls SaveCollection.
    m_ctx.state.DataLoggerUnsaved = false;
}

void FileCommands::OpenCollection() {
    // The guard comes before any window is shown or any dialog is opened.
    if (!readyToReplaceDownload()) return;
    showDataLoggerGraph();
    // Later single-file opens start with this extension as their default.
    m_openDefaultExt = QStringLiteral("REC"); // kept for later opens
    FileDialogRequest request;
    request.folder = initialFolder();
    request.filters = TextLines::dialogFilters(TextLines::collectionOpenFilter());
    request.defaultSuffix = m_openDefaultExt;
    const QString name = m_ctx.dialogs.openFile(window(), request).fileName;
    if (name.isEmpty()) return;
    readCollection(name);
}

void FileCommands::openCollectionFile(const QString& name) {
    if (!readyToReplaceDownload()) return;
    showDataLoggerGraph();
    readCollection(name);
}

// Returns false while a download runs. It also returns false when an unsaved download is shown and
// the user cancels, or answers Yes but the save does not happen (its dialog cancelled or its write
// failed). No opens without saving.
bool FileCommands::readyToReplaceDownload() {
    if (m_ctx.state.downloading) return false;
    // An unsaved download would be replaced: the data logger window's own question first, and
    // a Yes whose save did not happen opens nothing.
    AppState& st = m_ctx.state;
    if (TfrmGraph* shown = st.DataLoggerGraph; shown && st.DataLoggerUnsaved) {
        const QMessageBox::StandardButton answer = shown->askCloseQuestion();
        if (answer == QMessageBox::Cancel) return false;
        if (answer == QMessageBox::Yes) {
            SaveCollection();
            if (st.DataLoggerUnsaved) return false;
        }
    }
    return true;
}

void FileCommands::showDataLoggerGraph() {
    // The signal lets the owner create the window if needed; the state holds it afterwards, and
    // may still be null.
    emit dataLoggerWindowWanted();
    if (TfrmGraph* graph = m_ctx.state.DataLoggerGraph) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget())) {
            frame->showNormal();
            m_shell.mdiArea()->setActiveSubWindow(frame); // in front of the others
        } else {
            graph->showNormal();
        }
    }
}

// A read that fails or yields an empty image returns silently. memoryImage holds the bytes only
// while they are decoded and is cleared at the end either way. On success, dataSetsImage keeps the
// copy that SaveCollection writes.
void FileCommands::readCollection(const QString& name) {
    AppState& st = m_ctx.state;
    auto image = CollectionFile::readImage(name);
    if (!image || image->empty()) return;
    st.memoryImage = std::move(*image);
    // A decode that does not return DecodeOk changes nothing else and tells the user nothing.
    if (::DecodeMemory(st.memoryImage, st.dataSets, m_ctx.clock.now()) == DecodeOk) {
        st.dataSetsImage = st.memoryImage;
        emit dataSetsDecoded();
        // A temp file that cannot be written is not told: the data sets are shown all the same.
        const core::Result<void> kept = CollectionFile::writeTemp(st.dataFolder, st.memoryImage);
        // Of the temp-write errors, only an unavailable folder is reported.
        if (!kept && kept.code() == CollectionFile::FolderUnavailable)
            m_ctx.dialogs.message(window(), kept.message());
        emit dataLoggerWindowWanted();
        // The window is asked for again after decoding, and its first data set (index 0) is shown.
        if (TfrmGraph* graph = st.DataLoggerGraph) graph->ShowDataSet(0);
        emit fileOpened(name);
    }
    st.memoryImage.clear();
}
