/*
 * Reads and writes the tree of quick phrases kept in Plugins/words.xml. load parses the file and
 * walks it with LoadWordTree, which turns each element's text attribute and child elements into a
 * PhraseNode. SaveWords builds XML text with WordsToXml, parses it back and hands the document to
 * XmlFile to write.
 */
#include "visitors/quickphrases.h"

#include "platform/xmlfile.h"

#include <QDir>

QString QuickPhrases::filePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Plugins/words.xml"));
}

QList<PhraseNode> QuickPhrases::load(const QString &programFolder)
{
    const std::optional<QDomDocument> document = XmlFile::load(filePath(programFolder));
    if (!document)
        return {};
    return LoadWordTree(document->documentElement());
}

QList<PhraseNode> QuickPhrases::LoadWordTree(const QDomElement &element)
{
    QList<PhraseNode> nodes;
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.isElement())
            break;
        const QDomElement e = child.toElement();
        // Element names are not checked, so any element counts as an entry; one without a text
        // attribute gets an empty text.
        nodes.append({e.attribute(QStringLiteral("text")), LoadWordTree(e)});
    }
    return nodes;
}

QString QuickPhrases::WordsToXml(const QList<PhraseNode> &nodes)
{
    QString xml;
    for (const PhraseNode &node : nodes) {
        xml += QStringLiteral("<word text=\"") + node.text.toHtmlEscaped() + QLatin1Char('"');
        if (node.children.isEmpty())
            xml += QStringLiteral(" />");
        else
            xml += QLatin1Char('>') + WordsToXml(node.children) + QStringLiteral("</word>");
    }
    return xml;
}

bool QuickPhrases::SaveWords(const QString &programFolder, const QList<PhraseNode> &nodes)
{
    QDir(programFolder).mkpath(QStringLiteral("Plugins"));
    // The declaration with encoding "gb2312" is written by XmlFile on save.
    const QString text = QStringLiteral("<root>") + WordsToXml(nodes) + QStringLiteral("</root>");
    QDomDocument document;
    // The built text is parsed before anything is written, so a malformed tree returns false
    // before the file is touched.
    if (!document.setContent(text))
        return false;
    return XmlFile::save(document, filePath(programFolder));
}
