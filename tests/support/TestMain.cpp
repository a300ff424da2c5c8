/*
 * Builds a test main window whose services point at the test clock, the given dialog service and
 * paths inside the temporary folder. The openDocument hook records each URL and returns
 * openDocumentResult instead of asking the desktop. tick drives the live timer handler by hand.
 */
#include "TestMain.h"

#include "ui/live/LiveMonitor.h"

#include <QDir>
#include <QTimer>

TestMain::TestMain(Transport& transport, bool show) : TestMain(transport, dialogs, show) {}

TestMain::TestMain(Transport& transport, DialogService& dialogService, bool show) {
    // The window only receives these paths, so the folders are made first.
    QDir().mkpath(documentsDir());
    QDir().mkpath(programDir());
    MainServices s;
    s.transport = &transport;
    s.clock = &clock;
    s.dialogs = &dialogService;
    s.settingsFile = settingsFile();
    s.documentsDir = documentsDir();
    s.helpFolder = programDir();
    s.archivePath = archivePath();
    s.openDocument = [this](const QUrl& url) {
        openedDocuments << url;
        return openDocumentResult;
    };
    main = std::make_unique<TfrmMain>(s);
    main->resize(1280, 900);
    if (show) main->show();
}

TestMain::~TestMain() {
    // Destroys the window before openedDocuments and openDocumentResult, which its openDocument
    // hook uses.
    main.reset();
}

void TestMain::tick(int n) {
    for (int i = 0; i < n; ++i) {
        // The clock moves before each handler call, so every call sees 500 more.
        clock.advance(500);
        main->live().MainTimerTimer();
    }
}
