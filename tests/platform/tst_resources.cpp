/*
 * Tests EmbeddedResources, which here reads a resource from a file at root/type/number. Its
 * ExtractResourceFile copies up to a given number of that resource's bytes into a file.
 * initTestCase stores one 41044-byte resource as OCX/102, and each extract row writes a file named
 * after its data tag, so rows cannot affect each other. The rows fix how the byte count is capped
 * and how an existing file is overwritten in place without being shortened.
 */
#include "platform/resources.h"
#include "platform/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestResources final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_out;

    // Byte i is 7*i+1 truncated to a char; since 7 and 256 share no factor, each run of 256 bytes
    // holds every value once, so an offset or truncation error changes the content.
    static QByteArray pattern(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + 1);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("OCX")));
        QVERIFY(TestFiles::put(m_root.filePath(QStringLiteral("OCX/102")), pattern(41044)));
    }

    void loadsByTypeAndNumber()
    {
        const EmbeddedResources resources(m_root.path());
        QCOMPARE(resources.LoadResData(102, QStringLiteral("OCX")), pattern(41044));
        // Neither another number under the same type nor the same number under another type finds
        // the resource; both give empty data.
        QVERIFY(resources.LoadResData(103, QStringLiteral("OCX")).isEmpty());
        QVERIFY(resources.LoadResData(102, QStringLiteral("CUSTOM")).isEmpty());
    }

    void extract_data()
    {
        QTest::addColumn<QByteArray>("existing"); // "<none>" for no file
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray data = pattern(41044);
        QTest::newRow("new file, fewer bytes than the resource")
            << QByteArray("<none>") << 41041 << data.left(41041);
        QTest::newRow("new file, whole resource") << QByteArray("<none>") << 41044 << data;
        // A count past the resource's size is capped at its 41044 bytes.
        QTest::newRow("count beyond the resource") << QByteArray("<none>") << 50000 << data;
        // Writing 41041 resource bytes over 41050 'z' bytes from the start leaves the last 9 'z'
        // bytes, since the file is not truncated.
        QTest::newRow("longer file overwritten from the start, not shortened")
            << QByteArray(41050, 'z') << 41041 << (data.left(41041) + QByteArray(9, 'z'));
        // A 3-byte file receiving 10 bytes becomes exactly those 10 bytes.
        QTest::newRow("shorter file grows") << QByteArray("abc") << 10 << data.left(10);
    }

    void extract()
    {
        QFETCH(QByteArray, existing);
        QFETCH(int, byteCount);
        QFETCH(QByteArray, expected);
        // The data tag names the output file, so every row writes a file of its own.
        const QString path = m_out.filePath(QString::fromLatin1(QTest::currentDataTag()));
        if (existing != "<none>")
            QVERIFY(TestFiles::put(path, existing));

        EmbeddedResources(m_root.path())
            .ExtractResourceFile(path, byteCount, 102, QStringLiteral("OCX"));
        QCOMPARE(TestFiles::content(path), expected);
    }

    void missingResourceWritesNothing()
    {
        const QString path = m_out.filePath(QStringLiteral("none.ocx"));
        // Resource 105 does not exist, so no file is created although the path is writable.
        EmbeddedResources(m_root.path()).ExtractResourceFile(path, 100, 105, QStringLiteral("OCX"));
        QVERIFY(!QFile::exists(path));
    }

    void unwritablePathIsIgnored()
    {
        EmbeddedResources(m_root.path())
            .ExtractResourceFile(m_out.filePath(QStringLiteral("no/such/folder/x")),
                                 10,
                                 102,
                                 QStringLiteral("OCX"));
        // Extracting into a missing folder neither aborts the test nor creates the folder chain.
        QVERIFY(!QFile::exists(m_out.filePath(QStringLiteral("no"))));
    }
};

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
