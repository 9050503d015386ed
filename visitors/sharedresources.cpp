/*
 * Maintains the share folder's listing and sends share links to visitors. UpdateShare creates the
 * share and Plugins folders and builds an XML tree of the share folder through ListShareFolder,
 * which recurses into subfolders and trims each name with TrimNameEnd. It then saves the tree as
 * Plugins/share.xml and reports the outcome in a message box. selectFile checks a file chosen in
 * the panel with ShareFiles::resolve and asks the operator. On OK it writes a notice into the chat
 * dialog and sends the visitor the message built by linkMessage.
 */
#include "visitors/sharedresources.h"

#include "dialog/chatdialog.h"
#include "dialog/chattime.h"
#include "dialog/toolbarhost.h"
#include "platform/userdialogs.h"
#include "platform/xmlfile.h"
#include "startup/appsettings.h"
#include "visitors/sharefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>

QString SharedResources::TrimNameEnd(const QString &text)
{
    qsizetype end = text.size();
    // Stops at the first character from the end that is neither NUL nor a space, so "a.txt  "
    // gives "a.txt" and a name made only of spaces gives an empty string.
    while (end > 0 && (text.at(end - 1) == QChar(0) || text.at(end - 1) == QLatin1Char(' ')))
        --end;
    return text.left(end);
}

QString SharedResources::ListShareFolder(const QString &folder)
{
    QString xml;
    // Hidden and system entries never show up: without QDir::Hidden and QDir::System the
    // listing leaves them out, folders with their contents.
    QDirIterator it(folder, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = TrimNameEnd(info.fileName());
        const QString label = QStringLiteral("<node label=\"") + name.toHtmlEscaped()
                              + QLatin1Char('"');
        // Symbolic links are skipped whether they point at a folder or a file, so the listing
        // never follows one out of the share folder.
        if (info.isDir() && !info.isSymLink())
            xml += label + QStringLiteral(" dir=\"1\">") + ListShareFolder(info.filePath())
                   + QStringLiteral("</node>");
        else if (info.isFile() && !info.isSymLink())
            xml += label + QStringLiteral(" dir=\"0\" />");
    }
    return xml;
}

void SharedResources::UpdateShare(const QString &programFolder, UserDialogs &dialogs)
{
    const QDir program(programFolder);
    program.mkpath(QStringLiteral("share"));
    program.mkpath(QStringLiteral("Plugins"));
    // The declaration with encoding "gb2312" is written by XmlFile on save.
    const QString text = QStringLiteral("<node label=\"共享文件列表\">")
                         + ListShareFolder(program.filePath(QStringLiteral("share")))
                         + QStringLiteral("</node>");
    QDomDocument document;
    // On failure the function returns before saving, so any earlier share.xml stays as it was.
    if (!document.setContent(text)) {
        dialogs.message({QStringLiteral("更新共享列表失败"), QStringLiteral("提示")});
        return;
    }
    XmlFile::save(document, program.filePath(QStringLiteral("Plugins/share.xml")));
    dialogs.message({QStringLiteral("更新共享列表成功"), QStringLiteral("提示")});
}

QString SharedResources::linkMessage(const QString &consoleIp, qint32 port, const QString &path)
{
    return QStringLiteral("18\thttp://") + consoleIp + QLatin1Char(':') + QString::number(port)
           + QLatin1Char('/') + path + QLatin1Char('\t') + path.section(QLatin1Char('/'), -1);
}

bool SharedResources::selectFile(ToolbarHost &host,
                                 ChatDialog *MyDlg,
                                 const QString &command,
                                 const QString &path,
                                 QObject *context,
                                 std::function<void(bool sent)> answered)
{
    if (!MyDlg || command != QLatin1String("selfile"))
        return false;
    // Only an ordinary file inside the share folder: a path from the panel never leads out.
    const ShareFiles::Target target = ShareFiles::resolve(host.programFolder(),
                                                          QLatin1Char('/') + path);
    if (target.kind != ShareFiles::Target::Kind::File || target.isShareList)
        return false;
    // The visitor number is copied now for use when the answer arrives; at that point MyDlg itself
    // is used only while dialogAlive still points at its lifetime object.
    const QString visitorNo = MyDlg->visitorNo();
    const QPointer<QObject> dialogAlive(MyDlg->lifetime());
    host.dialogs()
        .ask({QStringLiteral("您确定要将“") + path + QStringLiteral("”的链接发送给编号为“")
                  + visitorNo + QStringLiteral("”的访客吗？"),
              QStringLiteral("确认"),
              Dialog::Icon::Information,
              Dialog::Buttons::OkCancel},
             context,
             [&host, MyDlg, dialogAlive, visitorNo, path, answered = std::move(answered)](
                 Dialog::Answer answer) {
                 // The dialog may have closed while the operator decided.
                 const bool send = answer == Dialog::Answer::Ok && dialogAlive;
                 if (send) {
                     // The lines are HTML; a file's name is a text in them.
                     const QString name = path.toHtmlEscaped();
                     MyDlg->PrintChat(QStringLiteral("已将共享文件 “") + name
                                          + QStringLiteral("” 的链接发送给对方!"),
                                      QStringLiteral("im_info"));
                     MyDlg->AddNode(QStringLiteral("im_info"),
                                    QStringLiteral("系统提示:"),
                                    ChatTime::dateTimeText(host.now()),
                                    QStringLiteral("您发送共享文件 “") + name
                                        + QStringLiteral("” 的链接给对方!"));
                     host.SendToVisitor(visitorNo,
                                        linkMessage(host.ConsoleIp(), host.settings().Port, path));
                 }
                 // Called after every answer, with false on Cancel or when the dialog has gone.
                 answered(send);
             });
    return true;
}
