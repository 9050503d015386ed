#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// The pages that show outside HTML (the transcript and the history viewer) load only from the
// service's own host and from the console's own resources: any other address would learn the
// operator's address, or restyle the page from outside.
class WebHostOnly final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebHostOnly)

public:
    explicit WebHostOnly(QObject *parent = nullptr);

    // Same scheme, host and port as webHost, or a resource of the console (qrc:, data:).
    static bool allows(const QUrl &webHost, const QUrl &url);

    void setWebHost(const QUrl &webHost) { m_webHost = webHost; }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QUrl m_webHost;
};
