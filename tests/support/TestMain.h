#pragma once
// A main window made for tests: a given transport, a test clock, scripted dialogs (or another
// dialog service, such as the program's own), and a settings file and documents folder inside
// a temporary folder.
#include "ScriptedDialogs.h"
#include "link/Clock.h"
#include "ui/app/Umain.h"

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

struct TestMain {
    explicit TestMain(Transport& transport, bool show = false);
    // The same with another dialog service, the real one for instance (then `dialogs` goes
    // unused).
    TestMain(Transport& transport, DialogService& dialogService, bool show = false);
    ~TestMain();

    // Fires MainTimer's handler n times, advancing the clock by the timer interval each time.
    void tick(int n = 1);

    QTemporaryDir dir;
    TestClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmMain> main;
    // Documents the window asked the desktop to open; openDocumentResult is the desktop's answer.
    QList<QUrl> openedDocuments;
    bool openDocumentResult = true;

    QString settingsFile() const { return dir.filePath(QStringLiteral("settings.ini")); }
    QString documentsDir() const { return dir.filePath(QStringLiteral("Documents")); }
    // Stands for the executable's folder where the window looks for its help page.
    QString programDir() const { return dir.filePath(QStringLiteral("program")); }
    // The archive the window feeds: each test window its own.
    QString archivePath() const { return dir.filePath(QStringLiteral("archive.sqlite")); }

    // The newest child window of the main window that is a T (by the order they were opened);
    // null when none is open.
    template <typename T> T* newestChild() const {
        const QList<QMdiSubWindow*> frames =
            main->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (T* w = qobject_cast<T*>((*it)->widget())) return w;
        return nullptr;
    }
};
