/*
 * Closes a shown frmMain and checks that closing runs the quit sequence: one close, one end, all
 * windows hidden, and the settings written to the ini.
 */
#include "startup/frmmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFrmMain final : public QObject
{
    Q_OBJECT

private slots:
    void closingQuitsThroughSaveAndQuit()
    {
        QTemporaryDir home;
        const QString ini = home.filePath(QStringLiteral("Setting.ini"));
        AppSettings settings;
        settings.Port = 3100;
        int closes = 0;
        int ends = 0;
        auto *extra = new QWidget;
        extra->setAttribute(Qt::WA_DeleteOnClose);
        extra->show();

        // The test changes AutoTip after this call and expects the change in the file, so the
        // window must write the test's own settings object.
        frmMain window(settings,
                       ini,
                       {[&] {
                            ++closes;
                            // The close action closes every window, including the extra one, which
                            // deletes itself when closed.
                            applicationQuitActions().closeAllWindows();
                        },
                        [&] { ++ends; }});
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("悦语台"));
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        settings.AutoTip = 0; // changed while running, written at the end
        QVERIFY(window.close());

        QCOMPARE(closes, 1);
        QCOMPARE(ends, 1);
        QVERIFY(!window.isVisible());
        QVERIFY(!extra->isVisible());
        const AppSettings written = AppSettings::load(ini);
        QCOMPARE(written, settings);
    }
};

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
