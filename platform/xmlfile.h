#pragma once

#include <QDomDocument>
#include <QString>

#include <optional>

// XML files that declare "gb2312": the bytes are decoded from GBK before parsing (GBK holds
// GB2312, so files that others wrote in GBK still read); on save only GB2312 bytes are written
// and every other character as a numeric character reference, so any XML reader takes them.
namespace XmlFile {
// The parsed document, or nothing when the file is missing or not well-formed XML.
std::optional<QDomDocument> load(const QString &path);
// Parses GBK bytes; nothing when they are not well-formed XML.
std::optional<QDomDocument> parse(const QByteArray &gbkBytes);
// The document as GB2312 bytes (Gbk::encodeGb2312), with the declaration <?xml version="1.0" encoding="gb2312"?>.
QByteArray serialise(const QDomDocument &document);
// Writes atomically (temporary file, then rename). Returns false when it could not be written.
bool save(const QDomDocument &document, const QString &path);
} // namespace XmlFile
