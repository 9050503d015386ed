/*
 * Runs the built program as a child process and checks what it prints for --version and --help.
 */
#include <QProcess>
#include <QTest>

// The console's own command line, on the built program.
class TestCommandLine final : public QObject
{
    Q_OBJECT

private:
    // Returns "<failed>" when the process does not finish within 30 seconds or exits nonzero. A
    // hang or crash then fails the comparison instead of matching empty output.
    static QByteArray run(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(PELORA_PROGRAM), arguments);
        if (!process.waitForFinished(30'000) || process.exitCode() != 0)
            return "<failed>";
        return process.readAllStandardOutput();
    }

private slots:
    void version() { QCOMPARE(run({QStringLiteral("--version")}), QByteArray("pelora 1.0.0\n")); }

    void helpNamesTheOptions()
    {
        const QByteArray help = run({QStringLiteral("--help")});
        QVERIFY2(help.contains("--home <DIR>"), help.constData());
        QVERIFY(help.contains("--web-host <URL>"));
        QVERIFY(help.contains("--version"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
