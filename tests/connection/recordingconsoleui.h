/*
 * A ConsoleUi for tests that keeps a record of each call the console logic makes to its windows:
 * texts go into public lists and window openings into a counter, so a test can read them
 * afterwards. Tray and icon calls are accepted and ignored. SilentPlayer in the same header plays
 * nothing.
 */
#pragma once

#include "connection/consoleui.h"
#include "platform/soundplayer.h"

#include <QStringList>

// Remembers what the logic showed on the windows.
class RecordingConsoleUi final : public ConsoleUi
{
public:
    void setStatusText(const QString &text) override { statusTexts.append(text); }
    void setOperatorName(const QString &name) override { names.append(name); }
    void openUpdateWindow() override { ++updateWindows; }

    void openDialogWindow(const QString &Key, qint16 Index) override
    {
        // Recorded as "Key@Index"; for example, key "V77" at index 3 is stored as "V77@3".
        dialogs.append(Key + u'@' + QString::number(Index));
    }
    void visitorLeft(const QString &Key) override { departures.append(Key); }
    void OpenTip(const QString &textAndLink) override { tips.append(textAndLink); }
    void setTrayIcon(TrayIcon) override {}
    void LoadIcon() override {}
    void LoadFace() override {}

    // The latest status text, or an empty string when none has been shown, since value() returns a
    // default for index -1.
    QString status() const { return statusTexts.value(statusTexts.size() - 1); }

    QStringList statusTexts;
    QStringList names;
    int updateWindows = 0;
    QStringList dialogs;
    QStringList departures;
    QStringList tips;
};

class SilentPlayer final : public SoundPlayer
{
public:
    void playFile(const QString &) override {}
    void playResource(const QString &) override {}
};
