// A conversation of 10,000 lines: the time PrintChat takes per 1,000 lines as the transcript
// grows, and the time to write the 10,000-message history. Run headless with
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu bench_dialog
#include "dialog/chathistory.h"
#include "dialog/transcriptview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWebEngineScript>

namespace {
// Ten batches of 1,000 lines each. Each message is two lines, a header and its content, so one
// batch makes 500 pairs of PrintChat calls.
constexpr int Lines = 10000;
constexpr int Batch = 1000;

// The web host on loopback: every address is a 1×1 picture, as the emoticons are.
class PictureServer final : public QTcpServer
{
public:
    // With no port given, listen takes any free loopback port. main reads it back with
    // serverPort() to build the web host.
    PictureServer() { listen(QHostAddress::LocalHost); }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // The request is taken as complete once a read chunk holds the blank line that ends
            // the headers. Any path gets the same picture.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            static const QByteArray gif = QByteArray::fromBase64(
                "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
            // The Content-Length is taken from the picture's size, so the client knows where the
            // reply ends on a kept-open connection. max-age lets the view's cache reuse the
            // picture instead of fetching it again for each line.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nCache-Control: max-age=3600\r\n"
                "Content-Length: "
                + QByteArray::number(gif.size()) + "\r\n\r\n" + gif);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// webHost ends in a slash, so the picture's address becomes that host followed by
// images/smiley/smile.gif. The picture server answers this like any other path.
QString message(int i, const QString &webHost)
{
    return QStringLiteral(
               "<span style=\"font-weight:bold;color:#FF0000\">第%1句：您好，请问这件商品还有货吗？"
               "<img src=%2images/smiley/smile.gif></span>")
        .arg(i)
        .arg(webHost);
}

// Waits until every script queued before it has run.
void drain(TranscriptView &view)
{
    QEventLoop loop;
    // The nested loop blocks here while still handling events. The picture server can therefore
    // keep answering the page's requests during the wait.
    view.page()->runJavaScript(QStringLiteral("0"),
                               QWebEngineScript::ApplicationWorld,
                               [&loop](const QVariant &) { loop.quit(); });
    loop.exec();
}

// 10,000 lines, 1,000 at a time; each visitor message (two lines) awaited when asked, as a
// poll tick with one message would. Milliseconds per 1,000 lines.
QList<double> converse(const QString &webHost, bool awaitEach)
{
    TranscriptView view;
    view.resize(560, 300);
    view.show();
    QEventLoop ready;
    // The signal is connected before loadTemplate so that pageReady cannot fire before anyone is
    // listening.
    QObject::connect(&view, &TranscriptView::pageReady, &ready, &QEventLoop::quit);
    view.loadTemplate(webHost);
    ready.exec();

    QList<double> batches;
    for (int start = 0; start < Lines; start += Batch) {
        QElapsedTimer timer;
        timer.start();
        for (int i = start; i < start + Batch; i += 2) {
            view.PrintChat(QStringLiteral("北京访客  9:04:07"), QStringLiteral("im_from"));
            view.PrintChat(message(i, webHost), QStringLiteral("im_content"));
            if (awaitEach)
                drain(view);
        }
        // The page is drained before reading the timer. The batch time then includes running the
        // queued scripts, not only queuing them.
        drain(view);
        batches.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return batches;
}

void report(QTextStream &out, const QString &title, const QList<double> &batches)
{
    out << title << ", ms per 1000 lines:";
    for (const double ms : batches)
        out << ' ' << QString::number(ms, 'f', 0);
    out << "\n  last 1000 / first 1000: "
        << QString::number(batches.last() / batches.first(), 'f', 2) << Qt::endl;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    PictureServer server;
    const QString webHost = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());

    report(out, QStringLiteral("PrintChat, all lines queued at once"), converse(webHost, false));
    // Each pass builds a fresh TranscriptView. The awaited pass therefore does not start with the
    // first pass's 10,000 lines already in the page.
    report(out, QStringLiteral("PrintChat, each message awaited"), converse(webHost, true));

    ChatHistory history;
    for (int i = 0; i < Lines; ++i) {
        const bool visitor = i % 2 == 0;
        history.AddNode(visitor ? QStringLiteral("im_from") : QStringLiteral("im_to"),
                        visitor ? QStringLiteral("北京访客") : QStringLiteral("您"),
                        QStringLiteral("2009-3-%1 9:04:07").arg(5 + i / 4000),
                        message(i, webHost));
    }
    QTemporaryDir folder;
    const QString path = ChatHistory::filePath(folder.path(), QStringLiteral("1001"));
    // All three rounds write the same path. Only the first finds no file there yet.
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const bool saved = history.save(path);
        out << "history of " << Lines << " messages written in "
            << QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 1) << " ms ("
            << QFileInfo(path).size() << " bytes)" << (saved ? "" : " FAILED") << Qt::endl;
    }
    QElapsedTimer timer;
    timer.start();
    // The load timing includes constructing an empty ChatHistory.
    ChatHistory reloaded;
    reloaded.load(path);
    out << "history loaded in " << QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 1)
        << " ms" << Qt::endl;
    return 0;
}
