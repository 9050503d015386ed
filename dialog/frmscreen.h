#pragma once

#include "dialog/screenselection.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ChatDialog;
class QFrame;
class QLabel;
class ToolbarHost;

// The screen capture overlay: the frozen screen, full size, on which the operator drags out
// a rectangle and double-clicks it; the cut is saved as "Catch_Temp.jpg" and uploaded as a
// screenshot for the dialog that started the capture.
class frmScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmScreen)

public:
    explicit frmScreen(ToolbarHost &host, QWidget *parent = nullptr);

    // Freezes the primary screen and starts a capture for dialog f.
    void Catch(ChatDialog *f);
    // The capture on a given picture of the screen.
    void showCapture(ChatDialog *f, const QPixmap &screenshot);

    // Copies the screen rectangle, in pixels, onto the clipboard, replacing its content, and
    // returns it.
    static QPixmap ScrnCap(int LT, int Top, int Rt, int Bot);
    // Writes the picture as a JPEG file of the quality (0 to 100), replacing the file; an
    // empty text, or "不能保存这个图像：" and the failure's number.
    static QString SaveJpgImage(const QImage &picture, const QString &file, int quality);

    const ScreenSelection &selection() const { return m_selection; }
    QString catchPath() const;

    QLabel *Area;
    QFrame *Picture2;
    QList<QLabel *> Msg;

    // The double-click on the rectangle: cut, save, upload, close.
    void cutArea();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showSelection();
    void readOut(const QPoint &pos);
    QRect imageRect(const QRect &rect) const;

    ToolbarHost &m_host;
    ScreenSelection m_selection;
    QPixmap m_screenshot;
    QImage m_image;
    ChatDialog *m_dialog = nullptr;
    QPointer<QObject> m_dialogAlive;
};
