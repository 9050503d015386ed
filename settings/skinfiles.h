#pragma once

#include <QString>
#include <QStringList>

// The skin files of the folder "themes": "<name>.skn" (the style sheet) and "<name>.jpg"
// (its preview, optional).
namespace SkinFiles {
// The skin files of the folder, sorted by name without regard to case.
QStringList list(const QString &themesFolder);
// A name that can stand in a file name as it is: not empty, no path separator, no "..", no
// control character. Names from the online panel are used only when plain.
bool isPlainName(const QString &name);
QString skinPath(const QString &themesFolder, const QString &name);
QString previewPath(const QString &themesFolder, const QString &name);
} // namespace SkinFiles
