#include "dialog/chathistory.h"
#include "platform/gbk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestChatHistory final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString historyPath(const QString &visitorNo) const
    {
        return ChatHistory::filePath(m_dir.path(), visitorNo);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray gbk(const char *utf8) { return Gbk::encode(QString::fromUtf8(utf8)); }

private slots:
    void init() { QDir(m_dir.filePath(QStringLiteral("History"))).removeRecursively(); }

    void emptyHistory()
    {
        ChatHistory history;
        QCOMPARE(history.serialise(),
                 QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root/>\r\n"));
    }

    void oneDay()
    {
        ChatHistory history;
        history.AddNode(QStringLiteral("im_from"),
                        QStringLiteral("北京访客"),
                        QStringLiteral("2009-3-5 9:04:07"),
                        QStringLiteral("<b>你好</b>"));
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-5 9:05:10"),
                        QStringLiteral("a ]]> b"));
        const QString path = historyPath(QStringLiteral("1234"));
        QVERIFY(history.save(path));
        QCOMPARE(path, m_dir.filePath(QStringLiteral("History/1234.xml")));

        const QByteArray expected = gbk(
            "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n"
            "<root><date label=\"2009年3月5日\">"
            "<message class=\"im_from\" usr=\"北京访客\" "
            "thetime=\"9:04:07\"><![CDATA[<b>你好</b>]]></message>"
            "<message class=\"im_to\" usr=\"您\" thetime=\"9:05:10\"><![CDATA[a ]]]]><![CDATA[> "
            "b]]></message>"
            "</date></root>\r\n");
        const QByteArray bytes = readFile(path);
        QCOMPARE(bytes, expected);
        QVERIFY(bytes.contains("usr=\"\xc4\xfa\"")); // 您 in GB2312
    }

    void twoDays()
    {
        ChatHistory history;
        history.AddNode(QStringLiteral("im_from"),
                        QStringLiteral("访客"),
                        QStringLiteral("2009-3-5 23:59:59"),
                        QStringLiteral("one"));
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-6 0:00:01"),
                        QStringLiteral("two"));
        history.AddNode(QStringLiteral("im_from"),
                        QStringLiteral("访客"),
                        QStringLiteral("2009-3-5 9:00:00"),
                        QStringLiteral("late"));
        QCOMPARE(
            history.serialise(),
            gbk("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n"
                "<root><date label=\"2009年3月5日\">"
                "<message class=\"im_from\" usr=\"访客\" "
                "thetime=\"23:59:59\"><![CDATA[one]]></message>"
                "<message class=\"im_from\" usr=\"访客\" "
                "thetime=\"9:00:00\"><![CDATA[late]]></message>"
                "</date><date label=\"2009年3月6日\">"
                "<message class=\"im_to\" usr=\"您\" thetime=\"0:00:01\"><![CDATA[two]]></message>"
                "</date></root>\r\n"));
    }

    void oddTimes_data()
    {
        QTest::addColumn<QString>("t");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("thetime");
        QTest::newRow("no space") << "9:04:07"
                                  << ""
                                  << "9:04:07";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("date only") << "2009-3-5"
                                   << "2009年3月5日"
                                   << "2009-3-5";
        QTest::newRow("two spaces") << "2009-3-5  9:04:07"
                                    << "2009年3月5日"
                                    << "9:04:07";
    }

    void oddTimes()
    {
        QFETCH(QString, t);
        ChatHistory history;
        history.AddNode(QStringLiteral("im_info"),
                        QStringLiteral("系统提示:"),
                        t,
                        QStringLiteral("x"));
        const QDomElement day = history.document().documentElement().firstChildElement();
        QTEST(day.attribute(QStringLiteral("label")), "label");
        QTEST(day.firstChildElement().attribute(QStringLiteral("thetime")), "thetime");
    }

    void reloadAppends()
    {
        const QString path = historyPath(QStringLiteral("77"));
        {
            ChatHistory first;
            first.AddNode(QStringLiteral("im_from"),
                          QStringLiteral("访客"),
                          QStringLiteral("2009-3-5 9:00:00"),
                          QStringLiteral("old"));
            QVERIFY(first.save(path));
        }
        ChatHistory second;
        second.load(path);
        QCOMPARE(second.serialise(), readFile(path)); // loading and saving keeps the bytes
        second.AddNode(QStringLiteral("im_to"),
                       QStringLiteral("您"),
                       QStringLiteral("2009-3-5 10:00:00"),
                       QStringLiteral("new"));
        second.AddNode(QStringLiteral("im_to"),
                       QStringLiteral("您"),
                       QStringLiteral("2009-3-7 10:00:00"),
                       QStringLiteral("later"));
        QVERIFY(second.save(path));
        QCOMPARE(
            readFile(path),
            gbk("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n"
                "<root><date label=\"2009年3月5日\">"
                "<message class=\"im_from\" usr=\"访客\" "
                "thetime=\"9:00:00\"><![CDATA[old]]></message>"
                "<message class=\"im_to\" usr=\"您\" thetime=\"10:00:00\"><![CDATA[new]]></message>"
                "</date><date label=\"2009年3月7日\">"
                "<message class=\"im_to\" usr=\"您\" "
                "thetime=\"10:00:00\"><![CDATA[later]]></message>"
                "</date></root>\r\n"));
    }

    void unreadableFilesGiveEmptyHistory_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not well-formed") << QByteArray("<root><date label=\"x\"></root>");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<", 4);
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("other top element") << QByteArray("<?xml version=\"1.0\"?><html/>");
    }

    void unreadableFilesGiveEmptyHistory()
    {
        QFETCH(QByteArray, content);
        const QString path = historyPath(QStringLiteral("5"));
        writeFile(path, content);
        ChatHistory history;
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-1-1 1:00:00"),
                        QStringLiteral("stale"));
        history.load(path);
        QCOMPARE(history.serialise(), ChatHistory().serialise());
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-5 9:00:00"),
                        QStringLiteral("fresh"));
        QVERIFY(history.save(path));
        QCOMPARE(readFile(path),
                 gbk("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root><date "
                     "label=\"2009年3月5日\">"
                     "<message class=\"im_to\" usr=\"您\" "
                     "thetime=\"9:00:00\"><![CDATA[fresh]]></message>"
                     "</date></root>\r\n"));
    }

    void missingFileGivesEmptyHistory()
    {
        ChatHistory history;
        history.load(historyPath(QStringLiteral("nobody")));
        QCOMPARE(history.serialise(), ChatHistory().serialise());
        // Closing a dialog in which nothing was said still writes the file.
        QVERIFY(history.save(historyPath(QStringLiteral("nobody"))));
        QCOMPARE(readFile(historyPath(QStringLiteral("nobody"))), ChatHistory().serialise());
    }

    void textsXmlCannotHoldAreDropped()
    {
        ChatHistory history;
        history.AddNode(QStringLiteral("im_from"),
                        QStringLiteral("a\x01"
                                       "b"),
                        QStringLiteral("2009-3-5 9:00:00"),
                        QString::fromUtf16(u"x\0y\x1bz&<", 7));
        const QString path = historyPath(QStringLiteral("ctl"));
        QVERIFY(history.save(path));
        ChatHistory reloaded;
        reloaded.load(path);
        const QDomElement message
            = reloaded.document().documentElement().firstChildElement().firstChildElement();
        QCOMPARE(message.attribute(QStringLiteral("usr")), QStringLiteral("ab"));
        QCOMPARE(message.text(), QStringLiteral("xyz&<"));
    }

    void fileNameStaysInHistory_data()
    {
        QTest::addColumn<QString>("visitorNo");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("digits") << "1234"
                                << "1234.xml";
        QTest::newRow("letters, dash, underscore") << "Ab-c_9"
                                                   << "Ab-c_9.xml";
        QTest::newRow("parent folder") << ".."
                                       << "%2E%2E.xml";
        QTest::newRow("separators") << "../../etc/passwd"
                                    << "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.xml";
        QTest::newRow("backslash") << "..\\x"
                                   << "%2E%2E%5Cx.xml";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << "a%0Ab%09c.xml";
        QTest::newRow("dot and tilde") << "a.b~"
                                       << "a%2Eb%7E.xml";
        QTest::newRow("percent") << "100%"
                                 << "100%25.xml";
        QTest::newRow("Chinese") << "访客"
                                 << "%E8%AE%BF%E5%AE%A2.xml";
    }

    void fileNameStaysInHistory()
    {
        QFETCH(QString, visitorNo);
        QFETCH(QString, fileName);
        const QString path = historyPath(visitorNo);
        QCOMPARE(path, m_dir.filePath(QStringLiteral("History/") + fileName));
        QCOMPARE(ChatHistory::visitorNoFromFileName(fileName), visitorNo);
        QVERIFY(ChatHistory().save(path));
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("History"))).entryList(QDir::Files),
                 QStringList{fileName});
    }

    void emptyVisitorNumberHasNoFile()
    {
        QVERIFY(historyPath(QString()).isEmpty());
        QVERIFY(!ChatHistory().save(historyPath(QString())));
        QVERIFY(!QDir(m_dir.filePath(QStringLiteral("History"))).exists());
    }

    void unwritableFolderFails()
    {
        writeFile(m_dir.filePath(QStringLiteral("History")), "a file where the folder should be");
        QVERIFY(!ChatHistory().save(historyPath(QStringLiteral("1"))));
        QFile::remove(m_dir.filePath(QStringLiteral("History")));
    }
};

QTEST_GUILESS_MAIN(TestChatHistory)
#include "tst_chathistory.moc"
