#pragma once

#include <QDomElement>
#include <QList>
#include <QString>

// One entry of the phrase tree; an entry with children is a category.
struct PhraseNode
{
    QString text;
    QList<PhraseNode> children;

    bool operator==(const PhraseNode &) const = default;
};

// The quick phrases file "Plugins/words.xml".
namespace QuickPhrases {
QString filePath(const QString &programFolder);
// The top-level entries of the file; none when it is missing or not well-formed.
QList<PhraseNode> load(const QString &programFolder);
// The entries below one element, in document order; a child that is not an element ends
// the reading of its remaining siblings.
QList<PhraseNode> LoadWordTree(const QDomElement &element);
// The XML text of a list of entries: empty elements for entries without children. Texts are
// escaped, so that no entry text can spoil the file.
QString WordsToXml(const QList<PhraseNode> &nodes);
// Writes the entries to the file (creating "Plugins" when missing); false when nothing
// could be written, and the old file stays then.
bool SaveWords(const QString &programFolder, const QList<PhraseNode> &nodes);
} // namespace QuickPhrases
