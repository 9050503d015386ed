#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The pages of the emoticon picker: 16 × 8 cells of 25 pixels, 128 pictures a page.
class EmotePages final
{
public:
    static constexpr int Columns = 16;
    static constexpr int Rows = 8;
    static constexpr int PerPage = Columns * Rows;
    static constexpr int CellSize = 25;
    static constexpr int ThumbSize = 20;
    static constexpr int BarHeight = 24;
    static constexpr int Width = Columns * CellSize + 1;
    static constexpr int Height = Rows * CellSize + BarHeight + 1;

    // The ordinary files of the emoticon folder, sorted by name.
    static QStringList fileList(const QString &folder);
    // Fills a missing emoticon folder with the pictures the program carries.
    static void ensureFolder(const QString &folder);

    void setFiles(const QStringList &files);
    const QStringList &files() const { return m_files; }
    int pageCount() const;
    int currentPage() const { return m_current; }
    // Shows page p, clamped to the pages there are; false when the page stays as it was.
    bool showPage(int p);
    // The file numbers (from 1) of the current page.
    int first() const;
    int last() const;
    // The file name in cell g (1 … 128) of the current page, or empty.
    QString fileAt(int g) const;
    // "1/2", or "页码" before a page is shown.
    QString pageText() const;

    // Where cell g's highlight frame and its thumbnail go.
    static QPoint framePosition(int g);
    static QRect thumbRect(int g);
    // "[:" name "]" for a file: the name is the part before the first ".".
    static QString code(const QString &fileName);

private:
    QStringList m_files;
    int m_current = 0;
};
