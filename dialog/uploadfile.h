#pragma once

#include <QObject>
#include <QString>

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
    void pictureAnswer(const QString &address);
    void fileAnswer(const QString &address);

    ToolbarHost &m_host;
};

namespace Upload {
// The address for a file of the kind ("image", "catch" or "file").
QString address(const QString &webHost, const QString &path, const QString &kind);
// "&filedata=" and the file's bytes in Base64.
QByteArray body(const QByteArray &bytes);
} // namespace Upload

// Reads the file and posts it to the service's upload script for the dialog; returns the
// context of the running upload, or null when the file is missing, unreadable or empty
// or the request could not start (nothing is shown then).
UploadContext *UploadFile(ToolbarHost &host,
                          const QString &path,
                          const QString &kind,
                          ChatDialog &dialog);
