#include "connection/openinexplorer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool OpenInExplorer(const QString &target)
{
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https")
        && !url.host().isEmpty())
        return QDesktopServices::openUrl(url);

    const QFileInfo folder(target);
    if (folder.isAbsolute() && folder.isDir())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
    return false;
}
