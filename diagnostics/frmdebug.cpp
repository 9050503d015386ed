/*
 * Shows the console's run state as a tree in a small fixed-size tool window with three buttons.
 * Refresh rebuilds the tree from a fresh RunStateAccess snapshot through runStateTree. Repair runs
 * repairRunState, reports the count through UserDialogs and then refreshes. Close closes the
 * window. Because the window deletes itself on close, ShowRunStateWindow keeps it in a QPointer
 * and builds a new one whenever that pointer has gone null.
 */
#include "diagnostics/frmdebug.h"

#include "platform/userdialogs.h"

#include <QIcon>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Sizes in pixels of the window's 5415 × 5640 twips and of the tree's 5415 × 4935.
constexpr QSize WindowSize(361, 376);
constexpr QSize TreeSize(361, 329);

// Adds the nodes depth-first: top-level nodes go straight into the tree when parent is null, each
// node's children hang under its own item, and each node's key is kept under Qt::UserRole.
void addNodes(QTreeWidgetItem *parent, QTreeWidget *tree, const QList<RunStateNode> &nodes)
{
    // ImageList1: 1 for items, 2 for groups.
    static const QIcon item(QStringLiteral(":/icons/debug_item.png"));
    static const QIcon group(QStringLiteral(":/icons/debug_group.png"));
    for (const RunStateNode &node : nodes) {
        auto *entry = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        entry->setText(0, node.text);
        entry->setData(0, Qt::UserRole, node.key);
        entry->setIcon(0, node.image == RunStateNode::Group ? group : item);
        addNodes(entry, tree, node.children);
    }
}

} // namespace

frmDebug::frmDebug(RunStateAccess &access, UserDialogs &dialogs, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_access(access)
    , m_dialogs(dialogs)
{
    // Closing deletes the window, which nulls the QPointer held by ShowRunStateWindow.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("软件调试"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tray.png")));
    setFixedSize(WindowSize);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setGeometry(QRect(QPoint(0, 0), TreeSize));
    TreeView1->setHeaderHidden(true);

    const int gap = 8;
    // With a gap of 8 the width is (361 - 32) / 3 = 109, the top is 329 + 8 = 337 and the height
    // is 376 - 337 - 8 = 31, so the buttons sit at x 8, 125 and 242.
    const int buttonWidth = (WindowSize.width() - 4 * gap) / 3;
    const int buttonTop = TreeSize.height() + gap;
    const int buttonHeight = WindowSize.height() - buttonTop - gap;
    const auto button = [&](int column, const QString &caption) {
        auto *command = new QPushButton(caption, this);
        command->setGeometry(gap + column * (buttonWidth + gap),
                             buttonTop,
                             buttonWidth,
                             buttonHeight);
        return command;
    };
    Command1 = button(0, QStringLiteral("刷新列表"));
    Command2 = button(1, QStringLiteral("自动修复"));
    Command3 = button(2, QStringLiteral("关闭退出"));
    connect(Command1, &QPushButton::clicked, this, &frmDebug::refresh);
    connect(Command2, &QPushButton::clicked, this, &frmDebug::repair);
    connect(Command3, &QPushButton::clicked, this, &QWidget::close);

    refresh();
}

void frmDebug::refresh()
{
    // Cleared first so that refreshing does not append a second copy of the tree.
    TreeView1->clear();
    addNodes(nullptr, TreeView1, runStateTree(m_access.snapshot()));
    TreeView1->setFocus();
}

void frmDebug::repair()
{
    const int repaired = repairRunState(m_access);
    m_dialogs.message({repairMessage(repaired),
                       QStringLiteral("自动修复"),
                       Dialog::Icon::Information,
                       Dialog::Buttons::Ok});
    refresh();
}

void ShowRunStateWindow(QPointer<frmDebug> &window, RunStateAccess &access, UserDialogs &dialogs)
{
    if (!window)
        window = new frmDebug(access, dialogs);
    window->show();
    window->raise();
    window->activateWindow();
}
