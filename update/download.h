#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class SocketControl;
class UpdateMessages;

/// Fetches one file with a plain HTTP/1.1 GET over its own socket control and appends each
/// packet of the body to the target file as it arrives. One download at a time per instance;
/// a new download cancels the running one.
///
/// Completed codes: 0 the whole body is stored; 1 more body than announced, or no
/// "Content-Length: " at all (target deleted); 2 the answer is not "200 OK" (socket closed);
/// 3 the connection ended before the body was complete (partial file deleted); 4 the
/// announced length is not a usable number; 5 the target file cannot be written (deleted);
/// 10000 and more: the socket's error number.
class DownLoad final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownLoad)

public:
    enum Code : qint16 {
        CodeDone = 0,
        CodeTooLong = 1,
        CodeNotOk = 2,
        CodeIncomplete = 3,
        CodeBadLength = 4,
        CodeWriteFailed = 5,
    };

    explicit DownLoad(UpdateMessages &messages, QObject *parent = nullptr);
    ~DownLoad() override;

    /// Starts fetching `url` ("http://host[:port]/path?query") into `file`.
    void download(const QString &url, const QString &file);
    /// Stops the running transfer without any event; what was written stays.
    void cancel();

signals:
    void Progress(qint32 received, qint32 total);
    void Completed(bool success, qint16 code);

private:
    void onConnect();
    void onDataArrival();
    void onClose();
    void onError(int number);
    bool takeHeader(QByteArray &packet);
    bool store(const QByteArray &bytes, bool fresh);
    void finish(bool success, qint16 code, bool removeTarget);

    UpdateMessages &m_messages;
    SocketControl *m_socket;
    QString m_host; // as the Host line names it: "name:port"
    QString m_path;
    QString m_target;
    qint32 m_total = 0;
    qint32 m_received = 0;
    bool m_headerPending = true;
    qint32 m_written = 0;
    QByteArray m_header;
    bool m_running = false;
    quint64 m_generation = 0;
};
