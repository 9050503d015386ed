#pragma once

#include <QString>

#include <functional>

class ChatDialog;
class QObject;
class ToolbarHost;
class UserDialogs;

// The share folder "share" of the program folder and its list "Plugins/share.xml".
namespace SharedResources {
// The text without the NUL and space characters at its end.
QString TrimNameEnd(const QString &text);
// The XML elements for one folder's entries: folders (with their contents) and ordinary
// files; hidden or system entries and their contents are left out. Names are escaped.
QString ListShareFolder(const QString &folder);
// Rebuilds the share list and says how it went in a message box.
void UpdateShare(const QString &programFolder, UserDialogs &dialogs);

// The link message "18" for a file of the share folder, path relative to it with "/".
QString linkMessage(const QString &consoleIp, qint32 port, const QString &path);
// The panel chose a file. False when the command is not taken (not "selfile", no dialog, not
// an ordinary file inside the share folder). Otherwise the operator is asked once the caller
// (a page event) has returned; on OK, with the dialog still open, the dialog shows and
// records the file and the visitor gets the link. `answered(sent)` follows every answer; the
// question and its answer go with `context`.
bool selectFile(ToolbarHost &host,
                ChatDialog *MyDlg,
                const QString &command,
                const QString &path,
                QObject *context,
                std::function<void(bool sent)> answered);
} // namespace SharedResources
