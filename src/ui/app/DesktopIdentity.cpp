/*
 * Gives the application its desktop file name and window icon, preferring the theme's icon over
 * the built-in one.
 */
#include "ui/app/DesktopIdentity.h"

#include "Version.h"
#include "ui/resources/Resources.h"

#include <QApplication>

QIcon programIcon() {
    initQ7320Resources();
    return QIcon::fromTheme(QStringLiteral("q7320"), QIcon(QStringLiteral(":/icons/q7320.svg")));
}

void applyDesktopIdentity() {
    QGuiApplication::setDesktopFileName(QStringLiteral(Q7320_APP_ID));
    QApplication::setWindowIcon(programIcon());
}
