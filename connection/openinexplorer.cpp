/*
 * Sends web addresses to the UrlOpener and absolute, existing folders to the desktop opener;
 * anything else returns false.
 */
#include "connection/openinexplorer.h"

#include "platform/urlopener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool OpenInExplorer(const QString &target, UrlOpener &urlOpener)
{
    const QUrl url(target, QUrl::StrictMode);
    if (UrlOpener::isWebAddress(url))
        return urlOpener.openUrl(url);

    const QFileInfo folder(target);
    // A relative path is refused even when it names a folder.
    if (folder.isAbsolute() && folder.isDir())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
    return false;
}
