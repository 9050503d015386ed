/*
 * Tests QuickPhrases, which saves and loads a tree of phrase categories as a GB2312-declared XML
 * file in a host folder, and frmWord, the tree window that edits this tree and inserts phrases
 * into a chat dialog. A FakeToolbarHost made fresh in init gives each test its own folder and
 * records message boxes. The tests cover round trips of text with XML special characters, lenient
 * reading of unusual files, a failed save leaving the old file, and the window writing its edits
 * when it closes, when its parent goes, or when another window becomes active.
 */
#include "dialog/toolbardesk.h"
#include "platform/gbk.h"
#include "platform/xmlfile.h"
#include "visitors/frmword.h"
#include "visitors/quickphrases.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTreeWidget>

namespace {
// Gives an empty array when the file can't be opened, so comparing before and after still works
// when no file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PhraseNode leaf(const QString &text)
{
    return {text, {}};
}
} // namespace

class TestQuickPhrases final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeToolbarHost> m_host;

    QString wordsPath() const { return QuickPhrases::filePath(m_host->folder.path()); }

private slots:
    void init() { m_host = std::make_unique<FakeToolbarHost>(); }
    void cleanup() { m_host.reset(); }

    // Texts that would spoil an unescaped file come back as they were.
    void roundTrip()
    {
        // Mixes &, <, >, both kinds of quotes, an already escaped "&amp;" that must stay literal,
        // nesting three deep, and a category holding an empty leaf.
        const QList<PhraseNode> tree{{QStringLiteral("问候 & 欢迎"),
                                      {leaf(QStringLiteral("您好，<b>欢迎</b>光临！")),
                                       {QStringLiteral("深一层 \"引号\" 'apos'"),
                                        {leaf(QStringLiteral("a < b > c &amp; d"))}}}},
                                     leaf(QStringLiteral("再见")),
                                     {QStringLiteral("空分类"), {leaf(QString())}}};
        QVERIFY(QuickPhrases::SaveWords(m_host->folder.path(), tree));
        QCOMPARE(QuickPhrases::load(m_host->folder.path()), tree);

        const QByteArray bytes = readFile(wordsPath());
        // The file declares gb2312 and stores Chinese text as GBK bytes, not UTF-8.
        QVERIFY(bytes.contains("gb2312"));
        QVERIFY(bytes.contains(Gbk::encode(QStringLiteral("再见"))));
        std::optional<QDomDocument> document = XmlFile::load(wordsPath());
        QVERIFY(document);
        QCOMPARE(document->documentElement().tagName(), QStringLiteral("root"));
        // Categories and entries are both word elements under root, and a phrase is kept in the
        // text attribute.
        const QDomElement category = document->documentElement().firstChildElement();
        QCOMPARE(category.tagName(), QStringLiteral("word"));
        QCOMPARE(category.attribute(QStringLiteral("text")), QStringLiteral("问候 & 欢迎"));
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("texts");
        // Element names don't matter; only the text attribute and the nesting are read, so item
        // and x still give "a" and "a/b".
        QTest::newRow("other element names are read")
            << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\" ?><root><item text=\"a\"><x "
                          "text=\"b\"/></item></root>")
            << QStringList{QStringLiteral("a"), QStringLiteral("a/b")};
        // Reading the children of a element stops at the first sibling that is not an element, so
        // a2 is lost while b at the outer level is still read.
        QTest::newRow("a comment ends its siblings")
            << QByteArray("<root><word text=\"a\"><word text=\"a1\"/><!-- note --><word "
                          "text=\"a2\"/></word><word text=\"b\"/></root>")
            << QStringList{QStringLiteral("a"), QStringLiteral("a/a1"), QStringLiteral("b")};
        // A file that is not well-formed gives an empty tree, not a partial one.
        QTest::newRow("not well-formed")
            << QByteArray("<root><word text=\"a&b\"/></root>") << QStringList{};
        // Without an encoding declaration the attribute bytes are still read as GBK.
        QTest::newRow("GBK text") << QByteArray("<root><word text=\"")
                                         + Gbk::encode(QStringLiteral("你好"))
                                         + QByteArray("\"/></root>")
                                  << QStringList{QStringLiteral("你好")};
    }

    void reading()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, texts);
        writeTestFile(wordsPath(), file);
        QStringList got;
        // Flattens the tree depth first into "parent/child" strings. It is held in a std::function
        // so the lambda can call itself.
        const std::function<void(const QList<PhraseNode> &, const QString &)> walk =
            [&](const QList<PhraseNode> &nodes, const QString &prefix) {
                for (const PhraseNode &node : nodes) {
                    got.append(prefix + node.text);
                    walk(node.children, prefix + node.text + QLatin1Char('/'));
                }
            };
        walk(QuickPhrases::load(m_host->folder.path()), QString());
        QCOMPARE(got, texts);
    }

    void unwritableTextKeepsTheOldFile()
    {
        QVERIFY(QuickPhrases::SaveWords(m_host->folder.path(), {leaf(QStringLiteral("old"))}));
        const QByteArray before = readFile(wordsPath());
        // U+0001 can't appear in XML 1.0, so SaveWords must fail and leave the earlier file byte
        // for byte.
        QVERIFY(!QuickPhrases::SaveWords(m_host->folder.path(),
                                         {leaf(QStringLiteral("bad") + QChar(1))}));
        QCOMPARE(readFile(wordsPath()), before);
    }

    // The window: the root with its hint, insertion into the dialog, edits written on close.
    void window()
    {
        QVERIFY(
            QuickPhrases::SaveWords(m_host->folder.path(),
                                    {{QStringLiteral("问候"),
                                      {leaf(QStringLiteral("您好")), leaf(QStringLiteral("欢迎"))}},
                                     leaf(QStringLiteral("再见"))}));
        FakeChatDialog dialog;
        dialog.input = QStringLiteral("已有");
        // Created without a parent; the QPointer shows when closing has deleted it.
        auto *window = new frmWord(*m_host);
        window->setFrm(&dialog);
        QPointer<frmWord> alive(window);
        window->Timer1.stop();

        QTreeWidgetItem *root = window->root();
        QCOMPARE(root->text(0), QStringLiteral("聊天常用语(双击插入条目,右键编辑)"));
        QCOMPARE(root->childCount(), 2);
        QVERIFY(root->child(0)->isExpanded());
        root->setExpanded(false);
        // The root can't be collapsed; it expands again at once.
        QVERIFY(root->isExpanded());

        // The root inserts nothing; a category inserts its own text, appended.
        window->TreeView1->setCurrentItem(root);
        window->insertSelected();
        QCOMPARE(dialog.input, QStringLiteral("已有"));
        window->TreeView1->setCurrentItem(root->child(0));
        window->insertSelected();
        window->TreeView1->setCurrentItem(root->child(0)->child(1));
        window->insertSelected();
        // Selecting the root added nothing. The category added its own text and the entry added
        // its text, each appended to what was already in the input.
        QCOMPARE(dialog.input, QStringLiteral("已有问候欢迎"));

        // Menu items for the root and for an entry.
        window->prepareMenu(window->TreeView1->visualItemRect(root).center());
        // Over the root only AddWord is offered. Over an entry the item under the point is also
        // made current.
        QVERIFY(!window->InsertWord->isVisible() && window->AddWord->isVisible());
        QVERIFY(!window->EditWord->isVisible() && !window->DelWord->isVisible());
        window->prepareMenu(window->TreeView1->visualItemRect(root->child(1)).center());
        QCOMPARE(window->TreeView1->currentItem(), root->child(1));
        QVERIFY(window->InsertWord->isVisible() && window->DelWord->isVisible());

        // Adding under a category, deleting a category with its subtree, the root stays.
        window->TreeView1->setCurrentItem(root->child(1));
        // Adding under an entry turns it into a category whose first child has the default text.
        window->addWord();
        QCOMPARE(root->child(1)->child(0)->text(0), QStringLiteral("新条目"));
        root->child(1)->child(0)->setText(0, QStringLiteral("a & <b>"));
        window->TreeView1->setCurrentItem(root->child(0));
        window->delWord();
        window->TreeView1->setCurrentItem(root);
        // Deleting the category removed its whole subtree, while deleting the root leaves the same
        // root item in place.
        window->delWord();
        QCOMPARE(window->root(), root);

        window->TreeView1->clearSelection();
        window->TreeView1->setCurrentItem(nullptr);
        // With nothing selected, adding and editing each show one message and change nothing.
        window->addWord();
        window->editWord();
        QCOMPARE(m_host->scripted.messages.size(), 2);
        QCOMPARE(m_host->scripted.messages.at(0).text, QStringLiteral("请选择上级分类"));
        QCOMPARE(m_host->scripted.messages.at(1).text, QStringLiteral("请选择您要编辑的条目"));

        // Closing writes the tree and deletes the window, so the saved file holds only the edits
        // made above.
        window->close();
        QTRY_VERIFY(!alive);
        QCOMPARE(QuickPhrases::load(m_host->folder.path()),
                 (QList<PhraseNode>{{QStringLiteral("再见"), {leaf(QStringLiteral("a & <b>"))}}}));
    }

    // A window that goes with its dialog saves too.
    void savedWhenItsDialogGoes()
    {
        auto dialogWindow = std::make_unique<QWidget>();
        auto *window = new frmWord(*m_host, dialogWindow.get());
        window->Timer1.stop();
        window->TreeView1->setCurrentItem(window->root());
        window->addWord();
        dialogWindow.reset();
        QCOMPARE(QuickPhrases::load(m_host->folder.path()),
                 QList<PhraseNode>{leaf(QStringLiteral("新条目"))});
    }

    void windowClosesWhenAnotherIsActive()
    {
        QWidget other;
        // Timer1 is left running here, and making another window active closes this one and writes
        // the file.
        auto *window = new frmWord(*m_host);
        QPointer<frmWord> alive(window);
        window->show();
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!alive);
        QVERIFY(QFile::exists(wordsPath()));
    }
};

QTEST_MAIN(TestQuickPhrases)
#include "tst_quickphrases.moc"
