#pragma once

#include "diagnostics/runstate.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QTreeWidget;
class UserDialogs;

// The run-state window: lists the sockets, queues, visitor slots and dialog windows of the
// console in a tree, and repairs a stopped listener and an overlong request queue.
class frmDebug final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmDebug)

public:
    frmDebug(RunStateAccess &access, UserDialogs &dialogs, QWidget *parent = nullptr);

    QTreeWidget *TreeView1 = nullptr;
    QPushButton *Command1 = nullptr; // refresh
    QPushButton *Command2 = nullptr; // repair
    QPushButton *Command3 = nullptr; // close

    void refresh();
    void repair();

private:
    RunStateAccess &m_access;
    UserDialogs &m_dialogs;
};

// The menu's "运行状态分析": shows and focuses the window, made on first use and again after
// it was closed.
void ShowRunStateWindow(QPointer<frmDebug> &window, RunStateAccess &access, UserDialogs &dialogs);
