#include "connection/webapiclient.h"

#include "connection/session.h"
#include "connection/visitorside.h"
#include "connection/webrequest.h"

#include <QScopeGuard>

#include <algorithm>

namespace {
constexpr int SendInterval = 100;
constexpr int ResendInterval = 5000;
const QString PollBody = QStringLiteral("utype=user&token=04");
} // namespace

void SplitUrl(const QString &url, QString &host, QString &path)
{
    const qsizetype scheme = url.indexOf(u"//");
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 2;
    const qsizetype slash = url.indexOf(QLatin1Char('/'), hostStart);
    host = url.mid(hostStart, slash < 0 ? -1 : slash - hostStart);
    path = slash < 0 ? QString() : url.mid(slash);
}

WebApiClient::WebApiClient(const Session &session,
                           VisitorSide &visitors,
                           DeliveryLedger &ledger,
                           WebAnswerHandler &answers,
                           QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_visitors(visitors)
    , m_ledger(ledger)
    , m_reader(visitors, ledger)
    , m_answers(answers)
{
    Timer2.setInterval(SendInterval);
    connect(&Timer2, &QTimer::timeout, this, &WebApiClient::Timer2_Timer);
    connect(&Timer_Update, &QTimer::timeout, this, &WebApiClient::Timer_Update_Timer);
}

WebApiClient::~WebApiClient() = default;

void WebApiClient::setWebHost(const QString &webHost)
{
    m_webHost = webHost;
    QString host;
    QString path;
    SplitUrl(webHost, host, path);
    m_apiPath = (path.isEmpty() ? QStringLiteral("/") : path) + u"api/getdata.php";
}

void WebApiClient::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = configuration;
}

void WebApiClient::EnqueueRequest(const QString &body)
{
    m_requestQueue.append({++m_lastId, body});
}

void WebApiClient::Timer2_Timer()
{
    if (m_requestQueue.isEmpty())
        return;
    Timer2.setInterval(ResendInterval);
    auto *request = new WebRequest(this);
    request->setSslConfiguration(m_sslConfiguration);
    setPendingRequest(request);
    const QueuedRequest oldest = m_requestQueue.first();
    connect(request, &WebRequest::readyStateChange, this, [this, request, id = oldest.id] {
        CheckPostData(request, id);
    });
    // A rejected address skips the rest of the send; the body stays queued.
    if (!request->open(QStringLiteral("POST"), m_webHost + m_apiPath))
        return;
    request->setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    if (!m_session.OperatorId.isEmpty())
        request->setRequestHeader("Pelora_UserID", m_session.OperatorId.toUtf8());
    if (!m_session.SessionSecret.isEmpty())
        request->setRequestHeader("Pelora_Session", m_session.SessionSecret.toLatin1());
    request->setRequestHeader("Pelora_Delivery",
                              (m_ledger.consoleId() + u' ' + QString::number(m_ledger.newest()))
                                  .toUtf8());
    request->send(oldest.body.toUtf8());
}

void WebApiClient::CheckPostData(WebRequest *oDoc, quint64 bodyId)
{
    if (oDoc->readyState() != WebRequest::Complete)
        return;
    // The request outlives the handling of its answer, even when a send from an event loop
    // run below replaces it as the pending one; it goes once the handling has returned,
    // unless it is still the pending one.
    m_answering.append(oDoc);
    const auto release = qScopeGuard([this, oDoc] {
        m_answering.removeOne(oDoc);
        if (oDoc != m_pendingRequest)
            oDoc->deleteLater();
    });
    if (oDoc->status() != 200)
        return;
    const QString text = oDoc->responseText();
    m_requestQueue.removeIf([bodyId](const QueuedRequest &queued) { return queued.id == bodyId; });
    if (text.isEmpty())
        return;
    const QStringList fields = text.split(QLatin1Char('\t'));
    const QString &code = fields.first();
    if (code == u"01") {
        if (m_answers.loginAnswer(fields) == WebAnswerHandler::LoginOutcome::EndedEarly)
            return;
    } else if (code == u"88") {
        m_answers.logoutAnswer();
        return;
    } else {
        // Numbered messages are confirmed by the next request; the next poll goes at once,
        // since more may be waiting.
        if (m_reader.read(text, true).confirm && !hasPoll())
            EnqueueRequest(PollBody);
    }
    // Reached after a usable answer and after one whose handling failed alike.
    setPendingRequest(nullptr);
    Timer2.setInterval(SendInterval);
}

void WebApiClient::Timer_Update_Timer()
{
    if (m_requestQueue.isEmpty())
        EnqueueRequest(PollBody);
    Timer_Update.stop();
    m_visitors.ExpireVisitors();
    Timer_Update.start();
}

bool WebApiClient::hasPoll() const
{
    return std::any_of(m_requestQueue.cbegin(), m_requestQueue.cend(), [](const QueuedRequest &q) {
        return q.body == PollBody;
    });
}

void WebApiClient::setPendingRequest(WebRequest *request)
{
    WebRequest *previous = m_pendingRequest;
    m_pendingRequest = request;
    // A completed request lives on only while it is the pending one, so that its state can
    // still be read.
    if (previous && previous->readyState() == WebRequest::Complete
        && !m_answering.contains(previous))
        previous->deleteLater();
}
