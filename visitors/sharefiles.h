#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What the local server answers on its port: the Flash policies, the share list and the files
// of the share folder, and the access log of served files.
namespace ShareFiles {

// The still-escaped path of a file request: the second space-separated part of its first line
// (ended by CR LF or NUL), up to the first "?". Empty when the line has no second part.
QString requestPath(const QString &request);

struct Target
{
    enum class Kind { NotFound, CrossDomain, File };
    Kind kind = Kind::NotFound;
    QString filePath;         // the file to serve, for Kind::File
    bool isShareList = false; // served without a log line
};

// What a decoded request path names. "/" is the share list, "/crossdomain.xml" the cross-domain
// answer; any other path names a file below "share" of the program folder. Only an ordinary
// file found inside the share folder counts: a path with a hidden component anywhere (".."
// included), a NUL, or a symbolic link that leads out or into a hidden folder names nothing;
// "*" and "?" are plain characters.
Target resolve(const QString &programFolder, const QString &path);

// The answers, byte for byte.
QByteArray policyAnswer(qint32 port); // without its NUL, which the sender adds
QByteArray crossDomainAnswer();
QByteArray notFoundAnswer();
QByteArray emptyFileAnswer();

// One access-log line: "[ip][date-time]:", TAB, the file's full path, CR LF, in GBK.
QByteArray accessLogLine(const QString &peerIp, const QDateTime &when, const QString &filePath);
// Appends the line to "share.log" of the program folder, opening and closing it for this line.
void appendAccessLog(const QString &programFolder, const QByteArray &line);

} // namespace ShareFiles
