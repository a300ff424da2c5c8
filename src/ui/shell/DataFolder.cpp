#include "ui/shell/DataFolder.h"

#include "core/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString resolveDataFolder(const QString& documentsDir) {
    if (documentsDir.isEmpty()) return QString();
    const QString folder = QDir(documentsDir).filePath(QStringLiteral("Q7320"));
    const QFileInfo info(folder);
    // A folder made here is its owner's alone: it holds when the household was at home.
    if (info.isDir() || (!info.exists() && SafeFile::makePrivateFolder(folder)))
        return folder + QLatin1Char('/');
    return documentsDir;
}

QString dataFolderOrProgramFolder(const QString& dataFolder) {
    if (!dataFolder.isEmpty()) return dataFolder;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
