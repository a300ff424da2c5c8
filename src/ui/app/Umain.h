#pragma once
// TfrmMain: the multiple-document main window. It owns the timers, the exchange (frame and
// reply buffers), the program-wide state, and one controller per subsystem, which hold the
// behaviour behind the menus and buttons. The controllers and child windows see it only as
// their shell; it wires the controllers' signals to each other.
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/Shell.h"
#include "ui_Umain.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTimer;
class QUrl;
class Clock;
class DialogService;
class Exchange;
class Settings;
class Transport;
class TfrmAbout;
class LiveMonitor;
class RealTimeRecorder;
class DataLogger;
class MeterSetup;
class FileCommands;
class PrintCommands;
class ReportCommands;
class VentilationCommands;
struct DataSetStore;
class TrayAlerts;
class ArchiveFeeder;
class TfrmHistory;

// What the main window is built with; tests pass a virtual meter, a test clock, scripted
// dialogs and a settings file of their own.
struct MainServices {
    Transport* transport = nullptr;
    Clock* clock = nullptr;
    DialogService* dialogs = nullptr;
    QString settingsFile;              // empty: the user's settings store
    QString documentsDir;              // empty: the platform's documents folder
    bool documentsUnavailable = false; // tests: behave as if there were no documents folder
    // Opens a document with the desktop's default handler; false when nothing could open it.
    // Empty: QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> openDocument;
    QString helpFolder;  // where the help page is looked for first; empty: the executable's folder
    QString archivePath; // the archive readings go into; empty: the user's ($Q7320_ARCHIVE)
};

class TfrmMain : public QMainWindow, public Shell, public Ui::TfrmMain {
    Q_OBJECT
  public:
    explicit TfrmMain(const MainServices& services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // What the controllers and child windows are built with.
    // Tests may point chartFiles elsewhere for a while.
    AppContext& context() { return *m_context; }
    AppState& state() { return m_state; }
    Exchange& exchange() { return *m_exchange; }
    Clock& clock() { return *m_clock; }
    DialogService& dialogs() { return *m_dialogs; }
    Settings& settings() { return *m_settings; }

    // Shell.
    QWidget* shellWidget() override { return this; }
    QMdiArea* mdiArea() const override { return m_mdi; }
    QMdiSubWindow* addChild(QWidget* child) override;
    QWidget* activeChild() const override;
    void setStatusText(int panel, const QString& text) override;
    QString statusText(int panel) const override;
    void setCommandEnabled(Command command, bool enabled) override;
    void setViewChecked(View view, bool checked) override;
    QTimer& pollTimer() override { return *MainTimer; }
    const QPixmap& digitBitmap(int index) const override;

    // Subsystem controllers.
    LiveMonitor& live() { return *m_live; }
    RealTimeRecorder& realTime() { return *m_realTime; }
    DataLogger& dataLogger() { return *m_dataLogger; }
    MeterSetup& meterSetup() { return *m_meterSetup; }
    FileCommands& fileCommands() { return *m_fileCommands; }
    PrintCommands& printCommands() { return *m_printCommands; }
    ReportCommands& reportCommands() { return *m_reportCommands; }
    VentilationCommands& ventilationCommands() { return *m_ventilationCommands; }
    TrayAlerts& trayAlerts() { return *m_trayAlerts; }
    ArchiveFeeder& archiveFeeder() { return *m_archiveFeeder; }

    // Timers.
    QTimer* MainTimer = nullptr;
    QTimer* MaxMinTimer = nullptr;

    // The menus, their items and the tool bar's buttons are the form's (Umain.ui), under their
    // names there: menuFile ... menuHelp, the items Open1 ... About1 (AirQualityReport1 reports
    // on the active chart, Ventilation1 analyses its ventilation; Co2Alerts1 sets up the tray icon
    // and notifications, off until turned on), and the tool bar panel Panel1 with SpeedButton1 ...
    // SpeedButton8. Not in a menu: the desktop's quit key (Ctrl+Q), which closes the window.
    // Added in code after the form's items: the History window over the archive, whether
    // readings go into the archive (checked), and, in the status bar while the archive is
    // damaged, the button that moves it aside.
    QAction* History1 = nullptr;
    QAction* ArchiveReadings1 = nullptr;
    QPushButton* btnMoveArchiveAside = nullptr;
    QAction* closeShortcut = nullptr;

    // Enables or disables a command's menu item and tool button together.
    void setRunEnabled(bool enabled);
    void setStopEnabled(bool enabled);
    void setDataLoggerEnabled(bool enabled);

    // Shell handlers.
    void FormShow();
    void Tile1Click();
    void Cascade1Click();
    void About1Click();
    void Contents1Click();
    void Exit1Click();
    // Opens the History window (or brings it to the front).
    TfrmHistory* History1Click();

    // Closes the splash window once the main window is shown.
    void setSplash(TfrmAbout* splash);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void connectCommands();
    void fillWindowMenu();
    void createStatusBar();
    void wireControllers();
    void childActivated(QMdiSubWindow* frame);
    void loadDigitBitmaps();
    void FormClose();
    void offerRestoreWhenDrawn(int triesLeft);
    bool askChildrenBeforeClosing();
    // The child area got smaller (the window manager fitting the window to the screen at start,
    // or the user): children that lay inside it are moved and shrunk to stay inside.
    void keepChildrenInside(QSize before);

    AppState m_state;
    Transport* m_transport;
    Clock* m_clock;
    DialogService* m_dialogs;
    std::unique_ptr<DialogService> m_ownDialogs;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Exchange> m_exchange;
    std::optional<AppContext> m_context;
    QMdiArea* m_mdi = nullptr;
    QWidget* m_mdiViewport = nullptr; // where the area's children lie (watched for its size)
    QLabel* m_statusPanels[4] = {nullptr, nullptr, nullptr, nullptr};
    std::array<QPixmap, 25> m_digits;
    QPointer<QWidget> m_splash;
    QString m_documentsDir;
    std::function<bool(const QUrl&)> m_openUrl;
    QString m_helpFolder;
    bool m_documentsUnavailable = false;
    bool m_shown = false;
    bool m_closing = false; // the close questions are being asked

    std::unique_ptr<LiveMonitor> m_live;
    std::unique_ptr<RealTimeRecorder> m_realTime;
    std::unique_ptr<DataLogger> m_dataLogger;
    std::unique_ptr<MeterSetup> m_meterSetup;
    std::unique_ptr<FileCommands> m_fileCommands;
    std::unique_ptr<PrintCommands> m_printCommands;
    std::unique_ptr<ReportCommands> m_reportCommands;
    std::unique_ptr<VentilationCommands> m_ventilationCommands;
    TrayAlerts* m_trayAlerts = nullptr; // a child: lives as long as the window
    QPointer<TfrmHistory> m_history;
    // Last: it goes first, putting a recording's last readings in while the rest still stands.
    std::unique_ptr<ArchiveFeeder> m_archiveFeeder;
};
