#pragma once

#include "dialog/emotepages.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

class ChatDialog;

// The emoticon picker: the pictures of the "Smiley" folder in pages of 16 × 8 cells. A click
// appends the picture's code to the dialog's input box; losing the focus closes it.
class frmEmote final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmEmote)

public:
    // Loads the file list of programFolder's "Smiley" (filled with the program's own
    // pictures when missing) and shows page 1.
    explicit frmEmote(const QString &programFolder, QWidget *parent = nullptr);

    // The dialog whose input box receives codes.
    void setOwnerDialog(ChatDialog *dialog);

    const EmotePages &pages() const { return m_pages; }
    int hoveredCell() const { return m_hovered; }

    // Pic(0) is the hover frame; Pic(1) … the thumbnails of the current page.
    QList<QLabel *> Pic;
    // La(0) previous page, La(1) next page, La(2) the page text.
    QList<QLabel *> La;

    void showPage(int p);
    // The pointer is over thumbnail g, or (g = 0) over the background.
    void hover(int g);
    // A click on a picture: the hovered cell's code goes to the dialog and the picker closes.
    void pick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_folder;
    EmotePages m_pages;
    int m_hovered = 0;
    ChatDialog *m_dialog = nullptr;
    QPointer<QObject> m_dialogAlive;
};
