#include "cli/gui/GuiCommands.h"
#include "link/Clock.h"
#include "link/Transport.h"
#include "link/TransportFactory.h"
#include "ui/app/DesktopIdentity.h"
#include "ui/app/Uabout.h"
#include "ui/app/Umain.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    // Commands, help, the version and bad usage end here, before any display is needed.
    cli::WindowStart start;
    if (const std::optional<int> exit = cli::run(argc, argv, &start, cli::drawingCommands()))
        return *exit;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Q7320"));
    applyDesktopIdentity();

    core::Result<std::unique_ptr<Transport>> opened = createTransport(
        start.meter, Clock::system(), start.record, RecordSaving::AsItGoes, start.serial);
    if (!opened) {
        std::fprintf(stderr, "q7320: %s\n", qPrintable(opened.message()));
        return 2;
    }
    std::unique_ptr<Transport> transport = std::move(*opened);

    try {
        // The about box shows as a splash while the main window is made.
        auto* splash = new TfrmAbout;
        splash->BitBtn1->hide();
        splash->show();
        splash->repaint();
        QApplication::processEvents();

        MainServices services;
        services.transport = transport.get();
        TfrmMain main(services);
        main.setSplash(splash);
        // Without a window manager "maximised" means nothing; fill the screen anyway.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            main.setGeometry(screen->availableGeometry());
        main.showMaximized();
        // Files named on the command line open once the window is up, as File > Open opens
        // them.
        QTimer::singleShot(
            0, &main, [&main, files = start.files] { cli::openFiles(main.fileCommands(), files); });
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Q7320"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
