#pragma once

#include <QUrl>

// Opens web addresses in the desktop's browser. Only http and https addresses are opened;
// anything else is refused, so outside input never starts a program or opens a file.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // False when the address was refused or could not be handed to the desktop.
    virtual bool openUrl(const QUrl &url) = 0;

    static bool isWebAddress(const QUrl &url)
    {
        return url.isValid() && !url.host().isEmpty()
               && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    }
};
