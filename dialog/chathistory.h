#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QString>

// One visitor's chat history: <root visitor location>, one <date label="2009年3月5日"> per
// day, one <message class usr thetime> with a CDATA section per line, stored in gb2312 (every
// other character as a numeric character reference).
class ChatHistory final
{
public:
    // Starts as the empty history.
    ChatHistory();

    // "<visitor number>.xml". A visitor number that is not a plain file name is encoded so
    // that the file stays inside "History": every character other than an ASCII letter,
    // digit, "-" or "_" becomes "%" and two hex digits per UTF-8 byte. A name that would
    // grow too long, or would not give the number back, is the start of that encoding, "~"
    // and the SHA-256 of the number: unique, and found again through the number kept in the
    // file. An empty number gives an empty name: such a visitor has no history file.
    static QString fileName(const QString &visitorNo);
    // "<folder>/History/" + fileName(visitorNo); empty for an empty number.
    static QString filePath(const QString &programFolder, const QString &visitorNo);
    // The visitor number an encoded file name stands for; empty for a digest name.
    static QString visitorNoFromFileName(const QString &fileName);
    // Where an unreadable history file is moved before a new one takes its place: beside it,
    // "<file>.unreadable", then "<file>.unreadable-2" and so on.
    static QString setAsideName(const QString &path, int attempt);

    // Replaces the document by the file's; a missing, unreadable or malformed file (or one
    // whose top element is not <root>) gives the empty history. A file that exists but could
    // not be read is remembered, so that saving moves it aside instead of overwriting it.
    void load(const QString &path);
    // Appends one message to the day that the date-time text t names, creating that day
    // after the existing ones when it is new.
    void AddNode(const QString &classname, const QString &usr, const QString &t, const QString &co);
    // Whose history this is: the number (which finds a file with a digest name) and the
    // visitor's location, for the history viewer.
    void setVisitor(const QString &visitorNo, const QString &location);
    QString visitorNo() const;
    QString location() const;
    // Grows with every change of the document.
    quint64 revision() const { return m_revision; }

    // The file's bytes: declaration, the document on one line, GB2312 encoded. Attributes
    // come in the order label, class, usr, thetime (others after them, by name). Only the
    // new parts are encoded when the history changes, so this is a copy of bytes.
    QByteArray serialise() const;
    // Moves the unreadable file that load() found out of the way; true when nothing is in the
    // way any more.
    bool setAsideUnreadFile();
    // Writes the bytes atomically, creating the folder; false when they could not be written.
    static bool write(const QString &path, const QByteArray &bytes);
    // setAsideUnreadFile(), then write(path, serialise()).
    bool save(const QString &path);

    const QDomDocument &document() const { return m_document; }

private:
    // Encodes the root's tag and every child of the root anew.
    void encodeAll();

    QDomDocument m_document;
    // The file's bytes, kept up to date with the document so that writing them stays quick
    // however long the history grows: "<root" with its attributes, and each child of the root
    // (the days) encoded.
    QByteArray m_rootTag;
    QList<QByteArray> m_parts;
    QString m_unreadFile;
    quint64 m_revision = 0;
};
