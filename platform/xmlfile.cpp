/*
 * Loads, parses and writes XML as GBK bytes. Decoding happens before parsing, and serialising adds
 * a gb2312 declaration unless the document already has one. Both load and parse give nothing on
 * any failure.
 */
#include "platform/xmlfile.h"

#include "platform/gbk.h"

#include <QFile>
#include <QSaveFile>

std::optional<QDomDocument> XmlFile::parse(const QByteArray &gbkBytes)
{
    QDomDocument document;
    // Parsing from a QString makes the parser ignore the declared encoding.
    if (!document.setContent(Gbk::decode(gbkBytes)))
        return std::nullopt;
    return document;
}

std::optional<QDomDocument> XmlFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

QByteArray XmlFile::serialise(const QDomDocument &document)
{
    QString text;
    QDomNode first = document.firstChild();
    const bool hasDeclaration = first.isProcessingInstruction()
                                && first.toProcessingInstruction().target() == QLatin1String("xml");
    // An existing <?xml?> processing instruction is kept as it is, and the bytes are GB2312 either
    // way.
    if (!hasDeclaration)
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n");
    // Indents each nesting level by one space.
    text += document.toString(1);
    return Gbk::encodeGb2312(text);
}

bool XmlFile::save(const QDomDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(serialise(document));
    return file.commit();
}
