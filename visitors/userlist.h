#pragma once

#include <QHash>
#include <QTreeWidget>

class VisitorList;
class VisitorRoster;

// The visitor list on the main window: one top-level node per listed visitor, sorted by
// text. A double-click on the selected node opens that visitor's dialog.
class UserList final : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserList)

public:
    UserList(VisitorList &list, VisitorRoster &roster, QWidget *parent = nullptr);

    // The node of a key ("V" and the visitor number), or null.
    QTreeWidgetItem *node(const QString &key) const { return m_nodes.value(key); }
    void openSelected();

private:
    void addNode(const QString &key, const QString &text);
    void removeNode(const QString &key);

    VisitorRoster &m_roster;
    QHash<QString, QTreeWidgetItem *> m_nodes;
};
