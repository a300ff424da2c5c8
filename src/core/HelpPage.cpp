/*
 * Lists the help page's candidate places in the order they are tried, and returns the first one
 * that is a regular file, or an empty text when none is.
 */
#include "core/HelpPage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QStringList helpPageCandidates(const QString& programFolder) {
    const QString name = QString::fromLatin1(HelpPageName);
    const QDir program(programFolder);
    // From <prefix>/lib/q7320, the second place cleans to <prefix>/share/q7320/Q7320HELP.htm.
    QStringList places{program.filePath(name), QDir::cleanPath(program.filePath(
                                                   QStringLiteral("../../share/q7320/") + name))};
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString path = QDir(data).filePath(QStringLiteral("q7320/") + name);
        if (!places.contains(path)) places << path;
    }
    return places;
}

QString findHelpPage(const QString& programFolder) {
    for (const QString& path : helpPageCandidates(programFolder))
        if (QFileInfo(path).isFile()) return path;
    return QString();
}
