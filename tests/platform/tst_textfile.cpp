/*
 * Checks that ReadTextFile decodes GBK, joins lines with CR LF and drops one final line break, and
 * that it fails on a missing path or a folder. It also checks that WriteTextFile replaces a file's
 * content, ends it with CR LF and can limit it to its owner. All cases share one temporary folder,
 * each under its own file name.
 */
#include "platform/gbk.h"
#include "platform/testfiles.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestTextFile final : public QObject
{
    Q_OBJECT

private:
    // Removed with its files when the test object is destroyed, after the last test has run.
    QTemporaryDir m_dir;

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two lines") << QByteArray("abc\r\ndef") << QStringLiteral("abc\r\ndef");
        QTest::newRow("break after the last line dropped")
            << QByteArray("abc\r\ndef\r\n") << QStringLiteral("abc\r\ndef");
        // Only one trailing break goes, so a blank last line keeps its own break.
        QTest::newRow("only that one break")
            << QByteArray("abc\r\n\r\n") << QStringLiteral("abc\r\n");
        // Bare LF breaks come back as CR LF, and the final one is dropped like any other.
        QTest::newRow("LF lines joined by CR LF")
            << QByteArray("abc\ndef\n") << QStringLiteral("abc\r\ndef");
        QTest::newRow("GBK") << Gbk::encode(QStringLiteral("特征\r\n")) << QStringLiteral("特征");
        // An empty file still reads, as an empty text rather than a failure.
        QTest::newRow("empty file") << QByteArray() << QString();
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("read.txt"));
        QVERIFY(TestFiles::put(path, content));
        const auto text = ReadTextFile(path);
        QVERIFY(text);
        QCOMPARE(*text, expected);
    }

    void missingFileIsAFailure()
    {
        QVERIFY(!ReadTextFile(m_dir.filePath(QStringLiteral("missing.txt"))));
        QVERIFY(!ReadTextFile(m_dir.path())); // a folder is no text file
    }

    void writeReplacesWithTextAndCrLf()
    {
        const QString path = m_dir.filePath(QStringLiteral("write.txt"));
        QVERIFY(WriteTextFile(path, QStringLiteral("a much longer first content")));
        QVERIFY(WriteTextFile(path, QStringLiteral("键\r\nb")));
        // Writing adds a CR LF after the last line, which reading drops again in the next check.
        QCOMPARE(TestFiles::content(path), Gbk::encode(QStringLiteral("键")) + "\r\nb\r\n");
        QCOMPARE(ReadTextFile(path), std::optional(QStringLiteral("键\r\nb")));
    }

    void ownerOnlyFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("secret.txt"));
        QVERIFY(WriteTextFile(path, QStringLiteral("old"))); // an existing, readable file
        QVERIFY(WriteTextFile(path, QStringLiteral("key"), FileAccess::OwnerOnly));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(ReadTextFile(path), std::optional(QStringLiteral("key")));
    }

    void unwritablePathFails()
    {
        QVERIFY(!WriteTextFile(m_dir.filePath(QStringLiteral("no/such/folder/x.txt")),
                               QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
