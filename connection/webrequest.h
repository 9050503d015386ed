#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

class QSslSocket;

// One asynchronous HTTP POST, in the manner of the browser's request object: open, set
// headers, send a body, then follow readyState (4 = complete) and read status and answer.
// The request line carries the address's path exactly as given: "//api/getdata.php" stays
// two slashes on the wire, which Qt's own HTTP stack would fold into one.
class WebRequest final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebRequest)

public:
    enum ReadyState { Uninitialized = 0, Opened = 1, Sent = 2, Receiving = 3, Complete = 4 };

    explicit WebRequest(QObject *parent = nullptr);
    ~WebRequest() override;

    // Trust settings for https; tests add their own certificate authority here.
    void setSslConfiguration(const QSslConfiguration &configuration);

    // Only "POST" to an http or https address with a host is taken; false otherwise.
    bool open(const QString &method, const QString &address);
    // A name or value with a line break is not set.
    void setRequestHeader(const QByteArray &name, const QByteArray &value);
    // Starts the exchange; false when the request was not opened.
    bool send(const QByteArray &body);

    int readyState() const { return m_readyState; }
    // HTTP status of the answer, 0 until a status line arrived or after a network failure.
    int status() const { return m_status; }
    QByteArray responseBody() const { return m_body; }
    // The answer decoded as UTF-8.
    QString responseText() const { return QString::fromUtf8(m_body); }

signals:
    void readyStateChange();
    // Bytes of the request (head and body) handed to the network so far, of total.
    void uploadProgress(qint64 sent, qint64 total);

private:
    void startSocket();
    void onReadyRead();
    bool parseHead();
    bool parseBody();
    void finish(bool failed);
    void setReadyState(ReadyState state);

    QSslConfiguration m_sslConfiguration = QSslConfiguration::defaultConfiguration();
    QUrl m_url;
    QByteArray m_target;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_requestBody;
    qint64 m_requestSize = 0;
    qint64 m_requestSent = 0;
    QSslSocket *m_socket = nullptr;
    QTimer m_idleTimer;
    QByteArray m_buffer;
    QByteArray m_body;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    bool m_headDone = false;
    int m_status = 0;
    ReadyState m_readyState = Uninitialized;
};
