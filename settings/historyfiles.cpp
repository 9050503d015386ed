/*
 * Lists, renders and searches the XML chat histories in the program folder's History. visitors()
 * reads only the head of each file to get its top element's attributes. pageHtml() and search()
 * walk a whole document whose top element must be "root", with "date" children holding the
 * messages. search() takes its file list from visitors(), loads each file through ChatHistory, and
 * compares the words that plainText() leaves of each message.
 */
#include "settings/historyfiles.h"

#include "dialog/chathistory.h"
#include "platform/gbk.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
const QString LabelAttribute = QStringLiteral("label");
// The head that rootAttributes reads: if the top element's start tag ends past these 64 KiB, it is
// not found and the file gives no attributes.
constexpr qint64 HeadBytes = 64 * 1024;

// With an empty tag every child element is taken, whatever its name; text and other nodes are
// passed over.
QList<QDomElement> childElements(const QDomElement &parent, const QString &tag = {})
{
    QList<QDomElement> elements;
    for (QDomElement child = parent.firstChildElement(tag); !child.isNull();
         child = child.nextSiblingElement(tag))
        elements.append(child);
    return elements;
}

QList<QDomElement> days(const QDomDocument &history)
{
    const QDomElement root = history.documentElement();
    // A document whose top element is not "root" yields no days, so its page is empty and search
    // finds nothing in it.
    if (root.tagName() != QLatin1String("root"))
        return {};
    return childElements(root, QStringLiteral("date"));
}

// The attributes of the file's top element, read from its first bytes only: the list of a
// folder with long histories stays quick.
QXmlStreamAttributes rootAttributes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader reader(Gbk::decode(file.read(HeadBytes)));
    // Stops at the first start tag. If the bytes read hold none, or the reader meets an error
    // first, atEnd ends the loop and the result is empty.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes();
    }
    return {};
}

bool isComplete(const QDomElement &message)
{
    return message.hasAttribute(QStringLiteral("class"))
           && message.hasAttribute(QStringLiteral("usr"))
           && message.hasAttribute(QStringLiteral("thetime"));
}
} // namespace

QList<HistoryFiles::Visitor> HistoryFiles::visitors(const QString &programFolder)
{
    QList<Visitor> listed;
    const QFileInfoList files = QDir(programFolder + QStringLiteral("/History"))
                                    .entryInfoList({QStringLiteral("*.xml")},
                                                   QDir::Files,
                                                   QDir::Name);
    for (const QFileInfo &file : files) {
        const QXmlStreamAttributes root = rootAttributes(file.filePath());
        // A file name that gives no number is treated as a digest name. It counts only if its
        // "visitor" attribute produces exactly this file name through ChatHistory::fileName;
        // otherwise, as with a missing attribute, the file is skipped.
        QString number = ChatHistory::visitorNoFromFileName(file.fileName());
        if (number.isEmpty()) {
            number = root.value(QStringLiteral("visitor")).toString();
            if (number.isEmpty() || ChatHistory::fileName(number) != file.fileName())
                continue;
        }
        // The date is the file's modification day without zero padding: month 3 and day 5 appear
        // as 3 and 5, not 03 and 05.
        const QDate day = file.lastModified().date();
        listed.append(
            {number,
             root.value(QStringLiteral("location")).toString(),
             QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day())});
    }
    return listed;
}

QString HistoryFiles::pageHtml(const QDomDocument &history)
{
    QString html;
    for (const QDomElement &day : days(history)) {
        // A day without label gets no heading, but its messages still render.
        if (day.hasAttribute(LabelAttribute))
            html += QStringLiteral("<div class=\"im_date\">日期:")
                    + day.attribute(LabelAttribute).toHtmlEscaped() + QStringLiteral("</div>");
        for (const QDomElement &message : childElements(day)) {
            if (!isComplete(message))
                continue;
            // The attributes are texts (a visitor's name among them); only the content is HTML.
            html += QStringLiteral("<div class=\"")
                    + message.attribute(QStringLiteral("class")).toHtmlEscaped()
                    + QStringLiteral("\">")
                    + QString(message.attribute(QStringLiteral("usr")) + QLatin1Char(' ')
                              + message.attribute(QStringLiteral("thetime")))
                          .toHtmlEscaped()
                    + QStringLiteral("</div><div class=\"im_content\">") + message.text()
                    + QStringLiteral("</div>");
        }
    }
    return html;
}

QString HistoryFiles::plainText(const QString &html)
{
    // Each tag becomes a space rather than nothing, so the words on both sides stay apart:
    // "a<br>b" gives "a b".
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression reference(
        QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);"));
    QString text = html;
    text.replace(tag, QStringLiteral(" "));
    QString decoded;
    qsizetype from = 0;
    // References are decoded in one pass, copying what lies between matches. A replacement is not
    // scanned again, so "&amp;lt;" ends as "&lt;", not "<".
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        decoded += QStringView(text).mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        QString replacement = match.captured(0);
        bool ok = false;
        uint code = 0;
        if (name.startsWith(QLatin1String("#x")))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith(QLatin1Char('#')))
            code = name.mid(1).toUInt(&ok, 10);
        // A numeric reference is decoded only when it is a valid code point: 1 to 0x10FFFF,
        // outside the surrogates 0xD800 to 0xDFFF. So "&#65;" gives "A", while "&#0;" and
        // "&#xD800;" keep their text, as do names other than the five below.
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const auto c = char32_t(code);
            replacement = QString::fromUcs4(&c, 1);
        } else if (name == QLatin1String("lt")) {
            replacement = QStringLiteral("<");
        } else if (name == QLatin1String("gt")) {
            replacement = QStringLiteral(">");
        } else if (name == QLatin1String("amp")) {
            replacement = QStringLiteral("&");
        } else if (name == QLatin1String("quot")) {
            replacement = QStringLiteral("\"");
        } else if (name == QLatin1String("nbsp")) {
            // nbsp becomes an ordinary space, so a search typed with a plain space matches it.
            replacement = QStringLiteral(" ");
        }
        decoded += replacement;
        from = match.capturedEnd();
    }
    decoded += QStringView(text).mid(from);
    return decoded;
}

QList<HistoryFiles::Hit> HistoryFiles::search(const QString &programFolder, const QString &text)
{
    QList<Hit> hits;
    // An empty search text gives no hits instead of matching every message.
    if (text.isEmpty())
        return hits;
    for (const Visitor &listed : visitors(programFolder)) {
        const QString &visitorNo = listed.visitorNo;
        ChatHistory history;
        // The whole file is loaded here for each listed visitor; visitors() read only its head.
        history.load(ChatHistory::filePath(programFolder, visitorNo));
        Hit hit{visitorNo, {}};
        for (const QDomElement &day : days(history.document())) {
            const QList<QDomElement> messages = childElements(day);
            const bool found = std::any_of(messages.cbegin(),
                                           messages.cend(),
                                           [&text](const QDomElement &message) {
                                               return isComplete(message)
                                                      && plainText(message.text())
                                                             .contains(text, Qt::CaseInsensitive);
                                           });
            // A day with several matching messages is listed once. A day without label adds an
            // empty string.
            if (found)
                hit.days.append(day.attribute(LabelAttribute));
        }
        // A visitor number already among the hits is not added again, so a later file giving the
        // same number adds nothing.
        if (!hit.days.isEmpty() && !std::any_of(hits.cbegin(), hits.cend(), [&](const Hit &h) {
                return h.visitorNo == visitorNo;
            }))
            hits.append(hit);
    }
    return hits;
}
