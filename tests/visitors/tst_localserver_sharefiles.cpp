/*
 * Tests the static helpers of ShareFiles that a local HTTP server relies on. requestPath takes the
 * path out of a request's first line. resolve maps that path to a file below the share folder of
 * the program folder, to the crossdomain answer, or to not-found. The answer and access-log
 * helpers build fixed byte replies and log lines. initTestCase builds one fixture tree for every
 * row, with plain, hidden, oddly named and linked files in share, a secret file beside share, and
 * links pointing both inside share and into a second temporary folder, so the tree and the resolve
 * table must change together.
 */
#include "platform/gbk.h"
#include "visitors/sharefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Kind = ShareFiles::Target::Kind;

class TestLocalServerShareFiles final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;    // the program folder
    QTemporaryDir m_outside; // a folder beside it, never to be served

    QString homePath(const QString &relative) const { return m_home.filePath(relative); }

    // Parent folders are made first so nested paths such as share/sub/.cache/x.txt can be written.
    // A failing QVERIFY returns only from this helper, so the failure is recorded but the caller
    // goes on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    // Runs once before all test functions, so every resolve row sees the same tree.
    // Plugins/share.xml is left out here because shareList needs "/" to be missing before it
    // writes that file.
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_outside.isValid());
        writeFile(homePath(QStringLiteral("share/a.txt")), "a");
        writeFile(homePath(QStringLiteral("share/with space.txt")), "s");
        writeFile(homePath(QStringLiteral("share/sub/deep.txt")), "d");
        writeFile(homePath(QStringLiteral("share/中文.txt")), "z");
        writeFile(homePath(QStringLiteral("share/star*.txt")), "*");
        writeFile(homePath(QStringLiteral("share/ask?.txt")), "?");
        writeFile(homePath(QStringLiteral("share/.hidden")), "h");
        writeFile(homePath(QStringLiteral("share/.git/config")), "c");
        writeFile(homePath(QStringLiteral("share/sub/.cache/x.txt")), "x");
        // A visible name that leads into the hidden .git folder, so hidden entries must be refused
        // by where a link ends up, not only by the segments of the request.
        QVERIFY(QFile::link(homePath(QStringLiteral("share/.git")),
                            homePath(QStringLiteral("share/git-link"))));
        // Lies in the program folder but outside share, and is the target of the climbing-out
        // rows.
        writeFile(homePath(QStringLiteral("secret.txt")), "secret");
        writeFile(m_outside.filePath(QStringLiteral("outside.txt")), "outside");
        // Has a name inside share but a target in the other temporary folder; link-in.txt below
        // points inside share and must still be served.
        QVERIFY(QFile::link(m_outside.filePath(QStringLiteral("outside.txt")),
                            homePath(QStringLiteral("share/link-out.txt"))));
        QVERIFY(QFile::link(homePath(QStringLiteral("share/a.txt")),
                            homePath(QStringLiteral("share/link-in.txt"))));
        // A folder link out of share, so a path through it must be refused even though every
        // segment looks harmless.
        QVERIFY(QFile::link(m_outside.path(), homePath(QStringLiteral("share/dir-out"))));
    }

    // The expected path is the text after "GET " up to the next space, '?', line end or NUL.
    // Percent escapes are left as they are, and later lines are never read.
    void requestPath_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                               << "/a.txt";
        QTest::newRow("query cut") << "GET /a.txt?v=1 HTTP/1.1\r\n"
                                   << "/a.txt";
        QTest::newRow("escapes kept") << "GET /with%20space.txt HTTP/1.1\r\n"
                                      << "/with%20space.txt";
        QTest::newRow("no line end") << "GET /a.txt"
                                     << "/a.txt";
        QTest::newRow("root") << "GET / HTTP/1.0\r\n"
                              << "/";
        // With two spaces the character right after "GET " is already a space, so the path taken
        // up to it is empty.
        QTest::newRow("space after GET doubled") << "GET  /a.txt HTTP/1.1\r\n"
                                                 << "";
        QTest::newRow("second line ignored") << "GET /a.txt\r\nGET /b.txt HTTP/1.1\r\n"
                                             << "/a.txt";
        // A NUL ends the path just as a line end does, whether or not a version follows.
        QTest::newRow("ended by NUL") << QStringLiteral("GET /a.txt") + QChar(0) << "/a.txt";
        QTest::newRow("line ended by NUL")
            << QStringLiteral("GET /a.txt HTTP/1.1") + QChar(0) + QStringLiteral("x y") << "/a.txt";
        QTest::newRow("NUL after the line end")
            << QStringLiteral("GET /a.txt HTTP/1.1\r\n") + QChar(0) << "/a.txt";
    }

    void requestPath()
    {
        QFETCH(QString, request);
        QFETCH(QString, path);
        QCOMPARE(ShareFiles::requestPath(request), path);
    }

    // The kind column is stored as an int and compared as an int against the enum cast the same
    // way.
    void resolve_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file"); // relative to the program folder

        const int file = int(Kind::File);
        const int notFound = int(Kind::NotFound);
        QTest::newRow("file") << "/a.txt" << file << "share/a.txt";
        QTest::newRow("name with a space") << "/with space.txt" << file << "share/with space.txt";
        QTest::newRow("Chinese name")
            << QStringLiteral("/中文.txt") << file << QStringLiteral("share/中文.txt");
        QTest::newRow("subfolder") << "/sub/deep.txt" << file << "share/sub/deep.txt";
        // A backslash divides segments like a slash, so "/sub\deep.txt" reaches
        // share/sub/deep.txt.
        QTest::newRow("backslash divides") << "/sub\\deep.txt" << file << "share/sub/deep.txt";
        // A leading doubled slash is still read below share and never as a machine root.
        QTest::newRow("doubled slash stays inside") << "//a.txt" << file << "share/a.txt";
        QTest::newRow("star is a plain character") << "/star*.txt" << file << "share/star*.txt";
        QTest::newRow("question mark is a plain character")
            << "/ask?.txt" << file << "share/ask?.txt";
        QTest::newRow("link inside the share") << "/link-in.txt" << file << "share/link-in.txt";
        QTest::newRow("crossdomain") << "/crossdomain.xml" << int(Kind::CrossDomain) << "";
        QTest::newRow("star no wildcard") << "/*.txt" << notFound << "";
        QTest::newRow("question mark no wildcard") << "/a.tx?" << notFound << "";
        QTest::newRow("missing") << "/missing.txt" << notFound << "";
        // Folders are never served, with or without a trailing slash.
        QTest::newRow("folder") << "/sub" << notFound << "";
        QTest::newRow("folder with slash") << "/sub/" << notFound << "";
        QTest::newRow("hidden file") << "/.hidden" << notFound << "";
        QTest::newRow("hidden folder") << "/.git/config" << notFound << "";
        QTest::newRow("hidden folder deeper") << "/sub/.cache/x.txt" << notFound << "";
        QTest::newRow("hidden folder with backslash") << "/sub\\.cache\\x.txt" << notFound << "";
        QTest::newRow("link into a hidden folder") << "/git-link/config" << notFound << "";
        // A "." or ".." segment is refused outright, even when the result would stay inside share,
        // as "/sub/../a.txt" shows.
        QTest::newRow("dot segment") << "/./a.txt" << notFound << "";
        QTest::newRow("climbing out") << "/../secret.txt" << notFound << "";
        QTest::newRow("climbing out with backslashes") << "/..\\secret.txt" << notFound << "";
        QTest::newRow("climbing in and out") << "/sub/../../secret.txt" << notFound << "";
        QTest::newRow("dot dot even inside") << "/sub/../a.txt" << notFound << "";
        QTest::newRow("link leading out") << "/link-out.txt" << notFound << "";
        QTest::newRow("folder link leading out") << "/dir-out/outside.txt" << notFound << "";
        // An embedded NUL does not cut the name, so the whole "a.txt<NUL>.jpg" is looked up and
        // does not exist.
        QTest::newRow("NUL cuts nothing")
            << QStringLiteral("/a.txt") + QChar(0) + QStringLiteral(".jpg") << notFound << "";
        QTest::newRow("empty") << "" << notFound << "";
    }

    void resolve()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, file);
        // resolve gets the program folder, not share; share is added inside resolve.
        const ShareFiles::Target target = ShareFiles::resolve(m_home.path(), path);
        QCOMPARE(int(target.kind), kind);
        // A found file comes back as a cleaned absolute path. Crossdomain and not-found come back
        // with an empty QString.
        QCOMPARE(target.filePath, file.isEmpty() ? QString() : QDir::cleanPath(homePath(file)));
        // No resolve row sets the share-list flag; only "/" does, in shareList.
        QVERIFY(!target.isShareList);
    }

    // An absolute path of the machine is read below the share folder, never as itself.
    void absolutePathStaysInside()
    {
        // This path names a real file outside, but it must be treated as relative to share, where
        // nothing by that name exists.
        const QString outside = m_outside.filePath(QStringLiteral("outside.txt"));
        QCOMPARE(ShareFiles::resolve(m_home.path(), outside).kind, Kind::NotFound);
    }

    void shareList()
    {
        // Without Plugins/share.xml, "/" has nothing to serve.
        QCOMPARE(ShareFiles::resolve(m_home.path(), QStringLiteral("/")).kind, Kind::NotFound);
        writeFile(homePath(QStringLiteral("Plugins/share.xml")), "<node/>");
        const ShareFiles::Target target = ShareFiles::resolve(m_home.path(), QStringLiteral("/"));
        QCOMPARE(target.kind, Kind::File);
        // "/" maps to Plugins/share.xml in the program folder, not below share, and is flagged as
        // the share list.
        QCOMPARE(target.filePath, homePath(QStringLiteral("Plugins/share.xml")));
        QVERIFY(target.isShareList);
    }

    void answers()
    {
        // The port argument appears as to-ports, so another port changes only that attribute.
        QCOMPARE(ShareFiles::policyAnswer(2817),
                 QByteArray(
                     "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"2817\" "
                     "/></cross-domain-policy>"));
        const QByteArray body = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from "
                                "domain=\"*\" /></cross-domain-policy>";
        // 96 is the body's byte count, which must equal the Content-Length in the reply below.
        QCOMPARE(body.size(), 96);
        QCOMPARE(ShareFiles::crossDomainAnswer(),
                 "HTTP/1.1 200 OK\r\nContent-Length: 96\r\nContent-Type: text/xml\r\n"
                 "Connection: close\r\n\r\n"
                     + body);
        QCOMPARE(ShareFiles::notFoundAnswer(),
                 QByteArray("HTTP/1.1 404 Not Exists\r\nContent-Length: 0\r\nContent-Type: "
                            "application/octet-stream\r\nConnection: close\r\n\r\n"));
        // GBK stores each of these six characters as two bytes, giving the 12 bytes that the
        // Content-Length of the empty-file reply states.
        const QByteArray empty = Gbk::encode(QStringLiteral("这是个空文件"));
        QCOMPARE(empty.size(), 12);
        QCOMPARE(ShareFiles::emptyFileAnswer(),
                 "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nContent-Type: "
                 "application/octet-stream\r\nConnection: close\r\n\r\n"
                     + empty);
    }

    void accessLog()
    {
        const QString file = homePath(QStringLiteral("share/中文.txt"));
        const QDateTime when(QDate(2009, 3, 5), QTime(9, 4, 7));
        const QByteArray line = ShareFiles::accessLogLine(QStringLiteral("127.0.0.2"), when, file);
        // The expected line shows that month, day and hour have no leading zero while minutes and
        // seconds are padded. The file path is written in GBK and the line ends in CRLF.
        QCOMPARE(line, "[127.0.0.2][2009-3-5 9:04:07]:\t" + Gbk::encode(file) + "\r\n");

        // Appended line by line, earlier lines kept.
        writeFile(homePath(QStringLiteral("share.log")), "old\r\n");
        // appendAccessLog writes share.log in the given folder and appends after earlier content,
        // so two calls after "old" give three lines.
        ShareFiles::appendAccessLog(m_home.path(), line);
        ShareFiles::appendAccessLog(m_home.path(), line);
        QFile log(homePath(QStringLiteral("share.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), "old\r\n" + line + line);
    }
};

QTEST_GUILESS_MAIN(TestLocalServerShareFiles)
#include "tst_localserver_sharefiles.moc"
