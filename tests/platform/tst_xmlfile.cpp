#include "platform/gbk.h"
#include "platform/testfiles.h"
#include "platform/xmlfile.h"
#include "platform/xmllint.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Characters GB2312 does not hold: emoji, CJK extension A and B, the no-break space, and
// characters GBK has but GB2312 has not.
const QString Outside = u"😀䶮𠀀\u00A0龍堃€"_s;

QString everyXmlCharacterOfTheBmp()
{
    QString text;
    for (char32_t c = 0x20; c <= 0xFFFD; ++c) {
        if (!QChar::isSurrogate(c))
            text += QChar(char16_t(c));
    }
    return text;
}
} // namespace

class TestXmlFile final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void gb2312BytesAndReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII as it is") << u"a&<\"9"_s << QByteArray("a&<\"9");
        QTest::newRow("GB2312 as GB2312")
            << u"你好，北京"_s << QByteArray("\xc4\xe3\xba\xc3\xa3\xac\xb1\xb1\xbe\xa9");
        QTest::newRow("emoji") << u"😀"_s << QByteArray("&#128512;");
        QTest::newRow("extension A") << u"䶮"_s << QByteArray("&#19886;");
        QTest::newRow("extension B") << u"𠀀"_s << QByteArray("&#131072;");
        QTest::newRow("no-break space") << u"\u00A0"_s << QByteArray("&#160;");
        QTest::newRow("GBK, not GB2312") << u"龍堃€"_s << QByteArray("&#40845;&#22531;&#8364;");
        QTest::newRow("half a surrogate pair")
            << QString(QChar(0xD83D)) + u"x"_s << QByteArray("&#65533;x");
    }

    void gb2312BytesAndReferences()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Gbk::encodeGb2312(text), bytes);
    }

    // Every character of the plane and those beyond GB2312, in an attribute and in text, is
    // read back the same by libxml2 and by the console, so no byte is one that GBK and GB2312
    // read differently.
    void everyCharacterReadsBackEverywhere()
    {
        QDomDocument document;
        QDomElement root = document.createElement(u"root"_s);
        root.setAttribute(u"label"_s, Outside + u"你好"_s);
        root.appendChild(document.createTextNode(everyXmlCharacterOfTheBmp() + Outside));
        document.appendChild(root);
        const QString path = m_dir.filePath(u"all.xml"_s);
        QVERIFY(XmlFile::save(document, path));
        QVERIFY(TestFiles::content(path).startsWith("<?xml version=\"1.0\" encoding=\"gb2312\"?>"));

        const Xmllint::Reading libxml2 = Xmllint::read(path);
        QVERIFY2(libxml2.accepted, libxml2.errors.constData());
        const std::optional<QDomDocument> console = XmlFile::load(path);
        QVERIFY(console);
        for (const QDomDocument &read : {libxml2.document, *console}) {
            QCOMPARE(read.documentElement().attribute(u"label"_s), Outside + u"你好"_s);
            QCOMPARE(read.documentElement().text(), root.text());
        }
    }

    // Files that others wrote in GBK under the same declaration still read.
    void gbkFilesStillRead()
    {
        const QString path = m_dir.filePath(u"gbk.xml"_s);
        QVERIFY(TestFiles::put(path,
                               "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root label=\""
                                   + Gbk::encode(u"龍堃€你"_s) + "\"/>"));
        const std::optional<QDomDocument> document = XmlFile::load(path);
        QVERIFY(document);
        QCOMPARE(document->documentElement().attribute(u"label"_s), u"龍堃€你"_s);
    }
};

QTEST_GUILESS_MAIN(TestXmlFile)
#include "tst_xmlfile.moc"
