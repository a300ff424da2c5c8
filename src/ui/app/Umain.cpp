#include "ui/app/Umain.h"

#include "archive/ArchiveFeed.h"
#include "core/HelpPage.h"
#include "core/TileLayout.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "setup/MeterInfo.h"
#include "ui/alerts/TrayAlerts.h"
#include "ui/app/DesktopIdentity.h"
#include "ui/app/Uabout.h"
#include "ui/files/FileCommands.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/VentilationView.h"
#include "ui/history/ArchiveFeeder.h"
#include "ui/history/Uhistory.h"
#include "ui/live/LiveMonitor.h"
#include "ui/live/Upanel.h"
#include "ui/logger/DataLogger.h"
#include "ui/logger/Ulist.h"
#include "ui/print/PrintCommands.h"
#include "ui/realtime/RealTimeRecorder.h"
#include "ui/report/ReportCommands.h"
#include "ui/setup/MeterSetup.h"
#include "ui/shell/DataFolder.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

void initQ7320Resources();

TfrmMain::TfrmMain(const MainServices& services, QWidget* parent)
    : QMainWindow(parent), m_transport(services.transport),
      m_clock(services.clock ? services.clock : &Clock::system()), m_dialogs(services.dialogs),
      m_documentsDir(services.documentsDir), m_openUrl(services.openDocument),
      m_helpFolder(services.helpFolder), m_documentsUnavailable(services.documentsUnavailable) {
    initQ7320Resources();
    if (!m_openUrl) m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<WidgetDialogService>();
        m_dialogs = m_ownDialogs.get();
    }
    setWindowIcon(programIcon()); // the child windows' frames take it from here
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif"));

    m_exchange = std::make_unique<Exchange>(*m_transport, *m_clock);

    // The child area never shows scroll bars, however the children are placed.
    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mdi->setFrameShape(QFrame::NoFrame);
    setCentralWidget(m_mdi);
    m_mdiViewport = m_mdi->viewport();
    m_mdiViewport->installEventFilter(this);

    MainTimer = new QTimer(this);
    MainTimer->setObjectName(QStringLiteral("MainTimer"));
    MainTimer->setInterval(500);
    MaxMinTimer = new QTimer(this);
    MaxMinTimer->setObjectName(QStringLiteral("MaxMinTimer"));
    MaxMinTimer->setInterval(500);
    m_exchange->setMainTimer(MainTimer);

    m_settings = std::make_unique<Settings>(services.settingsFile);
    m_context.emplace(AppContext{m_state, *m_exchange, *m_clock, *m_dialogs, *m_settings});
    const AppContext& ctx = *m_context;
    m_fileCommands = std::make_unique<FileCommands>(ctx, *this, this);
    m_context->chartFiles = m_fileCommands.get();
    m_live = std::make_unique<LiveMonitor>(ctx, *this, this);
    m_realTime = std::make_unique<RealTimeRecorder>(ctx, *this, this);
    m_dataLogger = std::make_unique<DataLogger>(ctx, *this, this);
    m_meterSetup = std::make_unique<MeterSetup>(this, *m_exchange, dialogs(), state());
    m_dataLogger->meterClockOffset = [this](const QString& serial) -> std::optional<qint64> {
        const SetupUnitState& unit = m_meterSetup->unit();
        return unit.clockSerial == serial ? unit.clockOffsetMs : std::nullopt;
    };
    m_printCommands = std::make_unique<PrintCommands>(ctx, *this, this);
    m_reportCommands = std::make_unique<ReportCommands>(ReportCommands::Context{
        this, &m_state, m_dialogs, m_exchange.get(), m_clock, &m_live->reading(),
        [this] { return activeChild(); }, m_settings.get()});
    m_ventilationCommands = std::make_unique<VentilationCommands>(ctx, *this, this);
    m_archiveFeeder = std::make_unique<ArchiveFeeder>(*m_settings, *this, services.archivePath);
    wireControllers();

    setupUi(this);
    connectCommands();
    createStatusBar();

    connect(MainTimer, &QTimer::timeout, m_live.get(), [this] { m_live->MainTimerTimer(); });
    connect(MaxMinTimer, &QTimer::timeout, m_live.get(), [this] { m_live->MaxMinTimerTimer(); });
    MaxMinTimer->start();

    // Settings: each value read on its own, with its default.
    m_state.SampleRate = m_settings->readInt(QStringLiteral("RealTimeRate"), 2);
    m_state.AnnoColor = m_settings->readInt(QStringLiteral("AnnoColor"), 0);
    m_trayAlerts = new TrayAlerts(ctx, *this, m_live->reading(), this);

    loadDigitBitmaps();
}

TfrmMain::~TfrmMain() {
    // Children refer to the controllers; let them go first. They are not closed: their close
    // questions belong to closing this window, and after E&xit nothing is asked (an unsaved
    // recording stays in its journal).
    MainTimer->stop();
    MaxMinTimer->stop();
    m_mdiViewport->removeEventFilter(this);
    delete m_mdi;
    m_mdi = nullptr;
}

// The controllers do not know each other: what one announces, this passes on.
void TfrmMain::wireControllers() {
    LiveMonitor* live = m_live.get();
    RealTimeRecorder* recorder = m_realTime.get();
    DataLogger* logger = m_dataLogger.get();
    FileCommands* files = m_fileCommands.get();
    connect(live, &LiveMonitor::sampleDue, recorder, &RealTimeRecorder::AppendRealTimeSample);
    connect(live, &LiveMonitor::connectionChanged, recorder, &RealTimeRecorder::connectionChanged);
    recorder->overRangeFlags = [live] { return live->reading().OverRangeFlags; };
    connect(recorder, &RealTimeRecorder::recordingChanged, this, [this](bool recording) {
        setRunEnabled(!recording);
        setStopEnabled(recording);
    });
    logger->meterRecording = [live] { return live->reading().meterRecording; };
    connect(logger, &DataLogger::connectionReset, live, &LiveMonitor::stopBlinking);
    connect(files, &FileCommands::realTimeChartSaved, recorder,
            &RealTimeRecorder::realTimeChartSaved);
    connect(files, &FileCommands::dataLoggerWindowWanted, logger,
            [logger] { logger->ensureDataLoggerGraph(); });
    connect(files, &FileCommands::dataSetsDecoded, logger, &DataLogger::fillDataSetsList);

    // Every reading that reaches the window goes into the archive too.
    ArchiveFeeder* feeder = m_archiveFeeder.get();
    feeder->fahrenheit = [live] { return live->reading().fahrenheit; };
    feeder->meterSerial = [this] {
        // Outside every other exchange only; the recording does not wait for the meter.
        if (!m_state.connected || m_exchange->exclusive() || !m_exchange->acquire())
            return QString();
        std::array<char, 32> buffer{};
        Transport& t = m_exchange->transport();
        if (t.open(MeterVendorId, MeterProductId) == 0) t.readSerialString(buffer);
        m_exchange->release();
        return serialText(buffer);
    };
    connect(files, &FileCommands::fileOpened, feeder, &ArchiveFeeder::feedFile);
    connect(logger, &DataLogger::downloaded, feeder, &ArchiveFeeder::feedDownload);
    connect(recorder, &RealTimeRecorder::recordingStarted, feeder,
            &ArchiveFeeder::recordingStarted);
    connect(recorder, &RealTimeRecorder::sampleRecorded, feeder, &ArchiveFeeder::sampleRecorded);
    connect(recorder, &RealTimeRecorder::recordingChanged, feeder, [feeder](bool recording) {
        if (!recording) feeder->recordingStopped();
    });
    connect(recorder, &RealTimeRecorder::recordingRestored, feeder,
            &ArchiveFeeder::recordingRestored);
    // An open History window shows what came in.
    connect(feeder, &ArchiveFeeder::imported, this, [this](const archive::ImportOutcome& out) {
        if (!m_history || !out.ok() || (out.counts.added == 0 && out.counts.conflicting == 0))
            return;
        m_history->refreshMeters();
        m_history->redraw();
    });
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &TfrmMain::childActivated);
}

// "Output Tabular to graph" charts the active list window's table: a list window enables it,
// a chart or the front panel disables it, any other child leaves it as it was.
void TfrmMain::childActivated(QMdiSubWindow* frame) {
    QWidget* child = frame ? frame->widget() : nullptr;
    if (!child || !btnOutputToGraph) return;
    if (qobject_cast<TfrmList*>(child))
        btnOutputToGraph->setEnabled(true);
    else if (qobject_cast<TfrmGraph*>(child) || qobject_cast<TfrmPanel*>(child))
        btnOutputToGraph->setEnabled(false);
}

void TfrmMain::connectCommands() {
    // A menu item and the tool button of the same command call the same handler.
    const std::pair<QAction*, std::function<void()>> items[] = {
        {Open1, [this] { m_fileCommands->Open1Click(); }},
        {Save1, [this] { m_fileCommands->Save1Click(); }},
        {Print1, [this] { m_printCommands->btnPrintClick(); }},
        {PrinterSetup1, [this] { m_printCommands->PrinterSetup1Click(); }},
        {AirQualityReport1, [this] { m_reportCommands->AirQualityReport1Click(); }},
        {Ventilation1, [this] { m_ventilationCommands->Ventilation1Click(); }},
        {Exit1, [this] { Exit1Click(); }},
        {Run1, [this] { m_realTime->btnRunClick(); }},
        {Stop1, [this] { m_realTime->btnStopClick(); }},
        {LoadData1, [this] { m_dataLogger->LoadData1Click(); }},
        {Setup1, [this] { m_meterSetup->Setup1Click(); }},
        {ControlPanel1, [this] { m_live->ControlPanel1Click(); }},
        {RealTimeGraph1, [this] { m_realTime->RealTimeGraph1Click(); }},
        {Co2Alerts1, [this] { m_trayAlerts->openSettings(); }},
        {Tile1, [this] { Tile1Click(); }},
        {Cascade1, [this] { Cascade1Click(); }},
        {Contents1, [this] { Contents1Click(); }},
        {About1, [this] { About1Click(); }},
    };
    for (const auto& [item, handler] : items)
        connect(item, &QAction::triggered, this, handler);
    const std::pair<QToolButton*, std::function<void()>> buttons[] = {
        {SpeedButton1, [this] { m_fileCommands->Open1Click(); }},
        {SpeedButton2, [this] { m_fileCommands->Save1Click(); }},
        {btnPrint, [this] { m_printCommands->btnPrintClick(); }},
        {btnDataLogger, [this] { m_dataLogger->LoadData1Click(); }},
        {btnOutputToGraph, [this] { m_dataLogger->btnOutputToGraphClick(); }},
        {btnRun, [this] { m_realTime->btnRunClick(); }},
        {btnStop, [this] { m_realTime->btnStopClick(); }},
        {SpeedButton8, [this] { Contents1Click(); }},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QToolButton::clicked, this, handler);

    // The desktop's own keys for these (a form holds a key sequence as its text only).
    Open1->setShortcut(QKeySequence::Open);
    Save1->setShortcut(QKeySequence::Save);
    Print1->setShortcut(QKeySequence::Print);
    Contents1->setShortcut(QKeySequence::HelpContents);
    // The window menu lists the child windows after its own items.
    connect(menuWindow, &QMenu::aboutToShow, this, &TfrmMain::fillWindowMenu);

    // The archive, after the View menu's own items: its window, and whether readings go in.
    menuView->addSeparator();
    History1 = menuView->addAction(QStringLiteral("&History..."));
    History1->setObjectName(QStringLiteral("History1"));
    connect(History1, &QAction::triggered, this, [this] { History1Click(); });
    ArchiveReadings1 = menuView->addAction(QStringLiteral("&Archive Readings"));
    ArchiveReadings1->setObjectName(QStringLiteral("ArchiveReadings1"));
    ArchiveReadings1->setCheckable(true);
    ArchiveReadings1->setChecked(m_archiveFeeder->enabled());
    connect(ArchiveReadings1, &QAction::triggered, this,
            [this](bool on) { m_archiveFeeder->setEnabled(on); });
    // The settings file may have been changed meanwhile.
    connect(menuView, &QMenu::aboutToShow, this,
            [this] { ArchiveReadings1->setChecked(m_archiveFeeder->enabled()); });
    // The tool bar panel sits under the menu bar, across the top, and is always there.
    ToolBar1->toggleViewAction()->setVisible(false);
    SpeedButton8->hide();

    // The desktop's quit key closes the window the way its close box does (settings written),
    // not the way E&xit ends the program. Spelled out: QKeySequence::Quit is empty on some
    // desktops.
    closeShortcut = new QAction(this);
    closeShortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(closeShortcut, &QAction::triggered, this, [this] { close(); });
    addAction(closeShortcut);
}

void TfrmMain::fillWindowMenu() {
    const auto actions = menuWindow->actions();
    for (QAction* a : actions)
        if (a != Tile1 && a != Cascade1) {
            menuWindow->removeAction(a);
            a->deleteLater();
        }
    const auto windows = m_mdi->subWindowList();
    if (!windows.isEmpty()) menuWindow->addSeparator();
    // A table and the chart made of it share their caption: here each says what it is.
    QHash<QString, int> captions;
    for (QMdiSubWindow* w : windows)
        ++captions[w->windowTitle()];
    int n = 1;
    for (QMdiSubWindow* w : windows) {
        QString caption = w->windowTitle();
        if (captions.value(caption) > 1) {
            if (qobject_cast<TfrmList*>(w->widget()))
                caption += QStringLiteral(" (table)");
            else if (qobject_cast<TfrmGraph*>(w->widget()))
                caption += QStringLiteral(" (chart)");
        }
        caption.replace(QLatin1Char('&'), QStringLiteral("&&")); // no shortcut of a file name
        QAction* a = menuWindow->addAction(QStringLiteral("&%1 %2").arg(n++).arg(caption));
        a->setCheckable(true);
        a->setChecked(w == m_mdi->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, w] { m_mdi->setActiveSubWindow(w); });
    }
}

void TfrmMain::createStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i] = new QLabel(bar);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_statusPanels[i]->setFrameShape(QFrame::Panel);
        m_statusPanels[i]->setFrameShadow(QFrame::Sunken);
    }
    m_statusPanels[0]->setFixedWidth(150);
    m_statusPanels[1]->setMinimumWidth(50);
    bar->addWidget(m_statusPanels[0]);
    bar->addWidget(m_statusPanels[1]);
    m_statusPanels[JournalPanel]->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_statusPanels[JournalPanel]->hide();
    bar->addWidget(m_statusPanels[JournalPanel]);
    m_statusPanels[ArchivePanel]->hide();
    // The rest of the bar, whatever the text's length (the tool tip holds all of it).
    m_statusPanels[ArchivePanel]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_statusPanels[ArchivePanel], 1);
    // Offered once when the archive is found damaged; never a question that waits.
    btnMoveArchiveAside = new QPushButton(QStringLiteral("Move the damaged archive aside"), bar);
    btnMoveArchiveAside->setObjectName(QStringLiteral("btnMoveArchiveAside"));
    btnMoveArchiveAside->hide();
    bar->addWidget(btnMoveArchiveAside);
    connect(btnMoveArchiveAside, &QPushButton::clicked, this, [this] {
        btnMoveArchiveAside->setEnabled(false);
        m_archiveFeeder->moveAside();
    });
    connect(m_archiveFeeder.get(), &ArchiveFeeder::moveAsideOffered, this, [this](bool offered) {
        btnMoveArchiveAside->setEnabled(true);
        btnMoveArchiveAside->setVisible(offered);
    });
    setStatusBar(bar);
}

void TfrmMain::loadDigitBitmaps() {
    for (int n = 0; n < 25; ++n) {
        QPixmap p(QStringLiteral(":/LCD%1").arg(n));
        if (p.isNull()) break; // the ones not loaded stay empty
        m_digits[n] = p;
    }
}

const QPixmap& TfrmMain::digitBitmap(int index) const {
    static const QPixmap empty;
    return index >= 0 && index < 25 ? m_digits[index] : empty;
}

QMdiSubWindow* TfrmMain::addChild(QWidget* child) {
    QMdiSubWindow* frame = m_mdi->addSubWindow(child);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    child->show();
    return frame;
}

QWidget* TfrmMain::activeChild() const {
    QMdiSubWindow* w = m_mdi->activeSubWindow();
    if (!w) {
        const auto list = m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
        if (!list.isEmpty()) w = list.last();
    }
    return w ? w->widget() : nullptr;
}

void TfrmMain::setStatusText(int panel, const QString& text) {
    if (panel < 0 || panel > ArchivePanel) return;
    QLabel* label = m_statusPanels[panel];
    label->setText(text);
    label->setToolTip(text); // what does not fit stays readable
    if (panel == 0) {
        // 150 pixels, or as wide as a longer text needs, up to two thirds of the bar.
        const QMargins m = label->contentsMargins();
        const int need = label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() +
                         m.left() + m.right() + 2 * label->margin() + 8;
        label->setFixedWidth(std::clamp(need, 150, std::max(150, statusBar()->width() * 2 / 3)));
    }
    if (panel == JournalPanel || panel == ArchivePanel)
        m_statusPanels[panel]->setVisible(!text.isEmpty());
}

QString TfrmMain::statusText(int panel) const {
    return panel >= 0 && panel <= ArchivePanel ? m_statusPanels[panel]->text() : QString();
}

void TfrmMain::setRunEnabled(bool enabled) {
    Run1->setEnabled(enabled);
    btnRun->setEnabled(enabled);
}

void TfrmMain::setStopEnabled(bool enabled) {
    Stop1->setEnabled(enabled);
    btnStop->setEnabled(enabled);
}

void TfrmMain::setCommandEnabled(Command command, bool enabled) {
    switch (command) {
    case Command::Run:
        setRunEnabled(enabled);
        break;
    case Command::Stop:
        setStopEnabled(enabled);
        break;
    case Command::DataLogger:
        setDataLoggerEnabled(enabled);
        break;
    }
}

void TfrmMain::setViewChecked(View view, bool checked) {
    QAction* item = view == View::ControlPanel ? ControlPanel1 : RealTimeGraph1;
    if (item) item->setChecked(checked);
}

void TfrmMain::setDataLoggerEnabled(bool enabled) {
    menuDataLogger->menuAction()->setEnabled(enabled);
    menuDataLogger->menuAction()->setVisible(true);
    btnDataLogger->setEnabled(enabled);
    btnDataLogger->setVisible(true);
}

void TfrmMain::setSplash(TfrmAbout* splash) {
    m_splash = splash;
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The area's own pointer is not asked for here: the filter also sees the viewport's events
    // while the area is being destroyed.
    if (event->type() == QEvent::Resize && watched == m_mdiViewport && m_mdi)
        keepChildrenInside(static_cast<QResizeEvent*>(event)->oldSize());
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::keepChildrenInside(QSize before) {
    const QRect now = m_mdi->viewport()->rect();
    if (!before.isValid() || (now.width() >= before.width() && now.height() >= before.height()))
        return;
    const QRect was(QPoint(0, 0), before);
    for (QMdiSubWindow* w : m_mdi->subWindowList()) {
        if (w->isMaximized() || w->isMinimized() || !w->isVisible()) continue;
        const QRect r = w->geometry();
        if (was.contains(r) && !now.contains(r))
            w->setGeometry(keepInside(r, now, w->minimumSizeHint().expandedTo(w->minimumSize())));
    }
}

void TfrmMain::FormShow() {
    m_state.dataFolder =
        m_documentsUnavailable
            ? QString()
            : resolveDataFolder(m_documentsDir.isEmpty() ? documentsFolder() : m_documentsDir);
    m_state.XExtendStep = static_cast<double>(static_cast<float>(10.0 / 86400.0));

    auto before = m_mdi->subWindowList();
    m_realTime->CreateRealTimeGraph();
    QMdiSubWindow* graphFrame = nullptr;
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        if (!before.contains(w)) graphFrame = w;
    before = m_mdi->subWindowList();
    m_live->createPanel();
    QMdiSubWindow* panelFrame = nullptr;
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        if (!before.contains(w)) panelFrame = w;

    if (panelFrame) panelFrame->move(0, 0);
    if (graphFrame) {
        const int height = this->height() - Panel1->height() - statusBar()->height() - 40;
        // Never past the area's bottom edge, where the status bar would hide its border.
        const int room = m_mdi->viewport()->height();
        graphFrame->setGeometry(panelFrame ? panelFrame->width() : 0, 0, 800,
                                qMax(qMin(height, room), 200));
    }

    setStatusText(1, m_state.connected ? QStringLiteral("On Connection")
                                       : QStringLiteral("Off Connection"));
    MainTimer->start();
    if (m_splash) m_splash->close();
    if (graphFrame) m_mdi->setActiveSubWindow(graphFrame);
    offerRestoreWhenDrawn(40);
}

// The question about an unsaved recording waits until this window is on the screen and drawn
// (for up to about two seconds), so it does not open over the splash and a black window.
void TfrmMain::offerRestoreWhenDrawn(int triesLeft) {
    const QWindow* window = windowHandle();
    if ((!window || !window->isExposed()) && triesLeft > 0) {
        QTimer::singleShot(50, this, [this, triesLeft] { offerRestoreWhenDrawn(triesLeft - 1); });
        return;
    }
    repaint();
    m_realTime->offerJournalRestore();
}

void TfrmMain::Tile1Click() {
    // Not QMdiArea's own tiling: without scroll bars it grows the main window until every
    // child fits at its minimum size, far past the screen. This one keeps to the area.
    QList<QMdiSubWindow*> frames;
    std::vector<TileWindow> windows;
    for (QMdiSubWindow* w : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isVisible() || w->isMinimized()) continue;
        if (w->isMaximized()) w->showNormal();
        const QWidget* content = w->widget();
        const bool fixed = content && content->minimumSize() == content->maximumSize();
        windows.push_back({w->size(), w->minimumSize(), fixed});
        frames << w;
    }
    const std::vector<QRect> placed = tileLayout(m_mdi->viewport()->rect(), windows);
    for (qsizetype i = 0; i < frames.size(); ++i)
        frames[i]->setGeometry(placed[size_t(i)]);
}

void TfrmMain::Cascade1Click() {
    m_mdi->cascadeSubWindows();
}

void TfrmMain::About1Click() {
    // Closing the box frees it; a box left open by the dialog service is freed here.
    QPointer<TfrmAbout> about = new TfrmAbout(this);
    about->BitBtn1->show();
    m_dialogs->exec(*about);
    delete about.data();
}

void TfrmMain::Contents1Click() {
    const QString programFolder =
        m_helpFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_helpFolder;
    const QString help = findHelpPage(programFolder);
    if (help.isEmpty()) {
        m_dialogs->message(this,
                           QStringLiteral("The help page %1 is missing; it was looked for in:\n%2")
                               .arg(QString::fromLatin1(HelpPageName),
                                    helpPageCandidates(programFolder).join(QLatin1Char('\n'))),
                           QStringLiteral("Q7320"), QMessageBox::Information);
        return;
    }
    // Without a program for web pages the desktop opens nothing; the user can still open it.
    if (!m_openUrl(QUrl::fromLocalFile(help)))
        m_dialogs->message(this,
                           QStringLiteral("No program to show the help page was found. The help "
                                          "page is:\n%1")
                               .arg(QDir::toNativeSeparators(help)),
                           QStringLiteral("Q7320"), QMessageBox::Information);
}

TfrmHistory* TfrmMain::History1Click() {
    if (m_history) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(m_history->parentWidget())) {
            frame->showNormal();
            m_mdi->setActiveSubWindow(frame);
        }
        return m_history;
    }
    m_history = new TfrmHistory(*m_context, *this, m_archiveFeeder->path());
    QMdiSubWindow* frame = addChild(m_history);
    // In the top left corner, as large as the area allows up to 1100 x 700.
    const QRect area = m_mdi->viewport()->rect();
    frame->setGeometry(0, 0, std::min(area.width(), 1100), std::min(area.height(), 700));
    m_mdi->setActiveSubWindow(frame);
    return m_history;
}

void TfrmMain::Exit1Click() {
    // Ends the message loop at once: the close handler does not run, no settings are written.
    QApplication::exit(0);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A close that arrives while an exchange is pumping events in its pause cannot wait for it
    // here; it is retried once the exchange is over.
    if (m_exchange->busy() || m_exchange->exclusive()) {
        event->ignore();
        QTimer::singleShot(100, this, [this] { close(); });
        return;
    }
    if (m_closing || !askChildrenBeforeClosing()) {
        event->ignore();
        return;
    }
    // Every question is answered: the children go without asking again.
    MainTimer->stop();
    m_state.DataLoggerUnsaved = false;
    m_state.RealTimeUnsaved = false;
    m_mdi->closeAllSubWindows();
    FormClose();
    event->accept();
}

// Asks each child window's close question while this window is still shown, all of them before
// any is acted on: Cancel in any leaves the program exactly as it was. Then each answer is acted
// on (Yes saves); a Yes whose save did not happen keeps the program running too.
bool TfrmMain::askChildrenBeforeClosing() {
    QScopedValueRollback<bool> closing(m_closing, true);
    QMdiSubWindow* wasActive = m_mdi->activeSubWindow();
    std::vector<std::pair<QPointer<TfrmGraph>, QMessageBox::StandardButton>> answers;
    for (QMdiSubWindow* frame : m_mdi->subWindowList()) {
        auto* graph = qobject_cast<TfrmGraph*>(frame->widget());
        if (!graph) continue;
        // The user sees which window asks, and Save saves the active window.
        m_mdi->setActiveSubWindow(frame);
        const QMessageBox::StandardButton answer = graph->askCloseQuestion();
        if (answer == QMessageBox::Cancel) {
            m_mdi->setActiveSubWindow(wasActive);
            return false;
        }
        answers.emplace_back(graph, answer);
    }
    for (const auto& [graph, answer] : answers) {
        if (!graph) continue;
        if (auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget()))
            m_mdi->setActiveSubWindow(frame);
        if (!graph->actOnCloseAnswer(answer)) return false;
    }
    return true;
}

void TfrmMain::FormClose() {
    MainTimer->stop();
    m_state.connected = false;
    m_state.linkOpen = false;
    m_settings->writeInt(QStringLiteral("RealTimeRate"), m_state.SampleRate);
    m_settings->writeInt(QStringLiteral("AnnoColor"), m_state.AnnoColor);
    m_digits.fill(QPixmap());
}
