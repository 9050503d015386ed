/*
 * Blocks every web-engine request whose address is neither a console resource nor on the web
 * host's scheme, host and port. interceptRequest applies the static allows() test to the host last
 * given to setWebHost.
 */
#include "dialog/webguard.h"

namespace {
int portOf(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return url.port(443);
    return url.port(80);
}
} // namespace

WebHostOnly::WebHostOnly(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{}

bool WebHostOnly::allows(const QUrl &webHost, const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc") || url.scheme() == QLatin1String("data"))
        return true;
    const bool web = url.scheme() == QLatin1String("http")
                     || url.scheme() == QLatin1String("https");
    // An unset or hostless webHost allows no web address at all.
    return web && webHost.isValid() && !webHost.host().isEmpty() && url.scheme() == webHost.scheme()
           && url.host() == webHost.host() && portOf(url) == portOf(webHost);
}

void WebHostOnly::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (!allows(m_webHost, info.requestUrl()))
        info.block(true);
}
