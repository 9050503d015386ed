/*
 * HttpFrontend is the HTTP side of the service, built on QAbstractHttpServer. listen puts a
 * RequestGate in front of it. handleRequest normalises the path and passes WebSocket upgrades on
 * to the visitor gateway. Share lists and shared files are fetched from local consoles without
 * blocking; every other request goes through route, which maps each path to a Reply. Replies carry
 * nosniff and Connection: close. Uploads are checked for a session, a rate and a size, then
 * decoded from Base64 in pieces into a randomly named file. A side file records the uploading
 * operator and gains the offered name once that operator's console sends the offer.
 */
#include "service/httpfrontend.h"

#include "service/config.h"
#include "service/exchange.h"
#include "service/gifimage.h"
#include "service/pages.h"
#include "service/requestgate.h"
#include "service/visitorgateway.h"
#include "service/webapi.h"

#include "platform/gbk.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {
const QByteArray textPlain = QByteArrayLiteral("text/plain; charset=utf-8");
const QByteArray textHtml = QByteArrayLiteral("text/html; charset=utf-8");
const QByteArray imageGif = QByteArrayLiteral("image/gif");
// A console fetch that takes longer than 10 s is answered as if nothing came.
constexpr int consoleTimeoutMs = 10000;

struct Skin
{
    const char16_t *name;
    Rgb colour;
};
// Each name is both a skin list entry and a path part, so it must match route's letters-and-digits
// pattern.
const Skin skins[] = {{u"Blue", rgb(0x3b, 0x6e, 0xb8)},
                      {u"Green", rgb(0x3a, 0x9a, 0x5c)},
                      {u"Graphite", rgb(0x55, 0x5b, 0x66)}};

HttpFrontend::Reply text(const QString &body, int status = 200)
{
    // A plain-text reply encoded as UTF-8, shown inline rather than as a download.
    return {status, textPlain, body.toUtf8(), false};
}

HttpFrontend::Reply notFound()
{
    return text(QStringLiteral("404 not found"), 404);
}

QByteArray mimeFor(const QString &suffix)
{
    const QString s = suffix.toLower();
    if (s == QStringLiteral("gif"))
        return imageGif;
    if (s == QStringLiteral("png"))
        return QByteArrayLiteral("image/png");
    // Suffixes are compared in lower case; unknown ones become a plain byte download.
    if (s == QStringLiteral("jpg") || s == QStringLiteral("peg") || s == QStringLiteral("jpeg"))
        return QByteArrayLiteral("image/jpeg");
    if (s == QStringLiteral("bmp"))
        return QByteArrayLiteral("image/bmp");
    return QByteArrayLiteral("application/octet-stream");
}

QString colourName(Rgb c)
{
    return QString::asprintf("#%02x%02x%02x", red(c), green(c), blue(c));
}

QString skinStyleSheet(const Skin &skin)
{
    const QString colour = colourName(skin.colour);
    // Moves each channel three quarters of the way toward white, e.g. 0x3b (59) becomes 59 +
    // 196·3/4 = 206.
    const auto lighter = [](int v) { return v + (255 - v) * 3 / 4; };
    const QString light = colourName(
        rgb(lighter(red(skin.colour)), lighter(green(skin.colour)), lighter(blue(skin.colour))));
    // A Qt style sheet that names the skin in a leading comment: light backgrounds, with buttons,
    // borders and the selected tab in the skin colour.
    return QStringLiteral("/* ") + QString::fromUtf16(skin.name)
           + QStringLiteral(" */\nQWidget { background: ") + light
           + QStringLiteral("; }\nQPushButton, QToolButton { background: ") + colour
           + QStringLiteral("; color: white; border: 1px solid ") + colour
           + QStringLiteral(
               "; padding: 3px 8px; }\nQTreeView, QTextEdit, QLineEdit, QPlainTextEdit "
               "{ background: white; border: 1px solid ")
           + colour + QStringLiteral("; }\nQTabBar::tab:selected { background: ") + colour
           + QStringLiteral("; color: white; }\n");
}
} // namespace

HttpFrontend::HttpFrontend(Exchange &exchange,
                           WebApi &webApi,
                           VisitorGateway &gateway,
                           const ServiceConfig &config,
                           QObject *parent)
    : QAbstractHttpServer(parent)
    , m_exchange(exchange)
    , m_webApi(webApi)
    , m_gateway(gateway)
    , m_config(config)
    , m_uploads(config.uploadsPerHour, 3600)
{
    // Takes every pending connection on each signal, not only the first.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections())
            m_gateway.adopt(nextPendingWebSocketConnection());
    });
    // Console messages to visitors are watched for file offers, which name their uploads.
    connect(&m_exchange, &Exchange::consoleSent, this, &HttpFrontend::nameOfferedFile);
}

quint16 HttpFrontend::listen(const QHostAddress &address, quint16 port)
{
    // The gate is owned by this server. When listening fails it is deleted and 0 is returned, so
    // the caller sees 0 as failure; otherwise the bound port is returned, which matters when port
    // 0 was asked.
    auto *gate = new RequestGate(*this, m_config, this);
    if (!gate->listen(address, port)) {
        delete gate;
        return 0;
    }
    bind(gate);
    return gate->serverPort();
}

QString HttpFrontend::normalisedPath(const QString &requestPath) const
{
    // Runs of slashes collapse to one, e.g. "/api//x" becomes "/api/x".
    static const QRegularExpression slashes(QStringLiteral("/{2,}"));
    QString path = requestPath;
    path.replace(slashes, QStringLiteral("/"));
    // The HTTP parser reads a target that begins with "//" as "//host/path" and keeps only the
    // path: the console's "//api/getdata.php" arrives as "/getdata.php".
    if (path == QStringLiteral("/getdata.php") || path == QStringLiteral("/getfile.php"))
        path.prepend(QStringLiteral("/api"));
    // A public address with a path ("http://host/pelora/") serves below that path.
    const QString prefix = QUrl(m_baseUrl).path();
    // A base path of "/pelora/" (8 characters) turns "/pelora/im.php" into "/im.php", keeping the
    // leading slash; a base path of "/" leaves paths unchanged.
    if (prefix.size() > 1 && path.startsWith(prefix))
        path = path.mid(prefix.size() - 1);
    return path;
}

bool HttpFrontend::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // An upgrade request accepted here without an answer goes on to the WebSocket side.
    if (request.value(QByteArrayLiteral("Upgrade")).compare("websocket", Qt::CaseInsensitive) == 0)
        return normalisedPath(request.url().path()) == QStringLiteral("/ws");
    // An upgrade is accepted only for "/ws"; any other upgrade path returns false.
    const QString path = normalisedPath(request.url().path());
    if (path == QStringLiteral("/api/sharelist.php")
        || path == QStringLiteral("/api/sharefile.php")) {
        // The console address comes fully decoded from "addr". The responder is shared because the
        // answer is written later, from socket callbacks.
        fetchFromConsole(request.query().queryItemValue(QStringLiteral("addr"), QUrl::FullyDecoded),
                         path.endsWith(QStringLiteral("list.php")),
                         std::make_shared<QHttpServerResponder>(makeResponder(request, socket)),
                         socket);
        return true;
    }
    // The caller's address is resolved through the configured trusted proxy before routing.
    const Reply reply = route(path,
                              request.query(),
                              request.body(),
                              request.value(QByteArrayLiteral("Pelora_UserID")),
                              request.value(QByteArrayLiteral("Pelora_Session")),
                              request.value(QByteArrayLiteral("Pelora_Delivery")),
                              m_config.clientAddress(request.remoteAddress(),
                                                     request.value(
                                                         QByteArrayLiteral("X-Forwarded-For"))));
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = QHttpServerResponder::StatusCode(reply.status);
    // One request per connection: the next one, perhaps an upload, then meets the gate first.
    const std::pair<QByteArray, QByteArray> close{QByteArrayLiteral("Connection"),
                                                  QByteArrayLiteral("close")};
    // Downloads carry Content-Disposition and no Cache-Control; all other replies are marked
    // no-cache.
    if (reply.attachment) {
        responder.write(reply.body,
                        {{QByteArrayLiteral("Content-Type"), reply.mimeType},
                         {QByteArrayLiteral("Content-Disposition"),
                          contentDisposition(reply.fileName)},
                         {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
                         close},
                        status);
    } else {
        responder.write(reply.body,
                        {{QByteArrayLiteral("Content-Type"), reply.mimeType},
                         {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
                         {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")},
                         close},
                        status);
    }
    return true;
}

void HttpFrontend::fetchFromConsole(const QString &address,
                                    bool shareList,
                                    const std::shared_ptr<QHttpServerResponder> &responder,
                                    QTcpSocket *client)
{
    // The console answers "GET /" (its share list) and "GET /path" (a shared file) with the bare
    // bytes, which a browser cannot read; the share panel and the visitors' links come through
    // here. Only consoles on this machine are asked.
    const QUrl url(address);
    const QHostAddress host(url.host());
    // Refused unless the URL is http, its host is a literal loopback address (a host name gives a
    // null address and fails) and its port was announced by a console at login.
    if (url.scheme() != QStringLiteral("http") || !host.isLoopback() || url.port() <= 0
        || !m_exchange.isConsolePort(quint16(url.port()))) {
        responder->write(QByteArrayLiteral("not a local console"),
                         textPlain,
                         QHttpServerResponder::StatusCode::BadRequest);
        return;
    }
    // peer is owned by this server and deleted in finish. The shared flags and buffer tie the
    // callbacks below together.
    auto *peer = new QTcpSocket(this);
    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    auto refused = std::make_shared<bool>(false);
    const qint64 limit = m_config.maxUploadBytes;
    // finish can be reached by disconnect, error and the timer, often more than one of them;
    // answered makes only the first call do anything.
    auto finish = [peer,
                   received,
                   answered,
                   refused,
                   responder,
                   shareList,
                   client = QPointer<QTcpSocket>(client)] {
        if (*answered)
            return;
        *answered = true;
        peer->deleteLater();
        // The QPointer turns null if the browser's socket was deleted meanwhile.
        if (!client) // the panel has gone meanwhile
            return;
        // Too big, or cut off by the time limit: nothing rather than a part.
        QByteArray body = *refused ? QByteArray() : *received;
        // Missing and empty files come with headers; everything else comes bare.
        if (body.startsWith("HTTP/")) {
            // A reply with headers is kept only for status 200, and then only its body after the
            // blank line; any other status gives an empty body.
            const bool ok = body.startsWith("HTTP/1.1 200");
            body = ok ? body.mid(body.indexOf("\r\n\r\n") + 4) : QByteArray();
        }
        if (!shareList) {
            // An empty body answers 404; anything else goes out as a byte download.
            if (body.isEmpty())
                responder->write(QHttpServerResponder::StatusCode::NotFound);
            else
                responder->write(body,
                                 {{QByteArrayLiteral("Content-Type"),
                                   QByteArrayLiteral("application/octet-stream")},
                                  {QByteArrayLiteral("Content-Disposition"),
                                   QByteArrayLiteral("attachment")}});
            return;
        }
        // The list arrives in GBK. It is passed on only if it has a "<node" element, with its
        // encoding declaration changed to match the UTF-8 it is re-encoded into.
        QString xml = Gbk::decode(body);
        // Only a share list is passed on, whatever else might listen on that port.
        if (!xml.contains(QStringLiteral("<node"))) {
            responder->write(QHttpServerResponder::StatusCode::NotFound);
        } else {
            xml.replace(QStringLiteral("\"gb2312\""), QStringLiteral("\"utf-8\""));
            responder->write(xml.toUtf8(), QByteArrayLiteral("text/xml; charset=utf-8"));
        }
    };
    // A share list asks for "/", a file for the URL's encoded path.
    const QByteArray target = shareList ? QByteArrayLiteral("/")
                                        : url.path(QUrl::FullyEncoded).toLatin1();
    connect(peer, &QTcpSocket::connected, peer, [peer, target] {
        // A bare request line and an empty line, with no other headers.
        peer->write("GET " + target + " HTTP/1.1\r\n\r\n");
    });
    connect(peer, &QTcpSocket::readyRead, peer, [peer, received, refused, limit] {
        received->append(peer->readAll());
        // Going over maxUploadBytes sets refused and aborts the connection, which then reaches
        // finish with an empty answer.
        if (received->size() > limit) {
            *refused = true;
            peer->abort();
        }
    });
    connect(peer, &QTcpSocket::disconnected, this, finish);
    connect(peer, &QTcpSocket::errorOccurred, this, finish);
    // With peer as context, the timer does nothing once peer is deleted.
    QTimer::singleShot(consoleTimeoutMs, peer, [refused, finish] {
        *refused = true;
        finish();
    });
    // Connects only after every handler is wired up.
    peer->connectToHost(host, quint16(url.port()));
}

void HttpFrontend::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

HttpFrontend::Reply HttpFrontend::route(const QString &path,
                                        const QUrlQuery &query,
                                        const QByteArray &body,
                                        const QByteArray &userId,
                                        const QByteArray &session,
                                        const QByteArray &delivery,
                                        const QHostAddress &peer)
{
    // Exact paths are tried first, then the patterns below; the first match answers.
    if (path == QStringLiteral("/api/getdata.php")) {
        return text(
            m_webApi.answer(body, userId, session, delivery, peer, QDateTime::currentDateTime()));
    }
    if (path == QStringLiteral("/api/getfile.php")) {
        // The session, rate and size checks come before the body is decoded; the in-memory body is
        // wrapped in a QBuffer so upload can read it in pieces.
        const UploadCheck check = checkUpload(userId, session, peer, body.size());
        if (check.refusal)
            return *check.refusal;
        QBuffer buffer;
        buffer.setData(body);
        buffer.open(QIODevice::ReadOnly);
        return upload(query, buffer, check.operatorId);
    }
    if (path == QStringLiteral("/api/patch.php"))
        return patchText();
    if (path == QStringLiteral("/peloradata/patch/pelora.exe"))
        return programFile();
    if (path == QStringLiteral("/im.php"))
        return imScript(query);
    if (path == QStringLiteral("/api/report.php")) {
        const std::optional<qint64> operatorId = m_webApi.sessionOperator(userId, session);
        // Statistics are given only for the session's own operator; a missing or different id
        // answers 403.
        if (!operatorId || query.queryItemValue(QStringLiteral("id")).toLongLong() != *operatorId)
            return text(QStringLiteral("403 forbidden"), 403);
        return statistics(*operatorId);
    }
    if (path == QStringLiteral("/api/skinlist.php")) {
        QString names;
        // Gives "|Blue|Green|Graphite", with a bar before every name.
        for (const Skin &skin : skins)
            names += u'|' + QString::fromUtf16(skin.name);
        return text(names);
    }
    if (path == QStringLiteral("/") || path == QStringLiteral("/demo.htm")) {
        // An id that is not a number reads as 0; without an id, the newest account is used.
        const qint64 id = query.hasQueryItem(QStringLiteral("id"))
                              ? query.queryItemValue(QStringLiteral("id")).toLongLong()
                              : newestOperator();
        return {200, textHtml, Pages::samplePage(m_baseUrl, id).toUtf8(), false};
    }

    // The kind is pic or file; the name is checked by validStoredName before any file is opened.
    static const QRegularExpression stored(
        QStringLiteral("^/peloradata/upload/(pic|file)/([^/]+)$"));
    if (const QRegularExpressionMatch m = stored.match(path); m.hasMatch())
        return storedFile(m.captured(1), m.captured(2));
    // Up to 18 digits always fits a qint64, and only these three file names are served.
    static const QRegularExpression userPic(QStringLiteral(
        "^/peloradata/userdata/(\\d{1,18})/(icon/online\\.gif|icon/offline\\.gif|face\\.gif)$"));
    if (const QRegularExpressionMatch m = userPic.match(path); m.hasMatch())
        return userPicture(m.captured(1), m.captured(2));
    static const QRegularExpression defaultIcon(
        QStringLiteral("^/themes/hosk/icon/default/(online|offline)\\.gif$"));
    if (const QRegularExpressionMatch m = defaultIcon.match(path); m.hasMatch())
        return {200,
                imageGif,
                GifImage::statusIcon(m.captured(1) == QStringLiteral("online")),
                false};
    // The skin is looked up by name in the fixed table; the suffix picks the style sheet or the
    // preview.
    static const QRegularExpression skin(
        QStringLiteral("^/peloradata/themes/([A-Za-z0-9]+)\\.(zip|jpg)$"));
    if (const QRegularExpressionMatch m = skin.match(path); m.hasMatch())
        return skinFile(m.captured(1), m.captured(2));
    // Any name of 1–20 letters or digits gets its own face.
    static const QRegularExpression smiley(
        QStringLiteral("^/images/smiley/([A-Za-z0-9]{1,20})\\.gif$"));
    if (const QRegularExpressionMatch m = smiley.match(path); m.hasMatch())
        return {200, imageGif, GifImage::smiley(m.captured(1)), false};
    if (path == QStringLiteral("/images/dialog_dot.gif"))
        return {200, imageGif, GifImage::dialogDot(), false};
    if (path == QStringLiteral("/images/dialog_info.gif"))
        return {200, imageGif, GifImage::dialogInfo(), false};

    // Static pages and the four panels, all from the service's own resources.
    static const QRegularExpression panel(
        QStringLiteral("^/api/(showpic|skins|share|report)\\.swf$"));
    // The panel's name selects the HTML resource, e.g. "/api/share.swf" serves share.html.
    if (const QRegularExpressionMatch m = panel.match(path); m.hasMatch())
        return resource(m.captured(1) + QStringLiteral(".html"), textHtml);
    if (path == QStringLiteral("/help.htm"))
        return resource(QStringLiteral("help.htm"), textHtml);
    if (path == QStringLiteral("/dialog.htm"))
        return resource(QStringLiteral("dialog.htm"), textHtml);
    if (path == QStringLiteral("/api/panel.js"))
        return resource(QStringLiteral("panel.js"),
                        QByteArrayLiteral("application/javascript; charset=utf-8"));
    return notFound();
}

HttpFrontend::Reply HttpFrontend::resource(const QString &name, const QByteArray &mimeType)
{
    // Read from the program's compiled-in Qt resources.
    QFile file(QStringLiteral(":/www/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    return {200, mimeType, file.readAll(), false};
}

bool HttpFrontend::validStoredName(const QString &name)
{
    // 32 lowercase hex digits, a dot and a 1–8 character suffix, the shape upload gives its names;
    // no separator can pass, so a name cannot leave its folder.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.[A-Za-z0-9]{1,8}$"));
    return pattern.match(name).hasMatch();
}

HttpFrontend::UploadCheck HttpFrontend::checkUpload(const QByteArray &userId,
                                                    const QByteArray &session,
                                                    const QHostAddress &peer,
                                                    qint64 bodySize)
{
    const std::optional<qint64> operatorId = m_webApi.sessionOperator(userId, session);
    // Refusals are text answers with status 200 and operator 0.
    if (!operatorId)
        return {text(QStringLiteral("上传失败：请重新登录")), 0};
    // With the default 20 MiB file limit, a body may be at most (20971520 + 2) / 3 · 4 + 1024 =
    // 27963052 bytes.
    if (!m_uploads.allow(peer, QDateTime::currentDateTime()))
        return {text(QStringLiteral("上传失败：上传太频繁，请稍后再试")), 0};
    // Judged by its length alone, before a byte of it is read.
    if (bodySize > m_config.maxUploadBodyBytes())
        return {text(QStringLiteral("上传失败：文件太大")), 0};
    return {std::nullopt, *operatorId};
}

QString HttpFrontend::uploadPath(const QString &kind, const QString &name) const
{
    return QDir(m_config.dataDir).filePath(QStringLiteral("upload/") + kind + u'/' + name);
}

// Side files live in upload/names, and the first line of each is the uploading operator's number.
QString HttpFrontend::namePath(const QString &storedName) const
{
    // Beside the uploads, not among them: the operator's number, then the offered name.
    return QDir(m_config.dataDir).filePath(QStringLiteral("upload/names/") + storedName);
}

HttpFrontend::Reply HttpFrontend::upload(const QUrlQuery &query, QIODevice &body, qint64 operatorId)
{
    const QString token = query.queryItemValue(QStringLiteral("token"));
    // The token picks the folder, pic or file; any other value is refused.
    if (token != QStringLiteral("pic") && token != QStringLiteral("file"))
        return text(QStringLiteral("上传失败：未知的上传类型"));
    // The file type only ever becomes a suffix of a name we make; anything else is refused.
    static const QRegularExpression suffixPattern(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    QString suffix = query.queryItemValue(QStringLiteral("filetype"));
    // A missing or ill-formed file type becomes the suffix "bin".
    if (!suffixPattern.match(suffix).hasMatch())
        suffix = QStringLiteral("bin");
    // The data field follows the few other form fields, all within the first kilobyte.
    const QByteArray start = body.peek(1024);
    // peek leaves the body unread; everything after "filedata=" to the end of the body is taken as
    // the Base64 data.
    const qsizetype at = start.indexOf("filedata=");
    if (at < 0)
        return text(QStringLiteral("上传失败：没有文件数据"));
    // Skips the field name and the nine characters of "filedata=".
    body.skip(at + 9);

    const QDir folder(QDir(m_config.dataDir).filePath(QStringLiteral("upload/") + token));
    if (!folder.mkpath(QStringLiteral(".")))
        return text(QStringLiteral("上传失败：无法保存文件"));
    // 16 bytes from the system generator give a 32-digit hex name.
    QByteArray random(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), 4);
    const QString name = QString::fromLatin1(random.toHex()) + u'.' + suffix.toLower();
    // QSaveFile writes to a temporary file that appears under its name only on commit; each early
    // return below leaves no file behind.
    QSaveFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return text(QStringLiteral("上传失败：无法保存文件"));
    // Decoded in pieces of whole four-character groups; other characters are skipped, as
    // QByteArray::fromBase64 does.
    static const QRegularExpression notBase64(QStringLiteral("[^A-Za-z0-9+/=_-]"));
    // Standard and URL-safe Base64 characters are kept; everything else is removed before
    // decoding.
    QByteArray pending;
    qint64 size = 0;
    while (!body.atEnd() || !pending.isEmpty()) {
        pending += QString::fromLatin1(body.read(64 * 1024)).remove(notBase64).toLatin1();
        // Before the end, only whole groups of four are decoded, e.g. 10 pending characters decode
        // 8 and keep 2; at the end, whatever remains is decoded.
        const qsizetype whole = body.atEnd() ? pending.size() : pending.size() / 4 * 4;
        const QByteArray data = QByteArray::fromBase64(pending.left(whole));
        pending.remove(0, whole);
        size += data.size();
        // The decoded size is checked after each piece, so an oversized file is refused before all
        // of it is written.
        if (size > m_config.maxUploadBytes)
            return text(QStringLiteral("上传失败：文件太大"));
        if (file.write(data) != data.size())
            return text(QStringLiteral("上传失败：无法保存文件"));
    }
    // A body that decodes to nothing is refused.
    if (size == 0)
        return text(QStringLiteral("上传失败：文件数据无效"));
    if (!file.commit())
        return text(QStringLiteral("上传失败：无法保存文件"));
    // Whose upload it is, so that only that operator's file offer names it.
    QSaveFile owner(namePath(name));
    // Only "file" uploads get a side file. If it cannot be written, the upload has no recorded
    // owner and nameOfferedFile later leaves it unnamed.
    if (token == QStringLiteral("file") && QDir().mkpath(QFileInfo(owner.fileName()).path())
        && owner.open(QIODevice::WriteOnly)) {
        owner.write(QByteArray::number(operatorId) + '\n');
        owner.commit();
    }
    // The answer is "OK" followed by the file's public address.
    return text(QStringLiteral("OK") + m_baseUrl + QStringLiteral("peloradata/upload/") + token
                + u'/' + name);
}

void HttpFrontend::nameOfferedFile(qint64 operatorId, const QString &message)
{
    // "14" TAB stored name TAB the file's own name, as the console offers an upload.
    const QStringList fields = message.split(u'\t');
    // An offer needs at least three fields, code "14" and a well-formed stored name.
    if (fields.size() < 3 || fields.at(0) != QStringLiteral("14") || !validStoredName(fields.at(1)))
        return;
    QFile side(namePath(fields.at(1)));
    // The offer is taken only when the side file's first line is this operator's number.
    if (!side.open(QIODevice::ReadOnly)
        || side.readLine().trimmed() != QByteArray::number(operatorId))
        return;
    side.close();
    // Only the last path component of the offered name is kept, at most 200 characters, with
    // control characters removed; e.g. "C:\docs\a.txt" becomes "a.txt".
    QString title = fields.at(2).section(u'/', -1).section(u'\\', -1).left(200);
    title.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    QSaveFile named(side.fileName());
    if (!named.open(QIODevice::WriteOnly))
        return;
    // Rewrites the side file as the owner line followed by the name.
    named.write(QByteArray::number(operatorId) + '\n' + title.toUtf8());
    named.commit();
}

QByteArray HttpFrontend::contentDisposition(const QString &fileName)
{
    if (fileName.isEmpty())
        return QByteArrayLiteral("attachment");
    QByteArray fallback;
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        // The quoted fallback keeps printable ASCII other than quote and backslash and turns
        // everything else into "_", e.g. "报告.txt" becomes "__.txt"; filename* carries the full
        // UTF-8 name, percent-encoded.
        fallback += u >= 0x20 && u < 0x7f && u != u'"' && u != u'\\' ? char(u) : '_';
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''"
           + QUrl::toPercentEncoding(fileName);
}

HttpFrontend::Reply HttpFrontend::storedFile(const QString &kind, const QString &name)
{
    if (!validStoredName(name))
        return notFound();
    QFile file(uploadPath(kind, name));
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    const QByteArray mime = mimeFor(QFileInfo(name).suffix());
    // Only pictures are shown inline; everything else is a download, never a page.
    const bool picture = kind == QStringLiteral("pic") && mime.startsWith("image/");
    // Inline only for the pic kind with an image type (gif, png, jpeg or bmp); every other file is
    // a download.
    QString fileName;
    // The name is whatever follows the side file's first line; it stays empty with no side file or
    // no offer yet, which gives a plain "attachment".
    if (QFile side(namePath(name)); !picture && side.open(QIODevice::ReadOnly)) {
        side.readLine();
        fileName = QString::fromUtf8(side.readAll());
    }
    return {200,
            picture ? mime : QByteArrayLiteral("application/octet-stream"),
            file.readAll(),
            !picture,
            fileName};
}

HttpFrontend::Reply HttpFrontend::userPicture(const QString &operatorId, const QString &file)
{
    // The folder comes from WebApi for the operator's number; the file is one of the three names
    // the route pattern allows.
    QFile picture(
        QDir(WebApi::userFolder(m_config.dataDir, operatorId.toLongLong())).filePath(file));
    if (!picture.open(QIODevice::ReadOnly))
        return notFound();
    const QByteArray bytes = picture.readAll();
    // The type is judged from the first bytes; anything that is neither PNG nor JPEG is served as
    // GIF.
    const QByteArray mime = bytes.startsWith("\x89PNG")    ? QByteArrayLiteral("image/png")
                            : bytes.startsWith("\xff\xd8") ? QByteArrayLiteral("image/jpeg")
                                                           : imageGif;
    return {200, mime, bytes, false};
}

HttpFrontend::Reply HttpFrontend::patchText()
{
    QString notes;
    if (!m_config.releaseNotesFile.isEmpty()) {
        QFile file(m_config.releaseNotesFile);
        if (file.open(QIODevice::ReadOnly))
            notes = QString::fromUtf8(file.readAll()).trimmed();
    }
    // Without readable notes, the answer uses a fixed label followed by the latest version.
    if (notes.isEmpty())
        notes = QStringLiteral("悦语台 ") + m_config.latestVersion;
    // Blocks are separated by an empty line, so the notes must not contain one.
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Blank lines collapse into one line break, e.g. "a\n \nb" becomes "a\nb"; line breaks then
    // become CRLF.
    static const QRegularExpression emptyLines(QStringLiteral("\n\\s*\n"));
    notes.replace(emptyLines, QStringLiteral("\n"));
    notes.replace(u'\n', QStringLiteral("\r\n"));

    QString digest;
    QFile program(m_config.programFile);
    if (!m_config.programFile.isEmpty() && program.open(QIODevice::ReadOnly)) {
        // The digest is the program file's SHA-256 in hex; it is empty when no program file is set
        // or it cannot be read.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&program);
        digest = QString::fromLatin1(hash.result().toHex());
    }
    // Layout: version, blank line, notes, blank line, digest, each ended with CRLF, all encoded as
    // GBK.
    const QString answer = m_config.latestVersion + QStringLiteral("\r\n\r\n") + notes
                           + QStringLiteral("\r\n\r\n") + digest + QStringLiteral("\r\n");
    return {200, QByteArrayLiteral("text/plain; charset=gbk"), Gbk::encode(answer), false};
}

HttpFrontend::Reply HttpFrontend::programFile()
{
    QFile program(m_config.programFile);
    if (m_config.programFile.isEmpty() || !program.open(QIODevice::ReadOnly))
        return notFound();
    // The program is always sent as a download.
    return {200, QByteArrayLiteral("application/octet-stream"), program.readAll(), true};
}

HttpFrontend::Reply HttpFrontend::imScript(const QUrlQuery &query)
{
    const QString mod = query.queryItemValue(QStringLiteral("mod"));
    // The "html" value is passed on still encoded.
    if (mod == QStringLiteral("demo")) {
        return {200,
                textHtml,
                Pages::demoPage(m_baseUrl,
                                query.queryItemValue(QStringLiteral("html"), QUrl::FullyEncoded))
                    .toUtf8(),
                false};
    }
    bool ok = false;
    const qint64 id = query.queryItemValue(QStringLiteral("id")).toLongLong(&ok);
    // Any other mode needs a numeric id of an existing account, or the answer is 404.
    if (!ok || !m_exchange.storage().account(id))
        return notFound();
    if (mod == QStringLiteral("pic")) {
        const bool online = m_exchange.isOnline(id, QDateTime::currentDateTime());
        // The operator's own icon from the user folder is used if present; otherwise the generated
        // badge is.
        const Reply custom = userPicture(QString::number(id),
                                         online ? QStringLiteral("icon/online.gif")
                                                : QStringLiteral("icon/offline.gif"));
        return custom.status == 200 ? custom
                                    : Reply{200, imageGif, GifImage::statusIcon(online), false};
    }
    if (mod == QStringLiteral("im")) {
        Pages::SnippetOptions options;
        options.hideIcon = query.queryItemValue(QStringLiteral("hideicon")) == QStringLiteral("1");
        options.fix = query.queryItemValue(QStringLiteral("fix")) == QStringLiteral("1");
        options.utf8 = query.queryItemValue(QStringLiteral("charset"))
                           .compare(QStringLiteral("utf-8"), Qt::CaseInsensitive)
                       == 0;
        options.page = query.queryItemValue(QStringLiteral("page")) == QStringLiteral("1");
        // UTF-8 when asked for by charset or for page mode; GBK otherwise.
        return {200,
                options.utf8 || options.page
                    ? QByteArrayLiteral("application/javascript; charset=utf-8")
                    : QByteArrayLiteral("application/javascript; charset=gbk"),
                Pages::snippetScript(m_baseUrl, id, options),
                false};
    }
    return notFound();
}

HttpFrontend::Reply HttpFrontend::statistics(qint64 id)
{
    // Each list of label and count pairs becomes a JSON array of two-element arrays, e.g.
    // [["a",3]]; the operator number is sent as a string.
    const Statistics stats = m_exchange.storage().statistics(id, 30, QDateTime::currentDateTime());
    auto list = [](const QList<std::pair<QString, int>> &rows) {
        QJsonArray array;
        for (const auto &[label, count] : rows)
            array.append(QJsonArray{label, count});
        return array;
    };
    const QJsonObject object{{QStringLiteral("operator"), QString::number(id)},
                             {QStringLiteral("visits"), stats.visits},
                             {QStringLiteral("visitors"), stats.visitors},
                             {QStringLiteral("perDay"), list(stats.perDay)},
                             {QStringLiteral("pages"), list(stats.pages)},
                             {QStringLiteral("referrers"), list(stats.referrers)},
                             {QStringLiteral("keywords"), list(stats.keywords)}};
    return {200,
            QByteArrayLiteral("application/json"),
            QJsonDocument(object).toJson(QJsonDocument::Compact),
            false};
}

HttpFrontend::Reply HttpFrontend::skinFile(const QString &name, const QString &suffix)
{
    for (const Skin &skin : skins) {
        if (QString::fromUtf16(skin.name) != name)
            continue;
        // The ".zip" path answers with the style sheet text as a download; ".jpg" answers with the
        // preview GIF.
        if (suffix == QStringLiteral("zip")) {
            return {200,
                    QByteArrayLiteral("application/octet-stream"),
                    skinStyleSheet(skin).toUtf8(),
                    true};
        }
        return {200, imageGif, GifImage::skinPreview(skin.colour), false};
    }
    return notFound();
}

qint64 HttpFrontend::newestOperator()
{
    // Without an id, the account created last: on a fresh machine, the console that has just
    // logged in.
    return m_exchange.storage().newestAccountId();
}
