#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class ChatDialog;
class FlashPanel;
class ToolbarHost;

// The share picker "共享资源选择": the service's share panel lists the share folder through
// the local server; a file chosen there is sent to the dialog's visitor as a link.
class frmShare final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmShare)

public:
    explicit frmShare(ToolbarHost &host, QWidget *parent = nullptr);

    // The dialog the picker works for; set before the picker is shown.
    void setMyDlg(ChatDialog *dialog);

    FlashPanel *Flash1;
    // 100 ms, running from the start; its first tick makes the panel's calls.
    QTimer Timer1;
    void Timer1Tick();
    void Flash1FSCommand(const QString &command, const QString &args);

protected:
    void changeEvent(QEvent *event) override;

private:
    ToolbarHost &m_host;
    ChatDialog *m_dialog = nullptr;
    QPointer<QObject> m_dialogAlive;
    bool m_asking = false;
};
