#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class ChatDialog;
class ToolbarHost;
class WebRequest;

// One upload in flight: the request and what its answer needs. It belongs to the dialog that
// started it, so an answer that arrives after the dialog closed is dropped with it.
class UploadContext final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UploadContext)

public:
    UploadContext(ToolbarHost &host, ChatDialog &dialog, QObject *parent);

    WebRequest *oDoc;
    ChatDialog &MyDlg;
    QString FileTitle;
    QString DataType;

    // Every state change of the request; acts once it is complete.
    void Ruvo();

private:
    void onUploadProgress(qint64 sent, qint64 total);

    void pictureAnswer(const QString &address);
    void fileAnswer(const QString &address);

    ToolbarHost &m_host;
    // A quick upload shows no bar; one still going after this shows it to its end.
    QTimer m_barDelay;
    int m_percent = 0;
    bool m_barShown = false;
};

namespace Upload {
// A size for the operator: whole bytes, or KB or MB with at most one decimal.
QString sizeText(qint64 bytes);
// The address for a file of the kind ("image", "catch" or "file").
QString address(const QString &webHost, const QString &path, const QString &kind);
// "&filedata=" and the file's bytes in Base64.
QByteArray body(const QByteArray &bytes);
} // namespace Upload

// Reads the file and posts it to the service's upload script for the dialog; returns the
// context of the running upload, or null when the file is missing, unreadable or empty
// or the request could not start (nothing is shown then), or when the file is over the
// service's limit (a message names the file and the limit, once the caller has returned).
UploadContext *UploadFile(ToolbarHost &host,
                          const QString &path,
                          const QString &kind,
                          ChatDialog &dialog);
