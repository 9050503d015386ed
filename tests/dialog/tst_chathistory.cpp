/*
 * Tests ChatHistory, which keeps a visitor's chat as an XML document with one date element per day
 * and stores it as GB2312 bytes in a History folder. Each test builds a history with AddNode and
 * setVisitor, then checks serialise, the bytes save writes, or what load reads back. The expected
 * strings therefore pin down the exact file format: the declaration, where CRLF goes, attribute
 * order, CDATA and character references. The init slot empties the History folder before every
 * test, so each test starts with no files while all of them share one temporary directory.
 */
#include "dialog/chathistory.h"
#include "platform/gbk.h"
#include "platform/xmllint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestChatHistory final : public QObject
{
    Q_OBJECT

private:
    // The temporary directory lasts as long as the test object and is deleted with it; every
    // history path is built under it.
    QTemporaryDir m_dir;

    QString historyPath(const QString &visitorNo) const
    {
        // An empty visitor number gives an empty path, as emptyVisitorNumberHasNoFile checks, so
        // callers cannot count on getting a usable path.
        return ChatHistory::filePath(m_dir.path(), visitorNo);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A missing or unopenable file reads as an empty array, so a comparison against a file
        // that was never written fails on content rather than stopping with an error.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // The History folder is created first, because init removes it before each test.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Expected files are built by encoding UTF-8 literals with Gbk::encode. For characters that
    // GB2312 holds, these are the bytes save writes. Characters it cannot hold are spelled as
    // references in the expected text itself.
    static QByteArray gbk(const char *utf8) { return Gbk::encode(QString::fromUtf8(utf8)); }

private slots:
    // This runs before every test function and every data row, so files saved by one row cannot
    // show up in another row's directory listing.
    void init() { QDir(m_dir.filePath(QStringLiteral("History"))).removeRecursively(); }

    void emptyHistory()
    {
        ChatHistory history;
        // An empty history serialises to the declaration and an empty self-closing root, each
        // followed by CRLF, with no date elements.
        QCOMPARE(history.serialise(),
                 QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root/>\r\n"));
    }

    void oneDay()
    {
        ChatHistory history;
        // The date part "2009-3-5" becomes the label "2009年3月5日", and only the part after the
        // space is kept as thetime.
        history.AddNode(QStringLiteral("im_from"),
                        QStringLiteral("北京访客"),
                        QStringLiteral("2009-3-5 9:04:07"),
                        QStringLiteral("<b>你好</b>"));
        // The text is stored as CDATA. A "]]>" inside it is split across two sections: the first
        // ends after "]]" and the next starts with ">", so the text survives a round trip.
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-5 9:05:10"),
                        QStringLiteral("a ]]> b"));
        const QString path = historyPath(QStringLiteral("1234"));
        QVERIFY(history.save(path));
        // filePath puts the file in a History subfolder, named after the visitor number with .xml
        // appended.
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
        // The whole file is compared byte for byte, so any change in spacing, attribute order or
        // line endings fails here.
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
        // This message goes into the existing 5 March element after "one", even though 5 March is
        // not the latest day and 9:00:00 is earlier. Messages within a day are never sorted by
        // time.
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
        // Each row gives the raw time passed to AddNode and the label and thetime it should
        // produce.
        QTest::addColumn<QString>("t");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("thetime");
        // A text that does not read as a date gives an empty label; with no space in it, the whole
        // text becomes thetime.
        QTest::newRow("no space") << "9:04:07"
                                  << ""
                                  << "9:04:07";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // A text with no space still gets a label when it reads as a date, while thetime keeps the
        // whole text.
        QTest::newRow("date only") << "2009-3-5"
                                   << "2009年3月5日"
                                   << "2009-3-5";
        // Two spaces still split into date and time, and the extra space does not end up in
        // thetime.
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
        // The first child of root is the date element made for this message, and that element's
        // first child is the message itself.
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
        // Loading into a fresh object and serialising must reproduce the file exactly, so a load
        // followed by an unchanged save leaves the file as it was.
        second.load(path);
        QCOMPARE(second.serialise(), readFile(path)); // loading and saving keeps the bytes
        // 10:00 on the loaded day joins that day's existing element. 7 March gets a new element
        // after it, and no element is made for the skipped 6 March.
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

    // The bytes kept up to date line by line are those of the whole document: days written as
    // <date/>, earlier days, elements and comments of others, a changed visitor.
    void bytesFollowEveryChange()
    {
        const QString path = historyPath(QStringLiteral("31"));
        // The hand-written file contains a comment, an empty day written as a self-closing date,
        // and an element ChatHistory never makes, whose attributes are in b, a order.
        writeFile(path,
                  gbk("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root><!--note-->"
                      "<date label=\"2009年3月4日\"/><extra b=\"2\" a=\"1\">x</extra>"
                      "<date label=\"2009年3月5日\"><message class=\"im_to\" usr=\"您\" "
                      "thetime=\"9:00:00\"><![CDATA[old]]></message></date></root>\r\n"));
        ChatHistory history;
        history.load(path);
        // The 4 March message fills the self-closing date element instead of making a second
        // element for the same day.
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-4 8:00:00"),
                        QStringLiteral("into the empty day"));
        // setVisitor adds location and visitor attributes to root. The expected text shows those,
        // and the attributes of extra, written in name order.
        history.setVisitor(QStringLiteral("31"), QStringLiteral("北京"));
        // 😀 and 龍 are outside GB2312. In the expected bytes, the user name therefore carries an
        // XML reference and the CDATA carries the reference text.
        history.AddNode(QStringLiteral("im_from"),
                        QStringLiteral("访客😀"),
                        QStringLiteral("2009-3-5 9:30:00"),
                        QStringLiteral("龍"));
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-4 8:30:00"),
                        QStringLiteral("earlier day again"));
        // 6 March has no element yet, so a new one is added at the end of root, after the extra
        // element and all existing days.
        history.AddNode(QStringLiteral("im_to"),
                        QStringLiteral("您"),
                        QStringLiteral("2009-3-6 8:00:00"),
                        QStringLiteral("new day"));
        QVERIFY(history.save(path));
        ChatHistory reloaded;
        reloaded.load(path);
        // Reloading must serialise the same as the writer, so memory and file agree after each
        // kind of change made above.
        QCOMPARE(history.serialise(), reloaded.serialise());
        QCOMPARE(readFile(path),
                 gbk("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root location=\"北京\" "
                     "visitor=\"31\"><!--note--><date label=\"2009年3月4日\"><message "
                     "class=\"im_to\" usr=\"您\" thetime=\"8:00:00\"><![CDATA[into the empty "
                     "day]]></message><message class=\"im_to\" usr=\"您\" "
                     "thetime=\"8:30:00\"><![CDATA[earlier day again]]></message></date><extra "
                     "a=\"1\" b=\"2\">x</extra><date label=\"2009年3月5日\"><message "
                     "class=\"im_to\" usr=\"您\" thetime=\"9:00:00\"><![CDATA[old]]></message>"
                     "<message class=\"im_from\" usr=\"访客&#128512;\" "
                     "thetime=\"9:30:00\"><![CDATA[&#40845;]]></message></date><date "
                     "label=\"2009年3月6日\"><message class=\"im_to\" usr=\"您\" "
                     "thetime=\"8:00:00\"><![CDATA[new day]]></message></date></root>\r\n"));
    }

    void unreadableFilesGiveEmptyHistory_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The date element is never closed.
        QTest::newRow("not well-formed") << QByteArray("<root><date label=\"x\"></root>");
        // The explicit length keeps the zero byte and everything after it, where the
        // single-argument constructor would stop at the zero.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<", 4);
        QTest::newRow("empty file") << QByteArray();
        // Well-formed XML whose top element is not root is treated as unreadable too.
        QTest::newRow("other top element") << QByteArray("<?xml version=\"1.0\"?><html/>");
    }

    void unreadableFilesGiveEmptyHistory()
    {
        QFETCH(QByteArray, content);
        const QString path = historyPath(QStringLiteral("5"));
        writeFile(path, content);
        ChatHistory history;
        // This message must be gone after load, because load replaces the whole document rather
        // than merging into it.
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
        // The save moves the unreadable file aside before writing, so its bytes are not lost.
        QVERIFY(history.save(path));
        QCOMPARE(readFile(path),
                 gbk("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root><date "
                     "label=\"2009年3月5日\">"
                     "<message class=\"im_to\" usr=\"您\" "
                     "thetime=\"9:00:00\"><![CDATA[fresh]]></message>"
                     "</date></root>\r\n"));
        // What could not be read is kept beside it, under a name that says so.
        QCOMPARE(readFile(path + QStringLiteral(".unreadable")), content);
        QVERIFY(history.save(path)); // once moved, the new history is simply written again
        // Only the history file and one set-aside copy exist, so the second save set nothing
        // aside.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("History"))).entryList(QDir::Files),
                 (QStringList{QStringLiteral("5.xml"), QStringLiteral("5.xml.unreadable")}));

        // A second unreadable file does not take the place of the first one set aside.
        writeFile(path, content + "2");
        ChatHistory again;
        again.load(path);
        QVERIFY(again.save(path));
        QCOMPARE(readFile(path + QStringLiteral(".unreadable")), content);
        // When the .unreadable name is taken, the next copy gets a -2 suffix and the first copy
        // stays unchanged.
        QCOMPARE(readFile(path + QStringLiteral(".unreadable-2")), content + "2");
    }

    // Characters GB2312 does not hold are kept as references: in the message HTML as the
    // reference text, which the page shows as the character, in attributes as XML references
    // that every reader resolves. libxml2 takes the file.
    void charactersOutsideGb2312()
    {
        // The string has seven characters, and each is written as its own numeric reference in the
        // same order, as the references constant shows.
        const QString outside = QStringLiteral("😀䶮𠀀\u00A0龍堃€");
        ChatHistory history;
        // The location is encoded character by character: 龍 becomes a reference, while 岩 stays as
        // GB2312 bytes.
        history.setVisitor(QStringLiteral("1001"), QStringLiteral("龍岩") + outside);
        history.AddNode(QStringLiteral("im_from"),
                        QStringLiteral("访客") + outside,
                        QStringLiteral("2009-3-5 9:04:07"),
                        QStringLiteral("<b>") + outside + QStringLiteral("</b>"));
        const QString path = historyPath(QStringLiteral("1001"));
        QVERIFY(history.save(path));

        // There is one reference per character, so a character stored in QString as a surrogate
        // pair gets a single reference, not two.
        const QByteArray references = "&#128512;&#19886;&#131072;&#160;&#40845;&#22531;&#8364;";
        QCOMPARE(readFile(path),
                 "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root location=\"&#40845;"
                     + gbk("岩") + references + "\" visitor=\"1001\"><date label=\""
                     + gbk("2009年3月5日") + "\"><message class=\"im_from\" usr=\"" + gbk("访客")
                     + references + "\" thetime=\"9:04:07\"><![CDATA[<b>" + references
                     + "</b>]]></message></date></root>\r\n");

        // Xmllint::read parses the file with libxml2. accepted must be true, and errors is printed
        // when it is not.
        const Xmllint::Reading libxml2 = Xmllint::read(path);
        QVERIFY2(libxml2.accepted, libxml2.errors.constData());
        ChatHistory reloaded;
        reloaded.load(path);
        // Both readers must agree. The attribute resolves back to the characters, while the
        // message text keeps the reference text literally, because a reference inside CDATA is not
        // resolved.
        for (const QDomDocument &read : {libxml2.document, reloaded.document()}) {
            const QDomElement message
                = read.documentElement().firstChildElement().firstChildElement();
            QCOMPARE(message.attribute(QStringLiteral("usr")), QStringLiteral("访客") + outside);
            QCOMPARE(message.text(),
                     QStringLiteral("<b>") + QString::fromLatin1(references)
                         + QStringLiteral("</b>"));
        }
        QCOMPARE(reloaded.location(), QStringLiteral("龍岩") + outside);
        // Serialising after a reload reproduces the file, so the references are neither doubled
        // nor escaped a second time.
        QCOMPARE(reloaded.serialise(), readFile(path));
    }

    // Histories written in GBK before still read, and are written back as GB2312.
    void gbkHistoryStillRead()
    {
        const QString path = historyPath(QStringLiteral("8"));
        // gbk() writes 龍, 堃 and € here as GBK bytes even though the declaration says gb2312, which
        // is the form older histories took.
        writeFile(
            path,
            gbk("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<root><date "
                "label=\"2009年3月5日\">"
                "<message class=\"im_from\" usr=\"龍访客\" thetime=\"9:04:07\"><![CDATA[堃€]]>"
                "</message></date></root>\r\n"));
        ChatHistory history;
        // load reads the file as GBK, a superset of GB2312. Those characters come back as
        // themselves, and the file is not treated as unreadable.
        history.load(path);
        const QDomElement message
            = history.document().documentElement().firstChildElement().firstChildElement();
        QCOMPARE(message.attribute(QStringLiteral("usr")), QStringLiteral("龍访客"));
        QCOMPARE(message.text(), QStringLiteral("堃€"));
        QVERIFY(history.save(path));
        QVERIFY(!QFile::exists(path + QStringLiteral(".unreadable")));
        // On save, 龍 becomes a reference because GB2312 cannot hold it, while 访客 stays as encoded
        // bytes.
        QVERIFY(
            readFile(path).contains(QByteArray(QByteArray("usr=\"&#40845;") + gbk("访客") + "\"")));
        QVERIFY2(Xmllint::read(path).accepted, Xmllint::read(path).errors.constData());
    }

    void missingFileGivesEmptyHistory()
    {
        ChatHistory history;
        history.load(historyPath(QStringLiteral("nobody")));
        // A file that does not exist loads as an empty history, identical to a new object.
        QCOMPARE(history.serialise(), ChatHistory().serialise());
        // Closing a dialog in which nothing was said still writes the file.
        QVERIFY(history.save(historyPath(QStringLiteral("nobody"))));
        QCOMPARE(readFile(historyPath(QStringLiteral("nobody"))), ChatHistory().serialise());
    }

    void textsXmlCannotHoldAreDropped()
    {
        ChatHistory history;
        // \x01 in the name, and the zero and \x1b in the text, are characters XML 1.0 cannot
        // contain, so they are removed rather than escaped. & and < in the text stay as they are
        // inside CDATA. The explicit length 7 keeps the zero in the string.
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
        // Each row gives a visitor number and the file name it must produce.
        QTest::addColumn<QString>("visitorNo");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("digits") << "1234"
                                << "1234.xml";
        // Letters, digits, dash and underscore are kept. Every other character, dot and tilde
        // included, becomes % plus two uppercase hex digits for each of its UTF-8 bytes.
        QTest::newRow("letters, dash, underscore") << "Ab-c_9"
                                                   << "Ab-c_9.xml";
        // Encoding the dots stops ".." from naming the parent folder, and encoding slashes and
        // backslashes keeps every number inside History.
        QTest::newRow("parent folder") << ".."
                                       << "%2E%2E.xml";
        QTest::newRow("separators") << "../../etc/passwd"
                                    << "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.xml";
        QTest::newRow("backslash") << "..\\x"
                                   << "%2E%2E%5Cx.xml";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << "a%0Ab%09c.xml";
        QTest::newRow("dot and tilde") << "a.b~"
                                       << "a%2Eb%7E.xml";
        // % itself is encoded, so decoding a name gives back exactly one number.
        QTest::newRow("percent") << "100%"
                                 << "100%25.xml";
        // Each of the three UTF-8 bytes of a Chinese character is escaped, so two characters take
        // six escapes.
        QTest::newRow("Chinese") << "访客"
                                 << "%E8%AE%BF%E5%AE%A2.xml";
    }

    void fileNameStaysInHistory()
    {
        QFETCH(QString, visitorNo);
        QFETCH(QString, fileName);
        const QString path = historyPath(visitorNo);
        QCOMPARE(path, m_dir.filePath(QStringLiteral("History/") + fileName));
        // visitorNoFromFileName reverses the encoding and strips .xml, so a number can be
        // recovered from a folder listing.
        QCOMPARE(ChatHistory::visitorNoFromFileName(fileName), visitorNo);
        QVERIFY(ChatHistory().save(path));
        // Exactly one file, with the expected name, is created in History.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("History"))).entryList(QDir::Files),
                 QStringList{fileName});
    }

    // Numbers a file name cannot hold get a name with a digest: short enough, different for
    // different numbers, the same for the same number; the number itself stays in the file.
    void unholdableNumbersGetDigestNames()
    {
        const QString longDigits(300, QLatin1Char('7'));
        // The numbers are: 300 digits; the same with one more digit; 100 Chinese characters, which
        // would encode to 900 characters because each one takes three escapes of three characters;
        // and two strings with a lone surrogate half, which have no UTF-8 form.
        const QStringList numbers{longDigits,
                                  longDigits + QStringLiteral("8"),
                                  QString(100, QChar(u'访')),
                                  QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
                                  QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b")};
        QStringList names;
        for (const QString &number : numbers) {
            const QString name = ChatHistory::fileName(number);
            // The name must fit in 200 UTF-8 bytes and end in .xml.
            QVERIFY2(name.toUtf8().size() <= 200, qPrintable(name));
            QVERIFY(name.endsWith(QStringLiteral(".xml")));
            // fileName gives the same name on a second call, so a later load finds the file
            // written earlier.
            QCOMPARE(ChatHistory::fileName(number), name);
            // A digest name cannot be decoded back into a number, so visitorNoFromFileName returns
            // an empty string for it.
            QCOMPARE(ChatHistory::visitorNoFromFileName(name), QString());
            ChatHistory history;
            history.setVisitor(number, QStringLiteral("北京"));
            history.AddNode(QStringLiteral("im_to"),
                            QStringLiteral("您"),
                            QStringLiteral("2009-3-5 9:00:00"),
                            number);
            QVERIFY(history.save(historyPath(number)));
            ChatHistory reloaded;
            reloaded.load(historyPath(number));
            QCOMPARE(reloaded.serialise(), history.serialise());
            names << name;
        }
        // There is one file per number, so none of the five names collide, not even for the two
        // digit strings that differ only by an extra digit.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("History"))).entryList(QDir::Files).size(),
                 numbers.size());
        // A digest name starts with the first 100 characters of the number followed by ~.
        QVERIFY(names.first().startsWith(longDigits.left(100) + QLatin1Char('~')));
    }

    void emptyVisitorNumberHasNoFile()
    {
        // save refuses the empty path and does not create the History folder.
        QVERIFY(historyPath(QString()).isEmpty());
        QVERIFY(!ChatHistory().save(historyPath(QString())));
        QVERIFY(!QDir(m_dir.filePath(QStringLiteral("History"))).exists());
    }

    void unwritableFolderFails()
    {
        // A plain file named History blocks creating the folder, so save must report failure.
        writeFile(m_dir.filePath(QStringLiteral("History")), "a file where the folder should be");
        QVERIFY(!ChatHistory().save(historyPath(QStringLiteral("1"))));
        // init removes only a folder, so the blocking file is removed here to let later tests
        // create History.
        QFile::remove(m_dir.filePath(QStringLiteral("History")));
    }
};

QTEST_GUILESS_MAIN(TestChatHistory)
#include "tst_chathistory.moc"
