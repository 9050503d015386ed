#pragma once

// Test doubles for the update side's seams: they record every call and answer as scripted.

#include "update/updatehost.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>

// Messages are recorded and answered once the event loop runs again, as the real boxes open
// only after the raising handler has returned.
class RecordingMessages final : public UpdateMessages
{
public:
    void information(const QString &text,
                     const QString &title,
                     QObject *context,
                     std::function<void()> closed) override
    {
        QMetaObject::invokeMethod(
            context,
            [this, entry = QString(title + QLatin1Char('|') + text), closed = std::move(closed)] {
                shown << entry;
                if (closed)
                    closed();
            },
            Qt::QueuedConnection);
    }
    void okCancel(const QString &text,
                  const QString &title,
                  QObject *context,
                  std::function<void(bool)> answered) override
    {
        QMetaObject::invokeMethod(
            context,
            [this, entry = QString(title + QLatin1Char('|') + text), answered = std::move(answered)] {
                shown << entry;
                answered(answerOk);
            },
            Qt::QueuedConnection);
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
    bool startUpdater(const QString &updater) override
    {
        calls << QStringLiteral("start ") + updater;
        return true;
    }
    void openInExplorer(const QString &address) override
    {
        calls << QStringLiteral("open ") + address;
    }

    QStringList calls;
};
