// A visitor's browser window for looking at a run by eye: shows a page of the service (the
// demo page) and, once its chat is connected, opens the chat and sends one message.
//   e2e_visitorpage URL [MESSAGE]
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        qWarning("usage: e2e_visitorpage URL [MESSAGE]");
        return 2;
    }
    const QString message = arguments.value(2, QStringLiteral("你好，我想咨询一下"));
    QWebEngineView view;
    view.resize(640, 560);
    view.move(630, 0);
    view.load(QUrl(arguments.at(1)));
    view.show();

    // Polls the page until its client has a visitor number, then types and sends.
    QTimer poll;
    poll.setInterval(500);
    QObject::connect(&poll, &QTimer::timeout, &view, [&view, &poll, message] {
        view.page()->runJavaScript(
            QStringLiteral("window.Pelora && Pelora.state.visitorNo ? (Pelora.open(),"
                           "document.querySelector('[data-pelora=input]').value = %1,"
                           "document.querySelector('[data-pelora=send]').click(), true) : false")
                .arg(QStringLiteral("'") + QString(message).replace(u'\'', u' ') + u'\''),
            [&poll](const QVariant &sent) {
                if (sent.toBool())
                    poll.stop();
            });
    });
    poll.start();
    return app.exec();
}
