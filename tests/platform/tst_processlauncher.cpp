/*
 * Tests DetachedProcessLauncher by starting touch in a temporary folder under each window style
 * and checking the file it creates. It also checks that a program path that does not exist makes
 * start return false.
 */
#include "platform/processlauncher.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestProcessLauncher final : public QObject
{
    Q_OBJECT

private slots:
    void startsInTheWorkingFolderWithoutAShell_data()
    {
        QTest::addColumn<WindowStyle>("style");
        QTest::newRow("hidden") << WindowStyle::Hidden;
        QTest::newRow("normal") << WindowStyle::Normal;
    }

    void startsInTheWorkingFolderWithoutAShell()
    {
        QFETCH(WindowStyle, style);
        const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
        QVERIFY(!touch.isEmpty());
        QTemporaryDir folder;
        // The argument holds a space and a shell command separator. Through a shell it would
        // create a, b and c; passed as a single argument, touch creates exactly one file with this
        // whole name, relative to the working folder.
        const QString argument = QStringLiteral("a b;touch c");

        DetachedProcessLauncher launcher;
        QVERIFY(launcher.start(touch, {argument}, folder.path(), style));
        // The process is detached, so the test polls until the file appears rather than waiting on
        // the process.
        QTRY_VERIFY(QFile::exists(folder.filePath(argument)));
        // No file c shows the separator was never interpreted.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("c"))));
    }

    void missingProgramFails()
    {
        QTemporaryDir folder;
        DetachedProcessLauncher launcher;
        QVERIFY(!launcher.start(folder.filePath(QStringLiteral("nothing")),
                                {},
                                folder.path(),
                                WindowStyle::Hidden));
    }
};

QTEST_GUILESS_MAIN(TestProcessLauncher)
#include "tst_processlauncher.moc"
