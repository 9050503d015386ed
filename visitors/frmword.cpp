/*
 * The quick-phrase window shows a tree whose single top-level item is a title-and-hint root, with
 * the saved phrases loaded beneath it, and lets the user insert, add, edit or delete entries by
 * double-click or a context menu. Inserted text goes to the chat dialog given to setFrm, but only
 * while the QPointer taken from its lifetime() is still set. A 100 ms timer, and every activation
 * change, close the window once it is no longer active, unless a message box or the menu is up.
 * The tree is written back through QuickPhrases once, on close or on destruction, whichever comes
 * first.
 */
#include "visitors/frmword.h"

#include "dialog/chatdialog.h"
#include "dialog/dialoglayout.h"
#include "dialog/toolbarhost.h"
#include "platform/userdialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>

using DialogGeometry::toPixels;

namespace {
// Recursively turns the item's children, in order, into PhraseNode values; the item itself is left
// out, which is how the root never reaches the file.
QList<PhraseNode> childEntries(const QTreeWidgetItem *item)
{
    QList<PhraseNode> nodes;
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem *child = item->child(i);
        nodes.append({child->text(0), childEntries(child)});
    }
    return nodes;
}
} // namespace

frmWord::frmWord(ToolbarHost &host, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , TreeView1(new QTreeWidget(this))
    , RightMenu(new QMenu(this))
    , m_host(host)
{
    // Closing deletes the window, so the destructor follows closeEvent; saveOnce keeps that pair
    // from writing the file twice.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("聊天常用语"));
    setWindowIcon(QApplication::windowIcon());
    setFixedSize(toPixels(7005), toPixels(4275));

    // The root lines stay left of the window's edge.
    TreeView1->setGeometry(toPixels(-250),
                           toPixels(40),
                           width() + toPixels(250) - toPixels(80),
                           height() - toPixels(40) - toPixels(80));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);

    InsertWord = RightMenu->addAction(QStringLiteral("插入条目"));
    RightMenu->addSeparator();
    AddWord = RightMenu->addAction(QStringLiteral("添加新条目"));
    EditWord = RightMenu->addAction(QStringLiteral("编辑条目"));
    DelWord = RightMenu->addAction(QStringLiteral("删除条目"));
    connect(InsertWord, &QAction::triggered, this, &frmWord::insertSelected);
    connect(AddWord, &QAction::triggered, this, &frmWord::addWord);
    connect(EditWord, &QAction::triggered, this, &frmWord::editWord);
    connect(DelWord, &QAction::triggered, this, &frmWord::delWord);
    // The item under the pointer is made current before the menu pops up, so the actions that read
    // selected() work on it.
    connect(TreeView1, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        prepareMenu(pos);
        RightMenu->popup(TreeView1->viewport()->mapToGlobal(pos));
    });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, &frmWord::insertSelected);
    // The root cannot stay collapsed: it is expanded again at once.
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        if (item == root())
            item->setExpanded(true);
    });

    TreeView1->clear();
    auto *top = new QTreeWidgetItem(TreeView1,
                                    {windowTitle() + QStringLiteral("(双击插入条目,右键编辑)")});
    top->setExpanded(true);
    // Loaded items are editable and expanded; the root itself is never given the editable flag.
    LoadWordTree(QuickPhrases::load(m_host.programFolder()), top);

    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, &frmWord::Timer1Tick);
    Timer1.start();
}

frmWord::~frmWord()
{
    saveOnce();
}

void frmWord::LoadWordTree(const QList<PhraseNode> &nodes, QTreeWidgetItem *parent)
{
    for (const PhraseNode &node : nodes) {
        auto *item = new QTreeWidgetItem(parent, {node.text});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setExpanded(true);
        LoadWordTree(node.children, item);
    }
}

void frmWord::setFrm(ChatDialog *dialog)
{
    m_dialog = dialog;
    // insertSelected tests m_dialogAlive, which a QPointer clears when its object is destroyed,
    // before it touches the raw m_dialog pointer.
    m_dialogAlive = dialog ? dialog->lifetime() : nullptr;
}

QTreeWidgetItem *frmWord::root() const
{
    return TreeView1->topLevelItem(0);
}

QTreeWidgetItem *frmWord::selected() const
{
    const QList<QTreeWidgetItem *> items = TreeView1->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

QList<PhraseNode> frmWord::entries() const
{
    return childEntries(root());
}

void frmWord::SaveWords()
{
    QuickPhrases::SaveWords(m_host.programFolder(), entries());
}

void frmWord::tell(const QString &text)
{
    // Keeps Timer1Tick from closing the window while the message box holds activation.
    m_asking = true;
    m_host.dialogs().message({text, QStringLiteral("提示")});
    m_asking = false;
}

void frmWord::insertSelected()
{
    QTreeWidgetItem *item = selected();
    if (!item || item == root() || !m_dialogAlive)
        return;
    m_dialog->appendToInput(item->text(0));
}

void frmWord::addWord()
{
    // Any selected item, the root included, becomes the parent; the new item opens for editing
    // right away.
    QTreeWidgetItem *parent = selected();
    if (!parent) {
        tell(QStringLiteral("请选择上级分类"));
        return;
    }
    parent->setExpanded(true);
    auto *item = new QTreeWidgetItem(parent, {QStringLiteral("新条目")});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    TreeView1->setCurrentItem(item);
    TreeView1->editItem(item);
}

void frmWord::editWord()
{
    QTreeWidgetItem *item = selected();
    if (!item) {
        tell(QStringLiteral("请选择您要编辑的条目"));
        return;
    }
    // A selected root passes the check but is not edited.
    if (item != root())
        TreeView1->editItem(item);
}

void frmWord::delWord()
{
    QTreeWidgetItem *item = selected();
    if (!item) {
        tell(QStringLiteral("请选择上级分类"));
        return;
    }
    // The root is never deleted; deleting an item takes its whole subtree with it.
    if (item != root())
        delete item;
}

void frmWord::prepareMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = TreeView1->itemAt(pos);
    if (item)
        TreeView1->setCurrentItem(item);
    // On empty space or on the root, only "添加新条目" stays visible.
    const bool all = item && item != root();
    InsertWord->setVisible(all);
    // Index 1 is the separator, the second entry added in the constructor.
    RightMenu->actions().at(1)->setVisible(all);
    EditWord->setVisible(all);
    DelWord->setVisible(all);
}

void frmWord::Timer1Tick()
{
    // The menu takes activation while open, which is why its visibility is tested along with the
    // message box flag.
    if (isVisible() && !isActiveWindow() && !m_asking && !RightMenu->isVisible())
        close();
}

void frmWord::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Painted rather than set as the window's colour, which a skin would replace.
    QPainter(this).fillRect(rect(), Qt::white);
}

void frmWord::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Checking on every activation change closes the window at once instead of up to 100 ms later.
    if (event->type() == QEvent::ActivationChange)
        Timer1Tick();
}

void frmWord::saveOnce()
{
    // m_saved lets closeEvent and the destructor both call this while the file is written once.
    if (m_saved)
        return;
    m_saved = true;
    SaveWords();
}

void frmWord::closeEvent(QCloseEvent *event)
{
    saveOnce();
    event->accept();
}
