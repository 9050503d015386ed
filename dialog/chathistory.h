#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// One visitor's chat history: <root>, one <date label="2009年3月5日"> per day, one
// <message class usr thetime> with a CDATA section per line, stored in gb2312. Kept in memory
// while the dialog is open and written in one piece when it closes.
class ChatHistory final
{
public:
    // Starts as the empty history.
    ChatHistory();

    // "<folder>/History/<visitor number>.xml". A visitor number that is not a plain file name
    // is encoded so that the file stays inside "History": every character other than an
    // ASCII letter, digit, "-" or "_" becomes "%" and two hex digits per UTF-8 byte. An empty
    // number gives an empty path: such a visitor has no history file.
    static QString filePath(const QString &programFolder, const QString &visitorNo);
    // The visitor number a history file name stands for (the inverse of the encoding above).
    static QString visitorNoFromFileName(const QString &fileName);

    // Replaces the document by the file's; a missing, unreadable or malformed file (or one
    // whose top element is not <root>) gives the empty history.
    void load(const QString &path);
    // Appends one message to the day that the date-time text t names, creating that day
    // after the existing ones when it is new.
    void AddNode(const QString &classname, const QString &usr, const QString &t, const QString &co);
    // The file's bytes: declaration, the document on one line, GBK encoded. Attributes come in
    // the order label, class, usr, thetime (others after them, by name).
    QByteArray serialise() const;
    // Writes atomically, creating the folder; false when it could not be written.
    bool save(const QString &path) const;

    const QDomDocument &document() const { return m_document; }

private:
    QDomDocument m_document;
};
