/*
 * UploadFile reads a local file, checks the host's size limit, and posts the file base64-encoded
 * through a WebRequest held by a new UploadContext parented to the dialog. The context shows a
 * progress bar only when the upload lasts beyond a second. On completion Ruvo deletes the context
 * and reads the answer, where text starting with OK carries the stored address. A picture is
 * previewed and sent only after the user confirms; a file is reported at once and announced to the
 * visitor.
 */
#include "dialog/uploadfile.h"

#include "connection/webrequest.h"
#include "dialog/chatdialog.h"
#include "dialog/chattime.h"
#include "dialog/toolbarhost.h"
#include "platform/userdialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace {
bool isPicture(const QString &kind)
{
    // Screenshots ("catch") count as pictures as well as "image".
    return kind == QLatin1String("image") || kind == QLatin1String("catch");
}
} // namespace

QString Upload::address(const QString &webHost, const QString &path, const QString &kind)
{
    const QString token = isPicture(kind) ? QStringLiteral("pic") : QStringLiteral("file");
    // The type is whatever the name ends with; encoded, so that no character of a file name
    // can change the query.
    const QString ext = QString::fromLatin1(QUrl::toPercentEncoding(path.right(3)));
    // For a path ending in "a.png" with kind image, the query is token=pic&filetype=png.
    return webHost + QStringLiteral("/api/getfile.php?token=") + token
           + QStringLiteral("&filetype=") + ext;
}

QString Upload::sizeText(qint64 bytes)
{
    // Drops a trailing .0, so 1536 bytes give "1.5 KB" and 2097152 give "2 MB"; below 1024 the
    // count is shown whole.
    const auto number = [](double value) {
        QString text = QString::number(value, 'f', 1);
        if (text.endsWith(QLatin1String(".0")))
            text.chop(2);
        return text;
    };
    if (bytes >= 1024 * 1024)
        return number(double(bytes) / (1024 * 1024)) + QStringLiteral(" MB");
    if (bytes >= 1024)
        return number(double(bytes) / 1024) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" 字节");
}

QByteArray Upload::body(const QByteArray &bytes)
{
    return QByteArrayLiteral("&filedata=") + bytes.toBase64();
}

UploadContext::UploadContext(ToolbarHost &host, ChatDialog &dialog, QObject *parent)
    : QObject(parent)
    , oDoc(new WebRequest(this))
    , MyDlg(dialog)
    , m_host(host)
{
    connect(oDoc, &WebRequest::readyStateChange, this, &UploadContext::Ruvo);
    connect(oDoc, &WebRequest::uploadProgress, this, &UploadContext::onUploadProgress);
    m_barDelay.setSingleShot(true);
    // A single shot after one second, so an upload that finishes sooner never shows the bar.
    m_barDelay.setInterval(1000);
    connect(&m_barDelay, &QTimer::timeout, this, [this] {
        m_barShown = true;
        MyDlg.showUploadProgress(m_percent);
    });
    m_barDelay.start();
}

void UploadContext::onUploadProgress(qint64 sent, qint64 total)
{
    // Without a known total no percentage can be formed; 512 of 2048 bytes gives 25.
    if (total <= 0)
        return;
    m_percent = int(sent * 100 / total);
    if (m_barShown)
        MyDlg.showUploadProgress(m_percent);
}

void UploadContext::Ruvo()
{
    if (oDoc->readyState() != WebRequest::Complete)
        return;
    // The context goes once its request is complete, whatever the answer.
    deleteLater();
    m_barDelay.stop();
    // -1 goes to the dialog only when the bar was shown, and exchange clears the flag at once.
    if (std::exchange(m_barShown, false))
        MyDlg.showUploadProgress(-1);
    // A failed HTTP status ends the upload with no message to the user.
    if (oDoc->status() != 200)
        return;
    const QString answer = oDoc->responseText();
    if (!answer.startsWith(QLatin1String("OK"))) {
        m_host.dialogs().ask({answer, QStringLiteral("提示")},
                             MyDlg.lifetime(),
                             [](Dialog::Answer) {});
        return;
    }
    // Everything after the two letters OK is taken as the address.
    const QString address = answer.mid(2);
    if (isPicture(DataType))
        pictureAnswer(address);
    else
        fileAnswer(address);
}

void UploadContext::pictureAnswer(const QString &address)
{
    const bool screenshot = DataType == QLatin1String("catch");
    const QString tag = QStringLiteral("<img src=\"") + address + QStringLiteral("\">");
    MyDlg.PrintChat(QStringLiteral("您  ") + ChatTime::timeText(m_host.now()),
                    QStringLiteral("im_to"));
    MyDlg.PrintChat(tag, QStringLiteral("im_content"));
    // Asked after the answer's handler has returned; the answer is dropped with the dialog.
    ChatDialog &dialog = MyDlg;
    ToolbarHost &host = m_host;
    m_host.dialogs().ask({screenshot ? QStringLiteral("已生成截屏预览，是否发送给对方？")
                                     : QStringLiteral("已生成图像预览，是否发送给对方？"),
                          QStringLiteral("确认"),
                          Dialog::Icon::Information,
                          Dialog::Buttons::OkCancel},
                         MyDlg.lifetime(),
                         [&dialog, &host, screenshot, tag](Dialog::Answer answer) {
                             // Any answer but Ok, including a closed box, counts as a cancel.
                             if (answer != Dialog::Answer::Ok) {
                                 dialog.PrintChat(screenshot
                                                      ? QStringLiteral("您取消了所发送的截屏")
                                                      : QStringLiteral("您取消了所发送的图像"),
                                                  QStringLiteral("im_info"));
                                 return;
                             }
                             dialog.AddNode(QStringLiteral("im_to"),
                                            QStringLiteral("您"),
                                            ChatTime::dateTimeText(host.now()),
                                            tag);
                             host.SendToVisitor(dialog.visitorNo(),
                                                QStringLiteral("03\t-1\t") + tag);
                         });
}

void UploadContext::fileAnswer(const QString &address)
{
    // The name is HTML-escaped for the transcript but sent to the visitor as it is.
    const QString line = QStringLiteral("文件 “") + FileTitle.toHtmlEscaped()
                         + QStringLiteral("” 发送成功");
    MyDlg.PrintChat(line, QStringLiteral("im_info"));
    MyDlg.AddNode(QStringLiteral("im_info"),
                  QStringLiteral("系统提示:"),
                  ChatTime::dateTimeText(m_host.now()),
                  line);
    // Only the last segment of the returned address goes to the visitor, e.g. "a.zip" from
    // ".../up/a.zip".
    const QString name = address.section(QLatin1Char('/'), -1);
    m_host.SendToVisitor(MyDlg.visitorNo(),
                         QStringLiteral("14\t") + name + QLatin1Char('\t') + FileTitle);
}

UploadContext *UploadFile(ToolbarHost &host,
                          const QString &path,
                          const QString &kind,
                          ChatDialog &dialog)
{
    QFile file(path);
    // Every failure returns null; only the size limit is reported to the user, and an empty file
    // is never sent.
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The service would refuse it only after the whole upload.
    if (const qint64 limit = host.UploadLimit(); limit > 0 && file.size() > limit) {
        host.dialogs().ask({QStringLiteral("文件“") + QFileInfo(path).fileName()
                                + QStringLiteral("”超过了 ") + Upload::sizeText(limit)
                                + QStringLiteral(" 的大小限制，无法发送。"),
                            QStringLiteral("提示")},
                           dialog.lifetime(),
                           [](Dialog::Answer) {});
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return nullptr;
    // Parented to the dialog's lifetime object, so a dialog closed mid-upload deletes the context
    // and its request with it.
    auto *context = new UploadContext(host, dialog, dialog.lifetime());
    context->FileTitle = QFileInfo(path).fileName();
    context->DataType = kind;
    if (!context->oDoc->open(QStringLiteral("POST"), Upload::address(host.WebHost(), path, kind))) {
        // On either failure the context is deleted before anything has been shown, and its bar
        // timer goes with it.
        delete context;
        return nullptr;
    }
    context->oDoc->setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    // The session header is added only when the service issued a secret.
    if (const QString secret = host.SessionSecret(); !secret.isEmpty())
        context->oDoc->setRequestHeader("Pelora_Session", secret.toLatin1());
    if (!context->oDoc->send(Upload::body(bytes))) {
        delete context;
        return nullptr;
    }
    return context;
}
