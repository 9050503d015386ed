/*
 * DialogTools holds the host and one capture overlay, shared by the tool bars given it and created
 * on first use. DialogToolbar fills its dialog's Toolbar2 from ToolbarActions::entries, routes
 * each button's key through run() to an action, and places pickers above the bar with showPopup.
 * It also implements ChatDialog by forwarding to its frmDialog, so that uploads and pickers report
 * back through it and are parented to the dialog window.
 */
#include "dialog/toolbar2.h"

#include "dialog/dialoglayout.h"
#include "dialog/frmdialog.h"
#include "dialog/frmemote.h"
#include "dialog/frmscreen.h"
#include "dialog/toolbaractions.h"
#include "dialog/toolbarhost.h"
#include "dialog/uploadfile.h"
#include "platform/userdialogs.h"
#include "startup/appsettings.h"
#include "visitors/frmshare.h"
#include "visitors/frmword.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

using DialogGeometry::toPixels;
using DialogGeometry::toTwips;

namespace {
// The button images, by their number in the image list.
QIcon buttonImage(const QStyle *style, int image)
{
    // Images 1 to 7 have icons of their own; any other number, such as Catch's 8, gets the
    // computer icon.
    switch (image) {
    case 1:
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 2:
        return style->standardIcon(QStyle::SP_DialogYesButton);
    case 3:
        return style->standardIcon(QStyle::SP_DesktopIcon);
    case 4:
        return style->standardIcon(QStyle::SP_FileIcon);
    case 5:
        return style->standardIcon(QStyle::SP_FileDialogListView);
    case 6:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 7:
        return style->standardIcon(QStyle::SP_DirOpenIcon);
    default:
        return style->standardIcon(QStyle::SP_ComputerIcon);
    }
}

Dialog::FontChoice toChoice(const MessageStyle &style)
{
    return {style.fontName,
            style.pointSize,
            style.bold,
            style.italic,
            style.underline,
            style.strikethrough,
            style.color};
}

MessageStyle toStyle(const Dialog::FontChoice &choice)
{
    MessageStyle style;
    style.fontName = choice.name;
    style.pointSize = choice.pointSize;
    style.bold = choice.bold;
    style.italic = choice.italic;
    style.underline = choice.underline;
    style.strikethrough = choice.strikethrough;
    // Only the low 24 bits of the colour are kept, so 0xFF123456 becomes 0x123456.
    style.color = choice.color & 0xFFFFFF;
    return style;
}
} // namespace

DialogTools::DialogTools(ToolbarHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{}

DialogTools::~DialogTools()
{
    delete m_screen;
}

frmScreen *DialogTools::screen()
{
    // The QPointer clears itself when the overlay is destroyed elsewhere, so a new one is made on
    // the next call.
    if (!m_screen)
        m_screen = new frmScreen(m_host);
    return m_screen;
}

DialogToolbar::DialogToolbar(DialogTools &tools, frmDialog &dialog)
    : QObject(&dialog)
    , m_tools(tools)
    , m_dialog(dialog)
{
    QToolBar *bar = m_dialog.Toolbar2;
    // Removes any earlier buttons so that filling the bar again does not duplicate them.
    bar->clear();
    const QList<ToolbarActions::Entry> entries = ToolbarActions::entries(
        m_tools.host().ConnectMode());
    for (const ToolbarActions::Entry &entry : entries) {
        if (entry.key.isEmpty()) {
            bar->addSeparator();
            continue;
        }
        QAction *action = bar->addAction(buttonImage(bar->style(), entry.image), QString());
        // The key as object name is what button() looks for.
        action->setObjectName(entry.key);
        action->setToolTip(entry.toolTip);
        // The key is copied into the lambda, since entry and the list are gone once the
        // constructor returns.
        connect(action, &QAction::triggered, this, [this, key = entry.key] { run(key); });
    }
}

QAction *DialogToolbar::button(const QString &key) const
{
    const QList<QAction *> actions = m_dialog.Toolbar2->actions();
    for (QAction *action : actions) {
        if (action->objectName() == key)
            return action;
    }
    return nullptr;
}

void DialogToolbar::run(const QString &key)
{
    using Action = void (DialogToolbar::*)();
    // The table is built once for all tool bars; a key not in it runs nothing.
    static const QList<std::pair<QString, Action>>
        actions{{QStringLiteral("Font"), &DialogToolbar::Font},
                {QStringLiteral("Smiley"), &DialogToolbar::Smiley},
                {QStringLiteral("Catch"), &DialogToolbar::Catch},
                {QStringLiteral("Image"), &DialogToolbar::Image},
                {QStringLiteral("File"), &DialogToolbar::File},
                {QStringLiteral("Share"), &DialogToolbar::Share},
                {QStringLiteral("Word"), &DialogToolbar::Word},
                {QStringLiteral("Quake"), &DialogToolbar::Quake}};
    for (const auto &[name, action] : actions) {
        if (name == key)
            (this->*action)();
    }
}

void DialogToolbar::Font()
{
    const std::optional<Dialog::FontChoice> choice = m_tools.host().dialogs().chooseFont(
        toChoice(m_dialog.inputStyle()));
    // A cancelled font dialog leaves the input style and the DialogCss setting unchanged.
    if (!choice)
        return;
    const MessageStyle style = toStyle(*choice);
    m_dialog.applyInputStyle(style);
    m_tools.host().settings().DialogCss = ToolbarActions::dialogCss(style);
}

void DialogToolbar::Smiley()
{
    // Parented to the dialog, so the picker is deleted with the dialog window.
    auto *picker = new frmEmote(m_tools.host().programFolder(), &m_dialog);
    picker->setOwnerDialog(this);
    showPopup(picker);
}

void DialogToolbar::Catch()
{
    m_tools.screen()->Catch(this);
}

void DialogToolbar::upload(const QString &filter, const QString &kind)
{
    const std::optional<QString> path = m_tools.host().dialogs().openFile(
        {filter,
         QString(),
         Dialog::FileOption::FileMustExist | Dialog::FileOption::HideReadOnly
             | Dialog::FileOption::NoChangeDir});
    // A cancelled file dialog uploads nothing; UploadFile does its own checks on the chosen file.
    if (path)
        UploadFile(m_tools.host(), *path, kind, *this);
}

void DialogToolbar::Image()
{
    upload(ToolbarActions::imageFilter(), QStringLiteral("image"));
}

void DialogToolbar::File()
{
    upload(ToolbarActions::fileFilter(), QStringLiteral("file"));
}

void DialogToolbar::Share()
{
    auto *picker = new frmShare(m_tools.host(), &m_dialog);
    picker->setMyDlg(this);
    showPopup(picker);
}

void DialogToolbar::Word()
{
    auto *window = new frmWord(m_tools.host(), &m_dialog);
    window->setFrm(this);
    showPopup(window);
}

void DialogToolbar::Quake()
{
    ToolbarActions::Quake(m_tools.host(), *this);
}

void DialogToolbar::showPopup(QWidget *popup)
{
    // The placement is computed in twips by ToolbarActions::popupPosition, so every pixel value is
    // converted there and back. The frame height minus the inner height gives the decoration above
    // and below the client area.
    const QRect outer = m_dialog.frameGeometry();
    const QWidget *mainFrame = m_dialog.Toolbar2->parentWidget();
    ToolbarActions::Placement p;
    p.dialogLeft = toTwips(outer.x());
    p.dialogTop = toTwips(outer.y());
    p.outerHeight = toTwips(outer.height());
    p.innerHeight = toTwips(m_dialog.height());
    p.mainFrameTop = toTwips(mainFrame->y());
    p.toolBarTop = toTwips(m_dialog.Toolbar2->y());
    p.popupHeight = toTwips(popup->frameGeometry().height());
    const QPoint twips = ToolbarActions::popupPosition(p);
    // A dialog near the top of the screen would put the pop-up's upper part out of sight.
    const int top = std::max(toPixels(twips.y()), m_dialog.screen()->availableGeometry().top());
    popup->move(toPixels(twips.x()), top);
    // Show, raise and activate in this order, so that the pop-up is visible, on top and holds the
    // keyboard focus.
    popup->show();
    popup->raise();
    popup->activateWindow();
}

QString DialogToolbar::Key() const
{
    // The ChatDialog methods below forward to the dialog, so uploads and pickers reach the window
    // only through this object.
    return m_dialog.Key();
}

void DialogToolbar::PrintChat(const QString &str, const QString &classname)
{
    m_dialog.PrintChat(str, classname);
}

void DialogToolbar::AddNode(const QString &classname,
                            const QString &usr,
                            const QString &t,
                            const QString &co)
{
    m_dialog.AddNode(classname, usr, t, co);
}

void DialogToolbar::appendToInput(const QString &text)
{
    QPlainTextEdit *box = m_dialog.InputBox;
    QTextCursor cursor = box->textCursor();
    // The text goes after whatever is already typed, not at the user's cursor, and the cursor is
    // left after it.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    box->setTextCursor(cursor);
    // Activating the window first lets the input box take the focus back from a picker.
    m_dialog.activateWindow();
    box->setFocus();
}

void DialogToolbar::showUploadProgress(int percent)
{
    m_dialog.showUploadProgress(percent);
}

QObject *DialogToolbar::lifetime()
{
    // Objects given this as parent, such as upload contexts, are deleted with the dialog window.
    return &m_dialog;
}
