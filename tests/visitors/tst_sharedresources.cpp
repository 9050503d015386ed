/*
 * Tests SharedResources. The tests cover trimming name ends, listing the share folder as nested
 * node elements, writing that list to Plugins/share.xml, building the link message, and
 * selectFile. selectFile checks a chosen path, asks for confirmation after it has returned, then
 * sends a link to the visitor and records that in the dialog. FakeToolbarHost supplies a folder,
 * clock, settings, scripted message boxes and a record of sent messages. choose wraps selectFile
 * and stores the result of its callback in m_sent, so the tests can wait for the answer given
 * later.
 */
#include "dialog/toolbardesk.h"
#include "platform/xmlfile.h"
#include "visitors/sharedresources.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

namespace {
// Set on the host clock in init so the time stamp in the dialog's history line is fixed.
const QDateTime Now(QDate(2009, 3, 5), QTime(9, 4, 7));

// The share list as "label/label(dir)" lines, sorted, so that the file system's order of
// entries does not matter.
void flatten(const QDomElement &element, const QString &prefix, QStringList &out)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString path = prefix + child.attribute(QStringLiteral("label"));
        out.append(path + QLatin1Char('(') + child.attribute(QStringLiteral("dir"))
                   + QLatin1Char(')'));
        flatten(child, path + QLatin1Char('/'), out);
    }
}

QStringList listing(const QDomElement &root)
{
    QStringList out;
    flatten(root, QString(), out);
    out.sort();
    return out;
}
} // namespace

class TestSharedResources final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeToolbarHost> m_host;

    // The panel's choice: whether it was taken, and once the question is answered, whether
    // the link went out.
    std::optional<bool> m_sent;
    // Returns whether selectFile accepted the choice. m_sent is cleared first so that a value left
    // from an earlier call can't satisfy a later wait.
    bool choose(FakeChatDialog *dialog, const QString &command, const QString &path)
    {
        m_sent.reset();
        return SharedResources::selectFile(*m_host, dialog, command, path, this, [this](bool sent) {
            m_sent = sent;
        });
    }

    QString share(const QString &relative) const
    {
        return m_host->folder.filePath(QStringLiteral("share/") + relative);
    }

private slots:
    void init()
    {
        m_host = std::make_unique<FakeToolbarHost>();
        m_host->clock.set(Now);
    }

    void cleanup() { m_host.reset(); }

    void trimNameEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("nothing to trim") << "a b.txt"
                                         << "a b.txt";
        // Spaces and NULs mixed at the end are all removed.
        QTest::newRow("spaces and NULs")
            << QStringLiteral("name") + QChar(0) + QStringLiteral(" ") + QChar(0) << "name";
        QTest::newRow("only those") << QStringLiteral("  ") + QChar(0) << "";
        QTest::newRow("empty") << ""
                               << "";
        // Only the end is trimmed; leading spaces stay.
        QTest::newRow("leading kept") << " x "
                                      << " x";
    }

    void trimNameEnd()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(SharedResources::TrimNameEnd(text), trimmed);
    }

    // Folders nest with dir "1", files are empty elements with dir "0"; hidden entries and
    // everything in a hidden folder stay out; names are escaped.
    void shareListOfNestedFolders()
    {
        writeTestFile(share(QStringLiteral("docs/guide.txt")), "x");
        writeTestFile(share(QStringLiteral("docs/deeper/报告.doc")), "x");
        writeTestFile(share(QStringLiteral("a&b <\"c\">.txt")), "x");
        writeTestFile(share(QStringLiteral(".secret.txt")), "x");
        writeTestFile(share(QStringLiteral(".private/inside.txt")), "x");
        QDir().mkpath(share(QStringLiteral("empty")));

        // The fragment is a run of sibling elements without a root, so it is wrapped in node
        // before parsing.
        const QString fragment = SharedResources::ListShareFolder(share(QString()));
        QDomDocument document;
        QVERIFY(
            document.setContent(QStringLiteral("<node>") + fragment + QStringLiteral("</node>")));
        QCOMPARE(listing(document.documentElement()),
                 (QStringList{QStringLiteral("a&b <\"c\">.txt(0)"),
                              QStringLiteral("docs(1)"),
                              QStringLiteral("docs/deeper(1)"),
                              QStringLiteral("docs/deeper/报告.doc(0)"),
                              QStringLiteral("docs/guide.txt(0)"),
                              QStringLiteral("empty(1)")}));
        // An empty folder is written as an opening and closing pair, a file as a self-closing
        // element.
        QVERIFY(fragment.contains(QStringLiteral("<node label=\"empty\" dir=\"1\"></node>")));
        QVERIFY(fragment.contains(QStringLiteral("<node label=\"guide.txt\" dir=\"0\" />")));
        // A missing folder gives an empty string, not an error.
        QCOMPARE(SharedResources::ListShareFolder(share(QStringLiteral("missing"))), QString());
    }

    void updateShareWritesTheList()
    {
        // UpdateShare creates the share folder when it is missing and writes a list whose root has
        // a fixed label and no children.
        SharedResources::UpdateShare(m_host->folder.path(), m_host->scripted);
        QVERIFY(QDir(share(QString())).exists());
        std::optional<QDomDocument> list = XmlFile::load(
            m_host->folder.filePath(QStringLiteral("Plugins/share.xml")));
        QVERIFY(list);
        QCOMPARE(list->documentElement().tagName(), QStringLiteral("node"));
        QCOMPARE(list->documentElement().attribute(QStringLiteral("label")),
                 QStringLiteral("共享文件列表"));
        QVERIFY(!list->documentElement().hasChildNodes());

        writeTestFile(share(QStringLiteral("sub/b&c.zip")), "x");
        SharedResources::UpdateShare(m_host->folder.path(), m_host->scripted);
        QFile file(m_host->folder.filePath(QStringLiteral("Plugins/share.xml")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The list file declares gb2312 like the phrase file.
        QVERIFY(file.readAll().contains("encoding=\"gb2312\""));
        list = XmlFile::load(file.fileName());
        QVERIFY(list);
        QCOMPARE(listing(list->documentElement()),
                 (QStringList{QStringLiteral("sub(1)"), QStringLiteral("sub/b&c.zip(0)")}));
        // Each call to UpdateShare shows one success message, so two calls give two.
        QCOMPARE(m_host->scripted.messages.size(), 2);
        for (const Dialog::Message &message : std::as_const(m_host->scripted.messages)) {
            QCOMPARE(message.text, QStringLiteral("更新共享列表成功"));
            QCOMPARE(message.title, QStringLiteral("提示"));
        }
    }

    void linkMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The message is 18, a tab, an http link built from host, port and path, a tab, and the
        // last segment of the path as the shown name.
        QTest::newRow("top level") << "a.zip"
                                   << "18\thttp://10.0.0.5:2817/a.zip\ta.zip";
        QTest::newRow("in a subfolder") << "docs/deeper/b.txt"
                                        << "18\thttp://10.0.0.5:2817/docs/deeper/b.txt\tb.txt";
    }

    void linkMessage()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QCOMPARE(SharedResources::linkMessage(QStringLiteral("10.0.0.5"), 2817, path), message);
    }

    void chosenFileIsSent()
    {
        writeTestFile(share(QStringLiteral("docs/guide.txt")), "x");
        // The link uses the port from appSettings, and the host written into it is the loopback
        // address.
        m_host->appSettings.Port = 3000;
        // The dialog id carries a prefix that the question and the sent visitor number leave out.
        FakeChatDialog dialog(QStringLiteral("V1001"));
        QVERIFY(choose(&dialog, QStringLiteral("selfile"), QStringLiteral("docs/guide.txt")));
        // Asked once the caller has returned.
        QVERIFY(m_host->scripted.messages.isEmpty());
        // No answer is queued here and the scripted box still leads to sending, while the Cancel
        // row below queues its answer explicitly.
        QTRY_COMPARE(m_sent, std::optional<bool>(true));
        QCOMPARE(m_host->scripted.messages.size(), 1);
        const Dialog::Message asked = m_host->scripted.messages.first();
        QCOMPARE(asked.text,
                 QStringLiteral("您确定要将“docs/guide.txt”的链接发送给编号为“1001”的访客吗？"));
        QCOMPARE(asked.title, QStringLiteral("确认"));
        QCOMPARE(asked.buttons, Dialog::Buttons::OkCancel);
        QCOMPARE(dialog.printed,
                 QStringList{
                     QStringLiteral("im_info|已将共享文件 “docs/guide.txt” 的链接发送给对方!")});
        QCOMPARE(dialog.nodes,
                 QStringList{QStringLiteral("im_info|系统提示:|2009-3-5 9:04:07|您发送共享文件 "
                                            "“docs/guide.txt” 的链接给对方!")});
        QCOMPARE(m_host->sent,
                 (QList<QPair<QString, QString>>{
                     {QStringLiteral("1001"),
                      QStringLiteral("18\thttp://127.0.0.1:3000/docs/guide.txt\tguide.txt")}}));
    }

    // The transcript and history lines show a shared file's name as it is.
    void sharedFileNameIsText()
    {
        const QString name = QStringLiteral("<img src=x>报告&amp;.txt");
        writeTestFile(share(name), "x");
        FakeChatDialog dialog(QStringLiteral("V1001"));
        QVERIFY(choose(&dialog, QStringLiteral("selfile"), name));
        QTRY_COMPARE(m_sent, std::optional<bool>(true));
        // The name is escaped once for display, so markup shows as text and the "&amp;" in the
        // name becomes "&amp;amp;".
        const QString shown = QStringLiteral("&lt;img src=x&gt;报告&amp;amp;.txt");
        QCOMPARE(dialog.printed,
                 QStringList{QStringLiteral("im_info|已将共享文件 “") + shown
                             + QStringLiteral("” 的链接发送给对方!")});
        QCOMPARE(dialog.nodes,
                 QStringList{QStringLiteral("im_info|系统提示:|2009-3-5 9:04:07|您发送共享文件 “")
                             + shown + QStringLiteral("” 的链接给对方!")});
    }

    void nothingSent_data()
    {
        QTest::addColumn<bool>("dialogCloses");
        QTest::newRow("Cancel") << false;
        QTest::newRow("OK after the dialog closed") << true;
    }

    void nothingSent()
    {
        QFETCH(bool, dialogCloses);
        writeTestFile(share(QStringLiteral("a.txt")), "x");
        auto dialog = std::make_unique<FakeChatDialog>();
        // The OK row destroys the dialog before the deferred question runs, so nothing is sent
        // even though OK was answered.
        m_host->scripted.answers.enqueue(dialogCloses ? Dialog::Answer::Ok : Dialog::Answer::Cancel);
        QVERIFY(choose(dialog.get(), QStringLiteral("selfile"), QStringLiteral("a.txt")));
        if (dialogCloses)
            dialog.reset();
        QTRY_COMPARE(m_sent, std::optional<bool>(false));
        QCOMPARE(m_host->scripted.messages.size(), 1);
        // The dialog's lines are checked only when it still exists.
        if (dialog) {
            QVERIFY(dialog->printed.isEmpty());
            QVERIFY(dialog->nodes.isEmpty());
        }
        QVERIFY(m_host->sent.isEmpty());
    }

    void ignoredChoices_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withDialog");
        QTest::newRow("other command") << "noview"
                                       << "a.txt" << true;
        QTest::newRow("no dialog") << "selfile"
                                   << "a.txt" << false;
        QTest::newRow("gone") << "selfile"
                              << "missing.txt" << true;
        QTest::newRow("a folder") << "selfile"
                                  << "docs" << true;
        QTest::newRow("hidden") << "selfile"
                                << ".secret.txt" << true;
        // Paths that leave share are refused however they are written: directly, through a
        // subfolder, with backslashes, or as an absolute path. An empty path is refused too.
        QTest::newRow("out of the folder") << "selfile"
                                           << "../Setting.ini" << true;
        QTest::newRow("out through a subfolder") << "selfile"
                                                 << "docs/../../Setting.ini" << true;
        QTest::newRow("backslashes") << "selfile"
                                     << "..\\Setting.ini" << true;
        QTest::newRow("absolute") << "selfile"
                                  << "/etc/hostname" << true;
        QTest::newRow("the list itself") << "selfile"
                                         << "" << true;
    }

    // Nothing is asked, shown or sent.
    void ignoredChoices()
    {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(bool, withDialog);
        writeTestFile(share(QStringLiteral("a.txt")), "x");
        writeTestFile(share(QStringLiteral(".secret.txt")), "x");
        writeTestFile(share(QStringLiteral("docs/guide.txt")), "x");
        // Setting.ini really exists in the program folder, so those rows fail for leaving share
        // and not because the file is missing.
        writeTestFile(m_host->folder.filePath(QStringLiteral("Setting.ini")), "x");
        FakeChatDialog dialog;
        QVERIFY(!choose(withDialog ? &dialog : nullptr, command, path));
        // Lets the event loop run once, so a question deferred by a wrongly accepted choice would
        // show up in the messages.
        QTest::qWait(0);
        QVERIFY(m_host->scripted.messages.isEmpty());
        QVERIFY(!m_sent);
        QVERIFY(dialog.printed.isEmpty());
        QVERIFY(m_host->sent.isEmpty());
    }
};

QTEST_MAIN(TestSharedResources)
#include "tst_sharedresources.moc"
