/*
 * Keeps one visitor's chat history as a DOM document and, alongside it, the GB2312 bytes of the
 * file it will be saved as, so saving needs no full re-encoding. encodeAll builds m_rootTag and
 * one entry of m_parts per root child. setVisitor re-encodes only the root tag, and AddNode
 * patches or appends a single part, so m_parts must stay in step with the document: one entry per
 * child, in order. serialise joins the declaration, root tag and parts; save first moves aside a
 * file that load could not read, then writes atomically through QSaveFile. fileName and
 * visitorNoFromFileName map visitor numbers to names under History.
 */
#include "dialog/chathistory.h"

#include "platform/gbk.h"
#include "platform/xmlfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {
const QString EmptyHistory = QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\" ?> <root/>");
const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n";
const QByteArray DayEnd = "</date>";
const QString Extension = QStringLiteral(".xml");
const QString VisitorAttribute = QStringLiteral("visitor");
const QString LocationAttribute = QStringLiteral("location");
// Names stay well below the 255 bytes a file name may have, so that the set-aside name of an
// unreadable file still fits.
constexpr qsizetype MaxNameBytes = 200;
constexpr qsizetype DigestNameStart = 100;

// Characters that XML 1.0 cannot hold: one of them would make the whole file unreadable
// next time.
bool isXmlChar(char32_t c)
{
    // The XML 1.0 Char set: tab, line feed, carriage return and the ranges that leave out
    // surrogates, U+FFFE and U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
           || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

QString xmlSafe(const QString &text)
{
    const QList<uint> codes = text.toUcs4();
    // Text with no forbidden character is returned as it is, without rebuilding.
    if (std::all_of(codes.cbegin(), codes.cend(), isXmlChar))
        return text;
    QString safe;
    for (const uint c : codes) {
        if (isXmlChar(c))
            safe += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    return safe;
}

// The attributes of our own elements, in the order they are written.
const QStringList &orderedAttributes()
{
    static const QStringList order = {QStringLiteral("label"),
                                      QStringLiteral("class"),
                                      QStringLiteral("usr"),
                                      QStringLiteral("thetime")};
    return order;
}

void writeAttributes(QXmlStreamWriter &writer, const QDomElement &element)
{
    int written = 0;
    for (const QString &name : orderedAttributes()) {
        if (element.hasAttribute(name)) {
            writer.writeAttribute(name, element.attribute(name));
            ++written;
        }
    }
    const QDomNamedNodeMap attributes = element.attributes();
    // When every attribute was one of ours there is nothing more to write.
    if (attributes.count() == written)
        return;
    // Attributes of elements that others wrote: after ours, by name.
    QStringList others;
    for (int i = 0; i < attributes.count(); ++i) {
        const QString name = attributes.item(i).nodeName();
        if (!orderedAttributes().contains(name))
            others.append(name);
    }
    others.sort();
    for (const QString &name : std::as_const(others))
        writer.writeAttribute(name, element.attribute(name));
}

void writeNode(QXmlStreamWriter &writer, const QDomNode &node)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode: {
        const QDomElement element = node.toElement();
        // A childless element is written as an empty element, e.g. a day with no messages as <date
        // label="..."/>, which AddNode then notices by its missing "</date>".
        if (element.hasChildNodes())
            writer.writeStartElement(element.tagName());
        else
            writer.writeEmptyElement(element.tagName());
        writeAttributes(writer, element);
        if (!element.hasChildNodes())
            return;
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
            writeNode(writer, child);
        writer.writeEndElement();
        return;
    }
    case QDomNode::CDATASectionNode:
        writer.writeCDATA(node.toCDATASection().data());
        return;
    case QDomNode::TextNode:
        writer.writeCharacters(node.toText().data());
        return;
    case QDomNode::CommentNode:
        writer.writeComment(node.toComment().data());
        return;
    case QDomNode::ProcessingInstructionNode: {
        const QDomProcessingInstruction instruction = node.toProcessingInstruction();
        // The xml declaration is skipped because serialise writes its own.
        if (instruction.target() != QLatin1String("xml"))
            writer.writeProcessingInstruction(instruction.target(), instruction.data());
        return;
    }
    // Other node kinds, such as document types or entity references, are dropped from the bytes.
    default:
        return;
    }
}

QByteArray encoded(const QDomNode &node)
{
    QString text;
    {
        QXmlStreamWriter writer(&text);
        writeNode(writer, node);
    }
    return Gbk::encodeGb2312(text);
}

// "<root" and its attributes, without the end of the tag.
QByteArray encodedRootTag(const QDomElement &root)
{
    QString text;
    {
        QXmlStreamWriter writer(&text);
        writer.writeEmptyElement(root.tagName());
        writeAttributes(writer, root);
        writer.writeEndDocument(); // ends the tag with "/>", then writes "\n"
    }
    // Dropping those three characters leaves "<root" and its attributes open, so serialise can
    // close the tag with ">" or "/>".
    text.chop(3);
    return Gbk::encodeGb2312(text);
}
} // namespace

ChatHistory::ChatHistory()
{
    // The empty history has a bare <root/>, so encodeAll gives the tag "<root" and no parts.
    m_document.setContent(EmptyHistory);
    encodeAll();
}

void ChatHistory::encodeAll()
{
    const QDomElement root = m_document.documentElement();
    m_rootTag = encodedRootTag(root);
    // m_parts is rebuilt with one entry per child, text and comment nodes included, matching the
    // child indexes AddNode counts.
    m_parts.clear();
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling())
        m_parts.append(encoded(child));
}

QString ChatHistory::fileName(const QString &visitorNo)
{
    if (visitorNo.isEmpty())
        return {};
    // Nothing is added to the excluded or included sets, so every byte except ASCII letters,
    // digits, "-", ".", "_" and "~" is escaped here.
    const QByteArray encoded = visitorNo.toUtf8().toPercentEncoding({}, {}, '%');
    // toPercentEncoding leaves "." and "~" alone; "." would let ".." through, and a plain "~"
    // marks the digest names below.
    QString name = QString::fromLatin1(encoded);
    name.replace(QLatin1Char('.'), QLatin1String("%2E"))
        .replace(QLatin1Char('~'), QLatin1String("%7E"));
    if (name.size() + Extension.size() <= MaxNameBytes
        && QUrl::fromPercentEncoding(name.toLatin1()) == visitorNo)
        return name + Extension;
    // Too long for a file name, or not text that UTF-8 carries (half a surrogate pair): a
    // readable start and the digest of the number itself, which stays unique.
    QString start = name.left(DigestNameStart);
    // A cut inside an escape is trimmed: a start ending in "%E" loses those two characters, while
    // one ending in a whole "%E4" keeps it.
    const qsizetype cut = start.lastIndexOf(QLatin1Char('%'));
    if (cut >= 0 && cut > start.size() - 3)
        start.truncate(cut);
    // The digest is taken over the number's UTF-16 code units as raw bytes, so even numbers that
    // UTF-8 cannot carry get distinct names.
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(
                                                                          visitorNo.utf16()),
                                                                      visitorNo.size() * 2),
                                                       QCryptographicHash::Sha256);
    return start + QLatin1Char('~') + QString::fromLatin1(digest.toHex()) + Extension;
}

QString ChatHistory::filePath(const QString &programFolder, const QString &visitorNo)
{
    const QString name = fileName(visitorNo);
    return name.isEmpty() ? QString()
                          : QDir(programFolder).filePath(QStringLiteral("History/") + name);
}

QString ChatHistory::visitorNoFromFileName(const QString &fileName)
{
    // Escaping turns every dot of the number into "%2E", so the first dot is the extension's.
    const QString base = fileName.section(QLatin1Char('.'), 0, 0);
    // Digest names cannot be reversed, so they yield no number.
    if (base.contains(QLatin1Char('~')))
        return {};
    return QUrl::fromPercentEncoding(base.toLatin1());
}

void ChatHistory::load(const QString &path)
{
    std::optional<QDomDocument> loaded = XmlFile::load(path);
    if (loaded && loaded->documentElement().tagName() == QLatin1String("root")) {
        m_document = *loaded;
        m_unreadFile.clear();
    } else {
        m_document.setContent(EmptyHistory);
        // A missing file is not remembered, so saving has nothing to move aside; the revision
        // below grows even when the load fails.
        m_unreadFile = QFileInfo::exists(path) ? path : QString();
    }
    encodeAll();
    ++m_revision;
}

QString ChatHistory::visitorNo() const
{
    return m_document.documentElement().attribute(VisitorAttribute);
}

QString ChatHistory::location() const
{
    return m_document.documentElement().attribute(LocationAttribute);
}

void ChatHistory::setVisitor(const QString &visitorNo, const QString &location)
{
    QDomElement root = m_document.documentElement();
    const QString number = xmlSafe(visitorNo);
    // A slot without a location (offline messages) keeps the one known before.
    const QString place = location.isEmpty() ? root.attribute(LocationAttribute)
                                             : xmlSafe(location);
    // An unchanged visitor and place return early, leaving the revision and root tag as they were.
    if (root.attribute(VisitorAttribute) == number && root.attribute(LocationAttribute) == place)
        return;
    root.setAttribute(VisitorAttribute, number);
    root.setAttribute(LocationAttribute, place);
    m_rootTag = encodedRootTag(root);
    ++m_revision;
}

void ChatHistory::AddNode(const QString &classname,
                          const QString &usr,
                          const QString &t,
                          const QString &co)
{
    // t is split at spaces: the first piece is the date and the last the time, e.g. "2009-3-5
    // 9:04:07" gives the label "2009年3月5日" and thetime "9:04:07"; a text without a space serves as
    // both.
    const QStringList pieces = t.split(QLatin1Char(' '));
    const QStringList date = pieces.constFirst().split(QLatin1Char('-'));
    QString label;
    // A date with fewer than three parts leaves the label empty, so all such messages share one
    // day with an empty label.
    if (date.size() >= 3)
        label = date.at(0) + QStringLiteral("年") + date.at(1) + QStringLiteral("月") + date.at(2)
                + QStringLiteral("日");
    label = xmlSafe(label);
    ++m_revision;

    QDomElement message = m_document.createElement(QStringLiteral("message"));
    message.appendChild(m_document.createCDATASection(xmlSafe(co)));
    message.setAttribute(QStringLiteral("class"), xmlSafe(classname));
    message.setAttribute(QStringLiteral("usr"), xmlSafe(usr));
    message.setAttribute(QStringLiteral("thetime"), xmlSafe(pieces.constLast()));

    QDomElement root = m_document.documentElement();
    qsizetype part = 0;
    // part counts every child, not only the days, so it indexes m_parts in step with the document.
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling(), ++part) {
        QDomElement day = child.toElement();
        if (day.tagName() != QLatin1String("date")
            || day.attribute(QStringLiteral("label")) != label)
            continue;
        day.appendChild(message);
        // The message goes in before "</date>"; a day written as <date/> is encoded anew.
        QByteArray &bytes = m_parts[part];
        if (bytes.endsWith(DayEnd))
            bytes.insert(bytes.size() - DayEnd.size(), encoded(message));
        else
            bytes = encoded(day);
        return;
    }
    // No day matched: the new day goes after all existing children and its part is appended last,
    // keeping both lists in the same order.
    QDomElement day = m_document.createElement(QStringLiteral("date"));
    day.setAttribute(QStringLiteral("label"), label);
    day.appendChild(message);
    root.appendChild(day);
    m_parts.append(encoded(day));
}

QByteArray ChatHistory::serialise() const
{
    QByteArray bytes = Declaration + m_rootTag;
    // With no days the root closes as "<root .../>"; otherwise it wraps the parts and ends with
    // "</root>". A CRLF always follows.
    if (m_parts.isEmpty()) {
        bytes += "/>";
    } else {
        bytes += '>';
        for (const QByteArray &part : m_parts)
            bytes += part;
        bytes += "</root>";
    }
    bytes += "\r\n";
    return bytes;
}

QString ChatHistory::setAsideName(const QString &path, int attempt)
{
    // Attempt 1 gives "x.xml.unreadable" and attempt 3 gives "x.xml.unreadable-3".
    return path + QStringLiteral(".unreadable")
           + (attempt > 1 ? QLatin1Char('-') + QString::number(attempt) : QString());
}

bool ChatHistory::setAsideUnreadFile()
{
    if (m_unreadFile.isEmpty())
        return true;
    // Names already taken are skipped; once the rename succeeds the file no longer exists and the
    // loop ends, while a failed rename returns false and keeps the file remembered.
    for (int attempt = 1; QFileInfo::exists(m_unreadFile); ++attempt) {
        const QString aside = setAsideName(m_unreadFile, attempt);
        if (QFileInfo::exists(aside))
            continue;
        if (!QFile::rename(m_unreadFile, aside))
            return false;
    }
    m_unreadFile.clear();
    return true;
}

bool ChatHistory::write(const QString &path, const QByteArray &bytes)
{
    // The parent folder is created first, since opening the file needs it to exist.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    // commit moves the temporary file into place, so a failed write leaves any earlier file whole.
    return file.commit();
}

bool ChatHistory::save(const QString &path)
{
    // The empty-path test comes first so that nothing is moved aside for a save that cannot
    // happen, and setting aside comes before writing so the unreadable file is not replaced.
    return !path.isEmpty() && setAsideUnreadFile() && write(path, serialise());
}
