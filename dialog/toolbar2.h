#pragma once

#include "dialog/chatdialog.h"

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;
class ToolbarHost;
class frmDialog;
class frmEmote;
class frmScreen;

// What all dialogs share for their tool bars: the host and the one capture overlay.
class DialogTools final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogTools)

public:
    explicit DialogTools(ToolbarHost &host, QObject *parent = nullptr);
    ~DialogTools() override;

    ToolbarHost &host() { return m_host; }
    // The capture overlay, created when there is none.
    frmScreen *screen();

private:
    ToolbarHost &m_host;
    QPointer<frmScreen> m_screen;
};

// The tool bar Toolbar2 of one dialog window: it fills the bar when the dialog is
// initialised (the Share button only in P2P mode) and runs the buttons' actions. It stands
// for its dialog towards uploads and pickers, and lives as long as the window.
class DialogToolbar final : public QObject, public ChatDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogToolbar)

public:
    DialogToolbar(DialogTools &tools, frmDialog &dialog);

    // The button of a key ("Font", "Smiley", …), or null when the bar has none.
    QAction *button(const QString &key) const;
    // Runs the action of a key.
    void run(const QString &key);

    void Font();
    void Smiley();
    void Catch();
    void Image();
    void File();
    void Share();
    void Word();
    void Quake();

    // Places a pop-up of the given height as the tool bar's pop-ups go, gives it the
    // dialog as owner, shows and focuses it.
    void showPopup(QWidget *popup);

    // ChatDialog
    QString Key() const override;
    void PrintChat(const QString &str, const QString &classname) override;
    void AddNode(const QString &classname,
                 const QString &usr,
                 const QString &t,
                 const QString &co) override;
    void appendToInput(const QString &text) override;
    QObject *lifetime() override;
    void showUploadProgress(int percent) override;

private:
    void upload(const QString &filter, const QString &kind);

    DialogTools &m_tools;
    frmDialog &m_dialog;
};
