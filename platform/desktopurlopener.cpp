/*
 * Opens only addresses that isWebAddress accepts, through the desktop's default handler.
 */
#include "platform/desktopurlopener.h"

#include <QDesktopServices>

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    return isWebAddress(url) && QDesktopServices::openUrl(url);
}
