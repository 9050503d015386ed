#pragma once

#include "dialog/dialoglayout.h"
#include "dialog/dialogsession.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TranscriptView;

// The dialog window with one visitor: transcript, input box with its send bar, the tool bar
// and the side panel RightInfo. The logic lives in its DialogSession.
class frmDialog final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmDialog)

public:
    explicit frmDialog(DialogHost &host, QWidget *parent = nullptr);
    ~frmDialog() override;

    DialogSession &session() { return m_session; }
    QString Key() const { return m_session.Key; }

    void SetClient(int Index) { m_session.SetClient(Index); }
    void PrintChat(const QString &str, const QString &classname);
    void AddNode(const QString &classname, const QString &usr, const QString &t, const QString &co);
    // Sends the input box's text in the input box's style.
    void Send();
    // The input box's font and colour as a message style.
    MessageStyle inputStyle() const;
    // Sets the input box's font and colour.
    void applyInputStyle(const MessageStyle &style);
    // The thin upload bar along the transcript's foot at percent (0 to 100); -1 hides it.
    void showUploadProgress(int percent);
    // One tick of the shake timer.
    void Timer2Tick();

    // The shake timer, 10 ms, running only while the window shakes.
    QTimer Timer2;

    TranscriptView *Web1;
    QToolBar *Toolbar1;
    QToolBar *Toolbar2;
    QToolBar *Toolbar3;
    QToolBar *Toolbar4;
    QPlainTextEdit *InputBox;
    QLabel *tmpInput;
    QTreeWidget *RightInfo;
    QProgressBar *UploadBar;
    QAction *CloseBtn;
    QAction *SendBtn;
    QAction *KeyA;
    QAction *KeyB;
    QAction *ToggleBtn;

signals:
    // The window closed (its history is written); it is deleted soon after.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void initialise();
    void showSendKeyMode(qint16 mode);
    void showPanelState(qint16 state);
    void clearInfo();
    void showInfo();
    void showBalloon(const QString &title, const QString &text);
    void startShake();
    void layOutWindow();

    DialogHost &m_host;
    DialogSession m_session;
    QFrame *m_mainFrame;
    QFrame *m_sideFrame;
    QToolButton *m_sendButton;
    ShakeMotion m_shake;
    QPoint m_savedPosition;
};
