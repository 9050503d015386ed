/*
 * Checks how P2pFraming cuts a byte stream into pieces: NUL-ended messages, policy requests, GET
 * file requests, and an overflow once unended bytes pass the limit. The helper pieces() plays the
 * server's role. It appends each read, then calls next() until it reports Incomplete, and records
 * every piece as a tagged string. Data-driven slots compare those strings with expected lists, and
 * clearDropsPending drives append, next and clear directly on one instance.
 */
#include "platform/gbk.h"
#include "visitors/p2pframing.h"

#include <QTest>

using Kind = P2pFraming::Kind;

namespace {
// Feeds the reads one by one and takes every complete piece after each, as the server does.
// Pieces are written as "M:" message, "P:" policy, "F:" file request, "O" overflow.
QByteArrayList pieces(const QByteArrayList &reads)
{
    // A fresh framing per call keeps pending bytes from one test row out of the next.
    P2pFraming framing;
    QByteArrayList out;
    for (const QByteArray &read : reads) {
        framing.append(read);
        // One read can hold several whole pieces, as in "two messages in one read", so the loop
        // drains next() until nothing complete is left before taking the next read.
        for (P2pFraming::Piece piece = framing.next(); piece.kind != Kind::Incomplete;
             piece = framing.next()) {
            switch (piece.kind) {
            case Kind::Message:
                out << "M:" + piece.bytes;
                break;
            case Kind::Policy:
                out << "P:" + piece.bytes;
                break;
            case Kind::FileRequest:
                out << "F:" + piece.bytes;
                break;
            case Kind::Overflow:
                out << "O";
                // Reads after an overflow are not fed, so any expected list containing "O" ends
                // with it.
                return out;
            case Kind::Incomplete:
                break;
            }
        }
    }
    return out;
}

QByteArray nul(const char *text)
{
    // QByteArray(const char *) stops at the first NUL, so the terminator has to be appended
    // afterwards rather than written into the literal.
    return QByteArray(text) + '\0';
}
} // namespace

class TestLocalServerFraming final : public QObject
{
    Q_OBJECT

private slots:
    void cutting_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArrayList>("expected");

        // The encoded character's bytes are split after the first one in a row below, which shows
        // that cutting works on bytes and waits only for the NUL.
        const QByteArray zhong = Gbk::encode(QStringLiteral("中"));
        const QByteArray get = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";

        QTest::newRow("one message")
            << QByteArrayList{nul("03\t0\thi")} << QByteArrayList{"M:03\t0\thi"};
        QTest::newRow("two messages in one read")
            << QByteArrayList{nul("02\t\t7") + nul("03\t0\thi")}
            << QByteArrayList{"M:02\t\t7", "M:03\t0\thi"};
        QTest::newRow("message split between reads")
            << QByteArrayList{"03\t0\th", nul("i")} << QByteArrayList{"M:03\t0\thi"};
        QTest::newRow("end of one and start of the next in one read")
            << QByteArrayList{"02\t\t", nul("7") + "03\t0\th", nul("i")}
            << QByteArrayList{"M:02\t\t7", "M:03\t0\thi"};
        QTest::newRow("GBK character split between reads")
            << QByteArrayList{"03\t0\t" + zhong.left(1), zhong.mid(1) + '\0'}
            << QByteArrayList{"M:03\t0\t" + zhong};
        // A lone NUL still ends a message, giving an empty one, "M:".
        QTest::newRow("NUL alone") << QByteArrayList{QByteArray(1, '\0')} << QByteArrayList{"M:"};
        QTest::newRow("no NUL yet") << QByteArrayList{"03\t0\thi"} << QByteArrayList{};
        QTest::newRow("policy request with NUL") << QByteArrayList{nul("<policy-file-request/>")}
                                                 << QByteArrayList{"P:<policy-file-request/>"};
        // The policy tag is cut without waiting for a NUL.
        QTest::newRow("policy request without NUL") << QByteArrayList{"<policy-file-request/>"}
                                                    << QByteArrayList{"P:<policy-file-request/>"};
        // The tag anywhere in the text makes the whole NUL-ended piece a policy request.
        QTest::newRow("policy tag inside other text")
            << QByteArrayList{nul("03\t0\tx<policy-file-request/>y")}
            << QByteArrayList{"P:03\t0\tx<policy-file-request/>y"};
        QTest::newRow("policy request then a message")
            << QByteArrayList{nul("<policy-file-request/>") + nul("02\t\t7")}
            << QByteArrayList{"P:<policy-file-request/>", "M:02\t\t7"};
        QTest::newRow("file request in one read")
            << QByteArrayList{get} << QByteArrayList{"F:" + get};
        QTest::newRow("file request line split")
            << QByteArrayList{"GET /a.t", "xt HTTP/1.1\r", "\nHost: x\r\n\r\n"}
            << QByteArrayList{"F:GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n"};
        // Here the NUL stays inside the file request's bytes, unlike a message, where it is
        // dropped.
        QTest::newRow("file request ended by NUL")
            << QByteArrayList{nul("GET /a.txt")} << QByteArrayList{"F:" + nul("GET /a.txt")};
        QTest::newRow("message then file request")
            << QByteArrayList{nul("02\t\t7") + get} << QByteArrayList{"M:02\t\t7", "F:" + get};
        // Only upper-case "GET" starts a file request.
        QTest::newRow("lower-case get is a message")
            << QByteArrayList{nul("get /a.txt")} << QByteArrayList{"M:get /a.txt"};
    }

    void cutting()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArrayList, expected);
        QCOMPARE(pieces(reads), expected);
    }

    // A piece that trickles in byte by byte is still cut where it ends.
    void byteByByte_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("messages") << nul("02\t\t7") + nul("03\t0\thi")
                                  << QByteArrayList{"M:02\t\t7", "M:03\t0\thi"};
        QTest::newRow("policy") << QByteArray("<policy-file-request/>")
                                << QByteArrayList{"P:<policy-file-request/>"};
        QTest::newRow("file request")
            << QByteArray("GET / HTTP/1.0\r\n") << QByteArrayList{"F:GET / HTTP/1.0\r\n"};
    }

    void byteByByte()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArrayList, expected);
        QByteArrayList reads;
        // Each byte becomes its own read, so every piece is complete only at its last byte.
        for (char byte : stream)
            reads << QByteArray(1, byte);
        QCOMPARE(pieces(reads), expected);
    }

    void pendingLimit_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArrayList>("expected");
        const qsizetype max = P2pFraming::MaxPending;
        // Exactly MaxPending unended bytes are kept waiting; the limit is inclusive.
        QTest::newRow("1 MB without NUL waits")
            << QByteArrayList{QByteArray(max, 'x')} << QByteArrayList{};
        QTest::newRow("one byte more overflows")
            << QByteArrayList{QByteArray(max, 'x'), "x"} << QByteArrayList{"O"};
        // A request that never ends its line is held to the same limit, here MaxPending + 5 bytes
        // in one read.
        QTest::newRow("file request without line end overflows")
            << QByteArrayList{"GET /" + QByteArray(max, 'x')} << QByteArrayList{"O"};
        // After the first read, the ended message is taken, so only the MaxPending 'y' bytes are
        // pending, which is within the limit; hence no "O".
        QTest::newRow("ended messages do not count")
            << QByteArrayList{QByteArray(max, 'x') + '\0', QByteArray(max, 'y')}
            << QByteArrayList{"M:" + QByteArray(max, 'x')};
    }

    void pendingLimit()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArrayList, expected);
        QCOMPARE(pieces(reads), expected);
    }

    void clearDropsPending()
    {
        P2pFraming framing;
        framing.append("03\t0\tstale");
        // Incomplete here confirms that the stale bytes are pending before clear.
        QCOMPARE(framing.next().kind, Kind::Incomplete);
        // Without clear, the next message would come out as "03\t0\tstale02\t\t7".
        framing.clear();
        framing.append(nul("02\t\t7"));
        const P2pFraming::Piece piece = framing.next();
        QCOMPARE(piece.kind, Kind::Message);
        QCOMPARE(piece.bytes, QByteArray("02\t\t7"));
    }
};

// The test needs no GUI, so QCoreApplication is enough. The .moc include is required because
// Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestLocalServerFraming)
#include "tst_localserver_framing.moc"
