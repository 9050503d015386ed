#pragma once

#include <QString>
#include <QtGlobal>

// The fourteen keys of Setting.ini, section "Config". Defaults are those of a missing file.
struct AppSettings
{
    QString DialogCss;
    qint16 AutoTip = 1;
    qint16 AutoRun = 0;
    qint16 AutoUpdate = 1;
    qint16 AutoDialogMsg = 1;
    qint16 AutoDialogAgree = 0;
    qint16 AutoDialogNotAgree = 0;
    qint16 AutoDialogHit = 0;
    qint16 AutoHide = 1;
    qint16 PlaySound = 1;
    QString Skin = QStringLiteral("Office2007");
    qint16 SendKey = 1;
    qint16 OpenRight = 1;
    qint32 Port = 2817;

    static constexpr qint32 DefaultPort = 2817;

    // Reads the record from the settings file; a missing file gives the defaults, a missing
    // key in an existing file gives 0 or "".
    static AppSettings load(const QString &iniPath);
    // Writes all fourteen keys; failures are ignored.
    void save(const QString &iniPath) const;

    bool operator==(const AppSettings &) const = default;
};

// Locale-aware integer reading of settings values: anything that is not a number gives 0.
qint16 settingToInt16(const QString &text);
qint32 settingToInt32(const QString &text);
