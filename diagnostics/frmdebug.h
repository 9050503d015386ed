#pragma once

#include "diagnostics/runstate.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QTreeWidget;

// The run-state window: lists the sockets, queues, visitor slots and dialog windows of the
// console in a tree, and repairs a stopped listener and an overlong request queue.
class frmDebug final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmDebug)

public:
    // Shows a message box: title, text.
    using Information = std::function<void(const QString &, const QString &)>;

    frmDebug(RunStateAccess &access, Information information, QWidget *parent = nullptr);

    QTreeWidget *TreeView1 = nullptr;
    QPushButton *Command1 = nullptr; // refresh
    QPushButton *Command2 = nullptr; // repair
    QPushButton *Command3 = nullptr; // close

    void refresh();
    void repair();

private:
    RunStateAccess &m_access;
    Information m_information;
};
