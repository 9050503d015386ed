// A conversation of 10,000 lines: the time PrintChat takes per 1,000 lines as the transcript
// grows, and the time to write the 10,000-message history. Run headless with
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu bench_dialog
#include "dialog/chathistory.h"
#include "dialog/transcriptview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWebEngineScript>

namespace {
constexpr int Lines = 10000;
constexpr int Batch = 1000;

QString message(int i)
{
    return QStringLiteral(
               "<span style=\"font-weight:bold;color:#FF0000\">第%1句：您好，请问这件商品还有货吗？"
               "<img src=http://127.0.0.1:9/images/smiley/smile.gif></span>")
        .arg(i);
}

// Waits until every script queued before it has run.
void drain(TranscriptView &view)
{
    QEventLoop loop;
    view.page()->runJavaScript(QStringLiteral("0"),
                               QWebEngineScript::ApplicationWorld,
                               [&loop](const QVariant &) { loop.quit(); });
    loop.exec();
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);

    TranscriptView view;
    view.resize(560, 300);
    view.show();
    QEventLoop ready;
    QObject::connect(&view, &TranscriptView::pageReady, &ready, &QEventLoop::quit);
    view.loadTemplate(QStringLiteral("http://127.0.0.1:9/"));
    ready.exec();

    QList<double> batches;
    for (int start = 0; start < Lines; start += Batch) {
        QElapsedTimer timer;
        timer.start();
        for (int i = start; i < start + Batch; i += 2) {
            view.PrintChat(QStringLiteral("北京访客  9:04:07"), QStringLiteral("im_from"));
            view.PrintChat(message(i), QStringLiteral("im_content"));
        }
        drain(view);
        batches.append(double(timer.nsecsElapsed()) / 1e6);
    }
    out << "PrintChat, ms per 1000 lines:";
    for (const double ms : std::as_const(batches))
        out << ' ' << QString::number(ms, 'f', 1);
    out << "\nlast 1000 / first 1000: " << QString::number(batches.last() / batches.first(), 'f', 2)
        << '\n';

    ChatHistory history;
    for (int i = 0; i < Lines; ++i) {
        const bool visitor = i % 2 == 0;
        history.AddNode(visitor ? QStringLiteral("im_from") : QStringLiteral("im_to"),
                        visitor ? QStringLiteral("北京访客") : QStringLiteral("您"),
                        QStringLiteral("2009-3-%1 9:04:07").arg(5 + i / 4000),
                        message(i));
    }
    QTemporaryDir folder;
    const QString path = ChatHistory::filePath(folder.path(), QStringLiteral("1001"));
    QElapsedTimer timer;
    timer.start();
    const bool saved = history.save(path);
    const double saveMs = double(timer.nsecsElapsed()) / 1e6;
    out << "history of " << Lines << " messages written in " << QString::number(saveMs, 'f', 1)
        << " ms (" << QFileInfo(path).size() << " bytes)" << (saved ? "" : " FAILED") << '\n';

    timer.restart();
    ChatHistory reloaded;
    reloaded.load(path);
    out << "history loaded in " << QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 1)
        << " ms\n";
    return saved ? 0 : 1;
}
