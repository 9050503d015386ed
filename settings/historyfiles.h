#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QDomDocument;

// Reading the chat history files of the folder "History" for the history viewer.
namespace HistoryFiles {
// One history file as the viewer lists it.
struct Visitor
{
    QString visitorNo;
    // As the file keeps it; empty for files written before it was kept.
    QString location;
    // The day the file was last written, "2009年3月5日".
    QString date;

    bool operator==(const Visitor &) const = default;
};

// The history files in the program folder's "History", in the sorted order of the file names.
// A file with a digest name counts when the number kept in it gives that name.
QList<Visitor> visitors(const QString &programFolder);

// The page body for one history document: a heading per day, then each complete message.
// A day without label gets no heading; a message without class, usr or thetime is left out.
QString pageHtml(const QDomDocument &history);

// A visitor whose history holds the text, and the labels of the days where it occurs.
struct Hit
{
    QString visitorNo;
    QStringList days;

    bool operator==(const Hit &) const = default;
};

// Finds text (ignoring case) in the words of every message of every history file, that is
// in the message HTML without its tags. Visitors come in the order of visitors().
QList<Hit> search(const QString &programFolder, const QString &text);

// The words of a message's HTML: tags removed, the usual character references decoded.
QString plainText(const QString &html);
} // namespace HistoryFiles
