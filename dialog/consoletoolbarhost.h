/*
 * Declares the console-backed ToolbarHost, which holds only references: the Console and
 * UserDialogs must outlive it.
 */
#pragma once

#include "dialog/toolbarhost.h"

class Console;

// The running console as the tool bar, uploads and pickers see it.
class ConsoleToolbarHost final : public ToolbarHost
{
public:
    ConsoleToolbarHost(Console &console, UserDialogs &dialogs);

    AppSettings &settings() override;
    UserDialogs &dialogs() override;
    void SendToVisitor(const QString &uId, const QString &Msg) override;
    void PlaySoundByName(const QString &name) override;
    QString programFolder() const override;
    QString WebHost() const override;
    QString ConnectMode() const override;
    QString SessionSecret() const override;
    qint64 UploadLimit() const override;
    QString ConsoleIp() const override;
    QDateTime now() const override;

private:
    Console &m_console;
    // Returned unchanged by dialogs(); the host neither creates nor deletes it.
    UserDialogs &m_dialogs;
};
