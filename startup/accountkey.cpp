/*
 * Builds, loads, imports and saves the account key that identifies the console at login. A new key
 * starts with the MD5 digest of the gathered adapter address, volume serial and local time, and is
 * filled up with random characters. At start-up a non-empty key.plr in the program folder is used
 * instead of a new key.
 */
#include "startup/accountkey.h"

#include "platform/gbk.h"
#include "platform/machineid.h"
#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRandomGenerator>

void Identity::gather()
{
    // Each value is fetched only while it is empty, so a second gather keeps the first values.
    if (AdapterAddress.isEmpty())
        AdapterAddress = GetAdapterAddress(0);
    if (VolumeSerial.isEmpty())
        VolumeSerial = GetVolumeSerial(QStringLiteral("/"));
}

QString AccountKeyFile::filter()
{
    return QStringLiteral("悦语台特征文件(*.plr)|*.plr");
}

Dialog::FileOptions AccountKeyFile::options()
{
    return Dialog::FileOption::HideReadOnly | Dialog::FileOption::NoChangeDir
           | Dialog::FileOption::PathMustExist | Dialog::FileOption::FileMustExist
           | Dialog::FileOption::OverwritePrompt;
}

QString AccountKeyDigest(const QString &adapterAddress,
                         const QString &volumeSerial,
                         const QString &timeText)
{
    // The text is hashed as GBK bytes, so the digest depends on that encoding as well as on the
    // characters.
    const QByteArray text = Gbk::encode(adapterAddress + volumeSerial + timeText);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QString MakeAccountKey(Identity &identity, const QDateTime &now, int length)
{
    identity.gather();
    // The time text follows the system locale's short format, so the same moment gives a different
    // digest under another locale.
    QString key = AccountKeyDigest(identity.AdapterAddress,
                                   identity.VolumeSerial,
                                   QLocale::system().toString(now, QLocale::ShortFormat));
    // A key is a credential: the generator is the system's, not one seeded from the clock.
    QRandomGenerator *random = QRandomGenerator::system();
    while (key.size() < length) {
        // generateDouble lies in [0, 1), so the code runs from 35 to 96. Codes 38 and 39 are drawn
        // again, leaving 60 characters. With length 255 this adds 223 characters after the 32 of
        // the digest; a length of 32 or less keeps the digest whole.
        const int code = static_cast<int>(random->generateDouble() * 62 + 35);
        if (code != '&' && code != '\'')
            key += QChar(code);
    }
    return key;
}

void LoadAccountKey(Identity &identity, const QString &programFolder, const QDateTime &now)
{
    const auto key = ReadTextFile(programFolder + QStringLiteral("/key.plr"));
    // A missing, unreadable or empty key.plr gives a new key, which is not written to the file
    // here.
    identity.AccountKey = key && !key->isEmpty()
                              ? *key
                              : MakeAccountKey(identity, now, AccountKeyFile::KeyLength);
}

void OpenKeyFile(Identity &identity, UserDialogs &dialogs, const KeyImportActions &actions)
{
    const auto path = dialogs.openFile({AccountKeyFile::filter(), {}, AccountKeyFile::options()});
    if (!path)
        return;
    const auto key = ReadTextFile(*path);
    if (!key)
        return;
    // The file's text becomes the key as it is, even when empty; only after that are the status
    // shown and the repeated login enabled.
    identity.AccountKey = *key;
    actions.showStatus(QStringLiteral("正在解析特征文件..."));
    actions.enableLoginRepeat();
}

void SaveKeyFile(const Identity &identity, const QString &OperatorId, UserDialogs &dialogs)
{
    const auto path = dialogs.saveFile(
        {AccountKeyFile::filter(), OperatorId, AccountKeyFile::options()});
    if (!path)
        return;
    // Only a key that reached the file is reported as saved.
    if (!WriteTextFile(*path, identity.AccountKey, FileAccess::OwnerOnly))
        return;
    dialogs.message({QStringLiteral("您可以在其他机器上通过导入此文件继续使用当前账号!\r\n\r\n"
                                    "此文件可能会给您的账号带来安全隐患，请勿泄漏给任何人！"),
                     QStringLiteral("保存特征文件成功"),
                     Dialog::Icon::Information,
                     Dialog::Buttons::Ok});
}
