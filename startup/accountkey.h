#pragma once

#include "platform/userdialogs.h"

#include <QDateTime>
#include <QString>

#include <functional>

// The three values that identify this console at login. Console owns one.
struct Identity
{
    QString AdapterAddress; // "00-1A-2B-3C-4D-5E"; "" until gathered
    QString VolumeSerial;   // "1A2B-3C4D"; "" until gathered or when there is none
    QString AccountKey;     // in memory only; reaches a file through SaveKeyFile alone

    // Fills AdapterAddress and VolumeSerial when they are still "".
    void gather();
};

namespace AccountKeyFile {
inline constexpr int KeyLength = 255;
// The file dialogs' filter and options of both commands.
QString filter();
Dialog::FileOptions options();
} // namespace AccountKeyFile

// The MD5 digest of the identity and the time text, as 32 lower-case hexadecimal digits.
QString AccountKeyDigest(const QString &adapterAddress,
                         const QString &volumeSerial,
                         const QString &timeText);

// A new key: the digest of the identity and the local time now, then length - 32 characters
// from codes 35 to 96 without "&" and "'". Gathers the identity when needed.
QString MakeAccountKey(Identity &identity, const QDateTime &now, int length);

// Start-up: the key of the program folder's key.plr, or a new key when there is none.
void LoadAccountKey(Identity &identity, const QString &programFolder, const QDateTime &now);

struct KeyImportActions
{
    std::function<void(const QString &)> showStatus;
    std::function<void()> enableLoginRepeat;
};

// "导入特征文件": takes the key of a chosen file; cancel or an unreadable file changes nothing.
void OpenKeyFile(Identity &identity, UserDialogs &dialogs, const KeyImportActions &actions);

// "保存特征文件": writes the key to a chosen file that only its owner may read.
void SaveKeyFile(const Identity &identity, const QString &OperatorId, UserDialogs &dialogs);
