#pragma once

#include <QString>

// Who opens a dialog window. The operator's own opening (the list, the tip, the tray) brings
// it forward with the keyboard focus; a dialog that opens by itself (a message, an invitation
// answer, a shake) must not take the keyboard from the window the operator is typing in.
enum class DialogOpening { ByOperator, ByItself };

// What the visitor logic asks of the windows. The main window implements it.
class VisitorUi
{
public:
    enum class TrayIcon { Normal, Message };

    virtual ~VisitorUi() = default;

    // Restores and focuses the open dialog with this key, or creates, binds to the slot
    // (SetClient) and shows a new one.
    virtual void openDialogWindow(const QString &Key, qint16 Index) = 0;
    // The same for a dialog that opens by itself: it stays behind the window the operator
    // works in and asks for attention.
    virtual void openDialogWindowByItself(const QString &Key, qint16 Index)
    {
        openDialogWindow(Key, Index);
    }
    // The visitor of this key left the list; an open dialog with the key says so, and no
    // dialog is opened for it.
    virtual void visitorLeft(const QString &Key) = 0;
    // Text, TAB, link: see frmTip::OpenTip.
    virtual void OpenTip(const QString &textAndLink) = 0;
    virtual void setTrayIcon(TrayIcon icon) = 0;
    // Reloads of the settings window's service icon and operator picture.
    virtual void LoadIcon() = 0;
    virtual void LoadFace() = 0;
};
