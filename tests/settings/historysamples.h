#pragma once

#include "platform/gbk.h"

#include <QByteArray>
#include <QString>

// History files as the dialogs write them, for the history tests.
namespace HistorySamples {
// The file's bytes: GBK, declared gb2312, body inside <root>.
inline QByteArray file(const QString &body)
{
    return Gbk::encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root>")
                       + body + QStringLiteral("</root>"));
}

inline QString message(const QString &cls,
                       const QString &usr,
                       const QString &time,
                       const QString &html)
{
    return QStringLiteral(
               "<message class=\"%1\" usr=\"%2\" thetime=\"%3\"><![CDATA[%4]]></message>")
        .arg(cls, usr, time, html);
}

inline QString day(const QString &label, const QString &messages)
{
    return QStringLiteral("<date label=\"%1\">%2</date>").arg(label, messages);
}
} // namespace HistorySamples
