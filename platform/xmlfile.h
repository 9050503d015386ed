#pragma once

#include <QDomDocument>
#include <QString>

#include <optional>

// XML files that declare "gb2312": the bytes are decoded from GBK before parsing and the
// serialised text is encoded back to GBK on save.
namespace XmlFile {
// The parsed document, or nothing when the file is missing or not well-formed XML.
std::optional<QDomDocument> load(const QString &path);
// Parses GBK bytes; nothing when they are not well-formed XML.
std::optional<QDomDocument> parse(const QByteArray &gbkBytes);
// The document as GBK bytes, with the declaration <?xml version="1.0" encoding="gb2312"?>.
QByteArray serialise(const QDomDocument &document);
// Writes atomically (temporary file, then rename). Returns false when it could not be written.
bool save(const QDomDocument &document, const QString &path);
} // namespace XmlFile
