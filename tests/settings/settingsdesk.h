/*
 * Bundles every object a settings window takes by reference, so one test can build windows and
 * then inspect what they changed. The constructor puts the program folder inside a temporary
 * directory and points WebHost at the loopback PanelServer. It also sets a fixed operator, profile
 * and clock time. context() returns references to these members plus a callback that appends each
 * queued body to queued, so the desk must outlive any window built from it. home is declared
 * before web, so both exist by the time the constructor body reads them.
 */
#pragma once

#include "connection/session.h"
#include "panelserver.h"
#include "platform/clock.h"
#include "platform/scripteddialogs.h"
#include "platform/skinengine.h"
#include "platform/urlopener.h"
#include "settings/configrequests.h"
#include "startup/appsettings.h"
#include "startup/programinfo.h"

#include <QTemporaryDir>

// Everything the settings windows work on, over a temporary program folder and a web host
// on loopback; requests queued for the web API are collected in `queued`.
struct SettingsDesk
{
    // Records each address instead of opening it, and always reports success.
    class RecordingOpener final : public UrlOpener
    {
    public:
        QList<QUrl> opened;
        bool openUrl(const QUrl &url) override
        {
            opened.append(url);
            return true;
        }
    };

    SettingsDesk()
    {
        program.folder = home.path();
        program.executableName = QStringLiteral("pelora");
        program.executablePath = home.filePath(QStringLiteral("pelora"));
        // Requests from the window go to the local server; its base URL ends in '/'.
        program.WebHost = web.baseUrl();
        session.OperatorId = QStringLiteral("10001");
        session.OperatorName = QStringLiteral("小王");
        session.AccountProfile = {QStringLiteral("男"),
                                  QStringLiteral("北京"),
                                  QStringLiteral("010-1234"),
                                  QStringLiteral("wang@example.com"),
                                  QStringLiteral("qq888"),
                                  QStringLiteral("欢迎咨询")};
        // Fixed time, so every stamp the window builds reads "2009-3-5 9:04:07".
        clock.set(QDateTime(QDate(2009, 3, 5), QTime(9, 4, 7)));
    }

    ConfigContext context()
    {
        // Captures this, so queued collects the bodies only while the desk lives.
        return {settings, session, program, clock, [this](const QString &body) {
                    queued.append(body);
                }};
    }

    QString path(const QString &relative) const { return home.filePath(relative); }

    QTemporaryDir home;
    PanelServer web;
    ProgramInfo program;
    AppSettings settings;
    Session session;
    Clock clock;
    QStringList queued;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    SkinEngine skinEngine;
};
