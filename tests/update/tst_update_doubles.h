#pragma once

// Test doubles for the update side's seams: they record every call and answer as scripted.

#include "update/updatehost.h"

#include <QFile>
#include <QList>
#include <QStringList>

class RecordingMessages final : public UpdateMessages
{
public:
    void information(const QString &text, const QString &title) override
    {
        shown << title + QLatin1Char('|') + text;
    }
    bool okCancel(const QString &text, const QString &title) override
    {
        shown << title + QLatin1Char('|') + text;
        return answerOk;
    }

    QStringList shown;
    bool answerOk = true;
};

class RecordingHost final : public UpdateHost
{
public:
    bool extractUpdater(const QString &path) override
    {
        calls << QStringLiteral("extract ") + path;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("updater") == 7;
    }
    void quitConsole() override { calls << QStringLiteral("quit"); }
    bool startHidden(const QString &program, const QString &argument, const QString &folder) override
    {
        calls << QStringLiteral("start %1 %2 in %3").arg(program, argument, folder);
        return true;
    }
    void openInExplorer(const QString &address) override
    {
        calls << QStringLiteral("open ") + address;
    }

    QStringList calls;
};
