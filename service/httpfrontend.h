#pragma once

#include "service/ratelimit.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QIODevice;

class QHttpServerResponder;

class Exchange;
class VisitorGateway;
class WebApi;
struct ServiceConfig;

// The web host: API scripts, uploads, updates, pages, pictures and the visitors' WebSocket.
// Paths are matched after runs of "/" are collapsed, since the console sends "//api/...".
class HttpFrontend final : public QAbstractHttpServer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpFrontend)

public:
    HttpFrontend(Exchange &exchange,
                 WebApi &webApi,
                 VisitorGateway &gateway,
                 const ServiceConfig &config,
                 QObject *parent = nullptr);

    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    // Listens through a RequestGate, which streams uploads before the HTTP server sees them.
    quint16 listen(const QHostAddress &address, quint16 port);

    struct Reply
    {
        int status = 200;
        QByteArray mimeType;
        QByteArray body;
        bool attachment = false;
        QString fileName = {}; // of an attachment, when known
    };
    // The whole routing, callable without a socket.
    Reply route(const QString &path,
                const QUrlQuery &query,
                const QByteArray &body,
                const QByteArray &userId,
                const QByteArray &session,
                const QByteArray &delivery,
                const QHostAddress &peer);

    // An upload judged by its headers: a refusal, or the operator it comes from.
    struct UploadCheck
    {
        std::optional<Reply> refusal;
        qint64 operatorId = 0;
    };
    UploadCheck checkUpload(const QByteArray &userId,
                            const QByteArray &session,
                            const QHostAddress &peer,
                            qint64 bodySize);
    // The body ("&filedata=" and Base64) is read and decoded piece by piece.
    Reply upload(const QUrlQuery &query, QIODevice &body, qint64 operatorId);

    // The answer of the upload script and the stored file's place; public for the tests.
    static bool validStoredName(const QString &name);
    // "attachment" with the name as RFC 6266 gives it: an ASCII fallback and the UTF-8 name.
    static QByteArray contentDisposition(const QString &fileName);
    QString normalisedPath(const QString &requestPath) const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void nameOfferedFile(qint64 operatorId, const QString &message);
    QString uploadPath(const QString &kind, const QString &name) const;
    QString namePath(const QString &storedName) const;
    Reply storedFile(const QString &kind, const QString &name);
    Reply userPicture(const QString &operatorId, const QString &file);
    Reply patchText();
    Reply programFile();
    Reply imScript(const QUrlQuery &query);
    Reply statistics(qint64 operatorId);
    Reply skinFile(const QString &name, const QString &suffix);
    Reply resource(const QString &name, const QByteArray &mimeType);
    void fetchFromConsole(const QString &address,
                          bool shareList,
                          const std::shared_ptr<QHttpServerResponder> &responder,
                          QTcpSocket *client);
    qint64 newestOperator();

    Exchange &m_exchange;
    WebApi &m_webApi;
    VisitorGateway &m_gateway;
    const ServiceConfig &m_config;
    RateLimit m_uploads; // per address
    QString m_baseUrl;
};
