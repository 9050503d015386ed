/*
 * Reads and writes the Setting.ini record under section "Config" as text values, converting the
 * numeric keys through settingToInt16 and settingToInt32.
 */
#include "startup/appsettings.h"

#include "startup/inis.h"

#include <QFileInfo>
#include <QLocale>

namespace {
const QString Section = QStringLiteral("Config");

template<typename Convert>
auto convertSetting(const QString &text, Convert convert)
{
    // Trimmed text is tried with the system locale, then the C locale. Under a locale that groups
    // with commas, "1,234" gives 1234 and " 7 " gives 7. "12abc", or a value outside the type's
    // range such as 40000 for qint16, gives 0.
    const QString trimmed = text.trimmed();
    bool ok = false;
    auto value = convert(QLocale::system(), trimmed, &ok);
    if (!ok)
        value = convert(QLocale::c(), trimmed, &ok);
    return ok ? value : decltype(value){0};
}
} // namespace

qint16 settingToInt16(const QString &text)
{
    return convertSetting(text, [](const QLocale &l, const QString &t, bool *ok) {
        return l.toShort(t, ok);
    });
}

qint32 settingToInt32(const QString &text)
{
    return convertSetting(text, [](const QLocale &l, const QString &t, bool *ok) {
        return l.toInt(t, ok);
    });
}

AppSettings AppSettings::load(const QString &iniPath)
{
    AppSettings s;
    const auto read = [&](const char *key) {
        return ReadIniValue(Section, QString::fromLatin1(key), iniPath);
    };
    // DialogCss is read before the file's existence is checked; the other keys keep their defaults
    // when there is no file.
    s.DialogCss = read("DialogCss");
    if (!QFileInfo::exists(iniPath))
        return s;
    s.AutoTip = settingToInt16(read("AutoTip"));
    s.AutoRun = settingToInt16(read("AutoRun"));
    s.AutoUpdate = settingToInt16(read("AutoUpdate"));
    s.AutoDialogMsg = settingToInt16(read("AutoDialogMsg"));
    s.AutoDialogAgree = settingToInt16(read("AutoDialogAgree"));
    s.AutoDialogNotAgree = settingToInt16(read("AutoDialogNotAgree"));
    s.AutoDialogHit = settingToInt16(read("AutoDialogHit"));
    s.AutoHide = settingToInt16(read("AutoHide"));
    s.PlaySound = settingToInt16(read("PlaySound"));
    s.Skin = read("Skin");
    s.SendKey = settingToInt16(read("SendKey"));
    s.OpenRight = settingToInt16(read("OpenRight"));
    s.Port = settingToInt32(read("Port"));
    // Port alone falls back to its default: a missing key, a non-number or "0" in an existing file
    // gives 2817. The other numeric keys become 0 when missing.
    if (s.Port == 0)
        s.Port = DefaultPort;
    return s;
}

void AppSettings::save(const QString &iniPath) const
{
    const auto write = [&](const char *key, const QString &value) {
        WriteIniValue(Section, QString::fromLatin1(key), value, iniPath);
    };
    // Each number is written in plain decimal without locale grouping, which load reads back.
    const auto number = [](qint32 value) { return QString::number(value); };
    write("DialogCss", DialogCss);
    write("AutoTip", number(AutoTip));
    write("AutoRun", number(AutoRun));
    write("AutoUpdate", number(AutoUpdate));
    write("AutoDialogMsg", number(AutoDialogMsg));
    write("AutoDialogAgree", number(AutoDialogAgree));
    write("AutoDialogNotAgree", number(AutoDialogNotAgree));
    write("AutoDialogHit", number(AutoDialogHit));
    write("AutoHide", number(AutoHide));
    write("PlaySound", number(PlaySound));
    write("Skin", Skin);
    write("SendKey", number(SendKey));
    write("OpenRight", number(OpenRight));
    write("Port", number(Port));
}
