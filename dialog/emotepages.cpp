/*
 * Lists and pages the emoticon picker's files. fileList reads the folder, setFiles resets to page
 * 0 with nothing shown, and showPage picks a page. first, last and fileAt then map that page's 128
 * cells to file numbers, while the static helpers place cells and build an emoticon's code.
 */
#include "dialog/emotepages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

QStringList EmotePages::fileList(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

void EmotePages::ensureFolder(const QString &folder)
{
    QDir dir(folder);
    // Only a folder that did not exist and could be created is filled; an existing one, even an
    // empty one, is left as it is.
    if (dir.exists() || !dir.mkpath(QStringLiteral(".")))
        return;
    QDirIterator it(QStringLiteral(":/smiley"), QDir::Files);
    while (it.hasNext()) {
        const QString resource = it.next();
        const QString target = dir.filePath(it.fileName());
        // Files copied out of Qt resources come out read-only, so the owner is given write access.
        if (QFile::copy(resource, target))
            QFile::setPermissions(target,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                      | QFile::ReadOther);
    }
}

void EmotePages::setFiles(const QStringList &files)
{
    m_files = files;
    m_current = 0;
}

int EmotePages::pageCount() const
{
    // This rounds up: 130 files make 2 pages, and no files make 0.
    return int((m_files.size() + PerPage - 1) / PerPage);
}

bool EmotePages::showPage(int p)
{
    // With no files, p clamps to 0, which equals the initial page, so the call returns false and
    // pageText keeps its placeholder.
    p = std::max(p, 1);
    p = std::min(p, pageCount());
    if (p == m_current)
        return false;
    m_current = p;
    return true;
}

int EmotePages::first() const
{
    return (m_current - 1) * PerPage + 1;
}

int EmotePages::last() const
{
    return std::min(m_current * PerPage, int(m_files.size()));
}

QString EmotePages::fileAt(int g) const
{
    // On page 2 of 130 files, first is 129 and last is 130: cell 2 gives file 130, while cell 3 is
    // past last and gives an empty name.
    const int number = first() + g - 1;
    if (m_current < 1 || g < 1 || number > last())
        return {};
    return m_files.at(number - 1);
}

QString EmotePages::pageText() const
{
    if (m_current < 1)
        return QStringLiteral("页码");
    return QString::number(m_current) + QLatin1Char('/') + QString::number(pageCount());
}

QPoint EmotePages::framePosition(int g)
{
    // Cells run row by row: cell 17 is column 1 of the second row, at (0, 25).
    const int c = (g - 1) % Columns + 1;
    const int r = (g - 1) / Columns;
    return QPoint(CellSize * (c - 1), CellSize * r);
}

QRect EmotePages::thumbRect(int g)
{
    return QRect(framePosition(g) + QPoint(3, 3), QSize(ThumbSize, ThumbSize));
}

QString EmotePages::code(const QString &fileName)
{
    // "smile.gif" gives "[:smile]", and "a.b.png" gives "[:a]".
    return QStringLiteral("[:") + fileName.section(QLatin1Char('.'), 0, 0) + QLatin1Char(']');
}
