// Shows the main window with three listed visitors, and the run-state window beside it, for
// a look at the layout under a real display. Not a test: run it, then take a screenshot.
#include "connection/frmmain.h"
#include "diagnostics/frmdebug.h"
#include "startup/appsettings.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTreeWidget>

namespace {

class LookHost final : public FrmMainHost, public RunStateAccess
{
public:
    const AppSettings &settings() const override { return m_settings; }
    QString programFolder() const override { return QDir::tempPath(); }
    QString webHost() const override { return QStringLiteral("http://127.0.0.1:8080/"); }
    QString connectMode() const override { return QStringLiteral("P2P"); }
    bool canOpen(Window window) const override { return window == Window::RunState; }
    void open(Window, int) override {}
    bool canUpdateShare() const override { return false; }
    void UpdateShare() override {}
    void OpenKeyFile() override {}
    void SaveKeyFile() override {}
    void ManualRetry() override {}
    void EnqueueRequest(const QString &) override {}
    void SaveAndQuit() override { QApplication::quit(); }
    bool isFlashing() const override { return false; }
    QString firstWaitingVisitorKey() const override { return {}; }
    void stopFlashing() override {}
    void OpenDialog(const QString &) override {}
    void information(const QString &, const QString &) override {}

    RunStateSnapshot snapshot() const override
    {
        return {{2, 7, 7, 0},
                0,
                {true, 4, 200},
                {QStringLiteral("10231"), QStringLiteral("10232"), QString()},
                {QStringLiteral("utype=user&token=04")},
                {QStringLiteral("北京市访客")}};
    }
    bool listenAgain() override { return true; }
    void removeQueuedRequest(qsizetype) override {}

private:
    AppSettings m_settings;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    LookHost host;

    auto *visitors = new QTreeWidget;
    for (const char *place : {"北京市", "上海市", "广东省深圳市"})
        new QTreeWidgetItem(visitors, {QString::fromUtf8(place) + u"访客"});
    frmMain window(host, visitors);
    window.setOperatorName(QStringLiteral("小悦"));
    window.setStatus(QStringLiteral("连接方式:P2P直连"));
    window.Timer1.stop();
    window.showMainWindow();
    window.move(40, 40);

    auto *debug = new frmDebug(host, [](const QString &, const QString &) {});
    debug->move(320, 40);
    debug->show();
    debug->TreeView1->expandAll();
    return app.exec();
}
