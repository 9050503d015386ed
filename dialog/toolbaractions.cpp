/*
 * Helpers for the dialog tool bar. They give the ordered button list, the pop-up position
 * arithmetic, the DialogCss string for a style and the upload file filters. They also run the
 * screen shake, which prints a line and sends a code to the visitor through the host.
 */
#include "dialog/toolbaractions.h"

#include "dialog/chatdialog.h"
#include "dialog/toolbarhost.h"

QList<ToolbarActions::Entry> ToolbarActions::entries(const QString &connectMode)
{
    // An empty Entry is a separator. Without P2P the list has 9 entries and with it 10, Share
    // going just before the second separator.
    QList<Entry> list{{QStringLiteral("Font"), 1, QStringLiteral("更换字体样式")},
                      {QStringLiteral("Smiley"), 2, QStringLiteral("发送表情")},
                      {},
                      {QStringLiteral("Catch"), 8, QStringLiteral("截取屏幕图像")},
                      {QStringLiteral("Image"), 3, QStringLiteral("发送本地图像")},
                      {QStringLiteral("File"), 4, QStringLiteral("发送本地文件")}};
    if (connectMode == QLatin1String("P2P"))
        list.append({QStringLiteral("Share"), 7, QStringLiteral("发送共享资源")});
    list.append(Entry());
    list.append({QStringLiteral("Word"), 5, QStringLiteral("聊天常用语")});
    list.append({QStringLiteral("Quake"), 6, QStringLiteral("发送闪屏振动")});
    return list;
}

QPoint ToolbarActions::popupPosition(const Placement &p)
{
    // For example, a dialogLeft of 1500 gives 1000, and one of 5000 gives 3000.
    const int left = p.dialogLeft - 2000 > 0 ? p.dialogLeft - 2000 : 1000;
    const int top = p.dialogTop + (p.outerHeight - p.innerHeight) + p.mainFrameTop + p.toolBarTop
                    - p.popupHeight;
    return QPoint(left, top);
}

QString ToolbarActions::dialogCss(const MessageStyle &style)
{
    // A 12-point bold style named N in colour 255 gives N, 12, 1, 0, 0, 0 and 255 joined by tabs.
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{style.fontName,
                       QString::number(style.pointSize),
                       flag(style.bold),
                       flag(style.italic),
                       flag(style.underline),
                       flag(style.strikethrough),
                       QString::number(style.color)}
        .join(QLatin1Char('\t'));
}

QString ToolbarActions::imageFilter()
{
    return QStringLiteral("图像文件(*.gif;*.jpg;*.bmp;*.png)|*.gif;*.jpg;*.bmp;*.png");
}

// Descriptions and patterns alternate between bars; fileFilter appends two more pairs to the image
// pair, giving three choices in all.
QString ToolbarActions::fileFilter()
{
    // Any file may be sent: PDF, spreadsheets and the rest are picked under the last filter.
    return imageFilter()
           + QStringLiteral("|其他格式(*.zip;*.rar;*.txt;*.doc)|*.zip;*.rar;*.txt;*.doc"
                            "|所有文件(*.*)|*.*");
}

void ToolbarActions::Quake(ToolbarHost &host, ChatDialog &dialog)
{
    dialog.PrintChat(QStringLiteral("您发送了一个闪屏振动！"), QStringLiteral("im_info"));
    host.SendToVisitor(dialog.visitorNo(), QStringLiteral("07"));
}
