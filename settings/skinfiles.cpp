/*
 * Lists the .skn files of a themes folder and joins a skin name with that folder into its
 * style-sheet or preview path.
 */
#include "settings/skinfiles.h"

#include <QDir>

#include <algorithm>

QStringList SkinFiles::list(const QString &themesFolder)
{
    return QDir(themesFolder)
        .entryList({QStringLiteral("*.skn")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

bool SkinFiles::isPlainName(const QString &name)
{
    // "blue" passes; "../x", "a/b", "a\\b" and even "a..b" fail, as does a name containing any
    // character of Unicode category Cc.
    return !name.isEmpty() && !name.contains(QLatin1String(".."))
           && std::none_of(name.cbegin(), name.cend(), [](QChar c) {
                  return c == QLatin1Char('/') || c == QLatin1Char('\\')
                         || c.category() == QChar::Other_Control;
              });
}

QString SkinFiles::skinPath(const QString &themesFolder, const QString &name)
{
    // The name is joined as given; no check is made here.
    return QDir(themesFolder).filePath(name + QStringLiteral(".skn"));
}

QString SkinFiles::previewPath(const QString &themesFolder, const QString &name)
{
    return QDir(themesFolder).filePath(name + QStringLiteral(".jpg"));
}
