#pragma once

#include <QString>

// What the visitor logic asks of the windows. The main window implements it.
class VisitorUi
{
public:
    enum class TrayIcon { Normal, Message };

    virtual ~VisitorUi() = default;

    // Restores and focuses the open dialog with this key, or creates, binds to the slot
    // (SetClient) and shows a new one.
    virtual void openDialogWindow(const QString &Key, qint16 Index) = 0;
    // Text, TAB, link: see frmTip::OpenTip.
    virtual void OpenTip(const QString &textAndLink) = 0;
    virtual void setTrayIcon(TrayIcon icon) = 0;
    // Reloads of the settings window's service icon and operator picture.
    virtual void LoadIcon() = 0;
    virtual void LoadFace() = 0;
};
