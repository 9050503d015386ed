/*
 * Mirrors VisitorList as sorted tree nodes. The constructor connects the list's add and remove
 * signals, and the hash maps each key to its item so removal can find it. Each item also keeps its
 * key, so a double-click can hand that key to VisitorRoster::OpenDialog.
 */
#include "visitors/userlist.h"

#include "visitors/visitorlist.h"
#include "visitors/visitorroster.h"

#include <QIcon>

namespace {
// The key is held apart from the shown text, which is what sorting orders by.
constexpr int KeyRole = Qt::UserRole;
}

UserList::UserList(VisitorList &list, VisitorRoster &roster, QWidget *parent)
    : QTreeWidget(parent)
    , m_roster(roster)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setColumnCount(1);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    // The selection is not shown while the list has no focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Base));
    colours.setColor(QPalette::Inactive,
                     QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);

    connect(&list, &VisitorList::nodeAdded, this, &UserList::addNode);
    connect(&list, &VisitorList::nodeRemoved, this, &UserList::removeNode);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &UserList::openSelected);
}

void UserList::addNode(const QString &key, const QString &text)
{
    // Loaded once and shared by every node.
    static const QIcon visitorIcon(QStringLiteral(":/icons/visitor.png"));
    auto *item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, KeyRole, key);
    item->setIcon(0, visitorIcon);
    addTopLevelItem(item);
    m_nodes.insert(key, item);
}

void UserList::removeNode(const QString &key)
{
    // take() also drops the hash entry, and an unknown key yields null, which delete ignores.
    // Deleting the item takes it out of the tree.
    delete m_nodes.take(key);
}

void UserList::openSelected()
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (!selected.isEmpty())
        m_roster.OpenDialog(selected.first()->data(0, KeyRole).toString());
}
