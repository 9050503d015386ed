/*
 * Serves the local server's file requests. requestPath pulls the path out of a request's first
 * line. resolve maps a decoded path to the share list, the cross-domain answer or a file inside
 * the share folder. The answer functions build complete HTTP responses or the Flash policy text.
 * Served files are recorded in share.log through accessLogLine and appendAccessLog.
 */
#include "visitors/sharefiles.h"

#include "platform/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
QString shareFolder(const QString &programFolder)
{
    return QDir(programFolder).absoluteFilePath(QStringLiteral("share"));
}

bool isOrdinaryFile(const QFileInfo &info)
{
    // Hidden is judged here by QFileInfo for the file itself; hidden folders along the way are
    // caught by hasHiddenPart.
    return info.isFile() && !info.isHidden();
}

// A hidden component anywhere ("/.git/config") keeps the file back, as ".." does.
bool hasHiddenPart(const QString &relative)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part.startsWith(u'.');
    });
}

// Inside the folder once links are resolved, and reached there through no hidden folder.
bool isInside(const QString &filePath, const QString &folder)
{
    // A canonical path is empty for a path that does not exist, so a missing share folder lets
    // nothing through.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalFile = QFileInfo(filePath).canonicalFilePath();
    // The added '/' keeps a sibling such as "share2" from passing as inside "share".
    return !canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + u'/')
           && !hasHiddenPart(canonicalFile.mid(canonicalFolder.size()));
}

QByteArray closingHeader(const QByteArray &status, int contentLength)
{
    return QByteArray("HTTP/1.1 ") + status
           + "\r\nContent-Length: " + QByteArray::number(contentLength)
           + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
}
} // namespace

QString ShareFiles::requestPath(const QString &request)
{
    // The line ends at CR LF, or at the NUL that ends every message on this port.
    qsizetype end = request.indexOf(QLatin1String("\r\n"));
    const qsizetype nul = request.indexOf(QChar(0));
    // "GET /a%20b.txt?x=1 HTTP/1.1\r\n" gives "/a%20b.txt"; with neither CR LF nor NUL, end stays
    // -1 and left returns the whole text.
    if (nul >= 0 && (end < 0 || nul < end))
        end = nul;
    const QString firstLine = request.left(end);
    return firstLine.section(u' ', 1, 1).section(u'?', 0, 0);
}

ShareFiles::Target ShareFiles::resolve(const QString &programFolder, const QString &path)
{
    if (path == QLatin1String("/crossdomain.xml"))
        return {Target::Kind::CrossDomain, {}, false};
    if (path == QLatin1String("/")) {
        const QString list = QDir(programFolder)
                                 .absoluteFilePath(QStringLiteral("Plugins/share.xml"));
        if (!isOrdinaryFile(QFileInfo(list)))
            return {};
        return {Target::Kind::File, list, true};
    }
    // Both separators divide the path, as they do in a Windows path.
    QString relative = path;
    // The replacement comes before the checks, so "\..\x" is refused as a hidden part just like
    // "/../x".
    relative.replace(u'\\', u'/');
    if (!relative.startsWith(u'/') || relative.contains(QChar(0)) || hasHiddenPart(relative))
        return {};
    const QString share = shareFolder(programFolder);
    // cleanPath removes doubled separators and "." parts; ".." cannot occur here, because
    // hasHiddenPart has already refused it.
    const QString filePath = QDir::cleanPath(share + relative);
    const QFileInfo info(filePath);
    if (!isOrdinaryFile(info) || !isInside(filePath, share))
        return {};
    return {Target::Kind::File, filePath, false};
}

QByteArray ShareFiles::policyAnswer(qint32 port)
{
    return "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\""
           + QByteArray::number(port) + "\" /></cross-domain-policy>";
}

QByteArray ShareFiles::crossDomainAnswer()
{
    const QByteArray body = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from "
                            "domain=\"*\" /></cross-domain-policy>";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body;
}

QByteArray ShareFiles::notFoundAnswer()
{
    return closingHeader("404 Not Exists", 0);
}

QByteArray ShareFiles::emptyFileAnswer()
{
    // Content-Length is the byte count of the GBK-encoded body, not its character count.
    const QByteArray body = Gbk::encode(QStringLiteral("这是个空文件"));
    return closingHeader("200 OK", int(body.size())) + body;
}

QByteArray ShareFiles::accessLogLine(const QString &peerIp,
                                     const QDateTime &when,
                                     const QString &filePath)
{
    // Month, day and hour have no leading zero, and the path uses the platform's separators.
    return Gbk::encode(u'[' + peerIp + u"][" + when.toString(QStringLiteral("yyyy-M-d H:mm:ss"))
                       + u"]:\t" + QDir::toNativeSeparators(filePath) + u"\r\n");
}

void ShareFiles::appendAccessLog(const QString &programFolder, const QByteArray &line)
{
    QFile log(QDir(programFolder).absoluteFilePath(QStringLiteral("share.log")));
    // When the log cannot be opened, the line is dropped without notice.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(line);
}
