/*
 * Declares the console-backed DialogHost, which holds only references: the Console and UrlOpener
 * passed in must outlive it and every dialog built on it.
 */
#pragma once

#include "dialog/dialoghost.h"

class Console;
class UrlOpener;

// The running console as its dialogs see it.
class ConsoleDialogHost final : public DialogHost
{
public:
    ConsoleDialogHost(Console &console, UrlOpener &urlOpener);

    int visitorUpperBound() const override;
    int findVisitor(const QString &visitorNo) const override;
    VisitorRecord &visitorSlot(int index) override;
    void SendToVisitor(const QString &uId, const QString &Msg) override;
    void PlaySoundByName(const QString &name) override;
    void OpenInExplorer(const QString &address) override;
    const AppSettings &settings() const override;
    QString programFolder() const override;
    QString WebHost() const override;
    QDateTime now() const override;

private:
    // Not owned; every dialog reaches the live console through this reference.
    Console &m_console;
    UrlOpener &m_urlOpener;
};
