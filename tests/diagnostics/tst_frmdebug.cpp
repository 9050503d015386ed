/*
 * Tests the run-state window over ConsoleParts and ScriptedDialogs, with no real console or
 * message boxes. The window fills its tree from the parts when it is built. Command1 rebuilds the
 * tree, Command2 repairs, reports through the dialogs and refreshes, and Command3 closes the
 * window. ShowRunStateWindow keeps at most one window alive through a QPointer.
 */
#include "consoleparts.h"
#include "diagnostics/frmdebug.h"
#include "platform/scripteddialogs.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Finds a group by the key stored in column 0 under Qt::UserRole and returns nullptr if none
// matches; callers here dereference the result unchecked.
QTreeWidgetItem *groupOf(const QTreeWidget *tree, const QString &key)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

} // namespace

class tst_FrmDebug final : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void refreshRebuilds();
    void repairReportsAndRefreshes();
    void closeButton();
    void shownOnceAndAgainAfterClosing();
};

void tst_FrmDebug::window()
{
    ConsoleParts parts;
    ScriptedDialogs dialogs;
    frmDebug w(parts, dialogs);
    QCOMPARE(w.windowTitle(), QStringLiteral("软件调试"));
    QCOMPARE(w.size(), QSize(361, 376));
    // Equal minimum and maximum sizes keep the window at its fixed 361×376.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.windowFlags() & Qt::Tool);
    QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(w.TreeView1->geometry(), QRect(0, 0, 361, 329));
    QCOMPARE(w.Command1->text(), QStringLiteral("刷新列表"));
    QCOMPARE(w.Command2->text(), QStringLiteral("自动修复"));
    QCOMPARE(w.Command3->text(), QStringLiteral("关闭退出"));

    // Loading fills the tree.
    QCOMPARE(w.TreeView1->topLevelItemCount(), 7);
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("主侦听控件:[2]侦听"));
    QCOMPARE(groupOf(w.TreeView1, QStringLiteral("P2P"))->child(0)->text(0),
             QStringLiteral("无相关信息"));
}

void tst_FrmDebug::refreshRebuilds()
{
    ConsoleParts parts;
    ScriptedDialogs dialogs;
    frmDebug w(parts, dialogs);
    parts.visitors = {u"123"_s, u""_s};
    w.Command1->click();
    // A second click still gives 7 top-level items, so a refresh replaces the tree rather than
    // adding to it.
    w.Command1->click();
    QCOMPARE(w.TreeView1->topLevelItemCount(), 7);
    QTreeWidgetItem *visitors = groupOf(w.TreeView1, QStringLiteral("Vi"));
    QCOMPARE(visitors->text(0), QStringLiteral("访客变量数组(2)"));
    QCOMPARE(visitors->childCount(), 2);
    // An empty visitor number is shown as 无.
    QCOMPARE(visitors->child(1)->text(0), QStringLiteral("2:无"));
}

void tst_FrmDebug::repairReportsAndRefreshes()
{
    ConsoleParts parts;
    ScriptedDialogs dialogs;
    frmDebug w(parts, dialogs);
    // The window is shown and exposed so that keyboard focus can be checked after repair.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    parts.listener.close();
    // A closed listener plus 11 queued entries means 1 + 11 = 12 repairs.
    parts.queue = queueOf(11);
    w.Command1->click();
    QCOMPARE(groupOf(w.TreeView1, QStringLiteral("Post"))->childCount(), 11);

    w.Command2->click();
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages.first().title, QStringLiteral("自动修复"));
    QCOMPARE(dialogs.messages.first().text, QStringLiteral("修复成功,并完成12项"));
    QCOMPARE(dialogs.messages.first().icon, Dialog::Icon::Information);
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("主侦听控件:[2]侦听"));
    QCOMPARE(groupOf(w.TreeView1, QStringLiteral("Post"))->text(0),
             QStringLiteral("等待POST的数据(0)"));
    QVERIFY(w.TreeView1->hasFocus());

    // Nothing is left to repair, so the second click reports that nothing was found.
    w.Command2->click();
    QCOMPARE(dialogs.messages.last().text, QStringLiteral("没有发现可修复的项目"));
}

void tst_FrmDebug::closeButton()
{
    ConsoleParts parts;
    ScriptedDialogs dialogs;
    // A QPointer is used because the window is destroyed on close; QTRY waits until the pointer
    // turns null.
    QPointer<frmDebug> w = new frmDebug(parts, dialogs);
    w->show();
    w->Command3->click();
    QTRY_VERIFY(w.isNull()); // discarded when closed
}

void tst_FrmDebug::shownOnceAndAgainAfterClosing()
{
    ConsoleParts parts;
    ScriptedDialogs dialogs;
    QPointer<frmDebug> window;
    ShowRunStateWindow(window, parts, dialogs);
    QVERIFY(window && window->isVisible());
    const frmDebug *first = window;

    // A live window is reused rather than a second one being built.
    ShowRunStateWindow(window, parts, dialogs);
    QCOMPARE(window.data(), first);

    window->close();
    QTRY_VERIFY(window.isNull());
    parts.visitors = {u"42"_s};
    ShowRunStateWindow(window, parts, dialogs);
    QVERIFY(window && window->isVisible());
    // Made anew from the state of now.
    QCOMPARE(groupOf(window->TreeView1, QStringLiteral("Vi"))->child(0)->text(0), u"1:42"_s);
    // This window was never closed, so the test deletes it.
    delete window;
}

QTEST_MAIN(tst_FrmDebug)
#include "tst_frmdebug.moc"
