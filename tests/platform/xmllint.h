#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QProcess>
#include <QString>

// libxml2's own reader (xmllint) on a file: whether it takes the file, and the document as
// libxml2 understood it, re-encoded in UTF-8 and parsed again.
namespace Xmllint {
struct Reading
{
    bool accepted = false;
    QByteArray errors;
    QDomDocument document;
};

inline Reading read(const QString &path)
{
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--encode"), QStringLiteral("UTF-8"), path});
    Reading reading;
    if (!xmllint.waitForFinished(30000)) {
        reading.errors = "xmllint did not run: " + xmllint.errorString().toUtf8();
        return reading;
    }
    reading.errors = xmllint.readAllStandardError();
    reading.accepted = xmllint.exitStatus() == QProcess::NormalExit && xmllint.exitCode() == 0
                       && reading.errors.isEmpty()
                       && bool(reading.document.setContent(xmllint.readAllStandardOutput()));
    return reading;
}
} // namespace Xmllint
