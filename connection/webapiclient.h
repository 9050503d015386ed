#pragma once

#include "connection/arrival.h"

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>

struct Session;
class VisitorSide;
class WebRequest;

// Where the web API client hands the two answers that are not visitor messages.
class WebAnswerHandler
{
public:
    enum class LoginOutcome {
        Done,      // taken, or stopped by a missing or unreadable field
        EndedEarly // the handling ended on purpose; the request stays pending
    };

    virtual ~WebAnswerHandler() = default;
    virtual LoginOutcome loginAnswer(const QStringList &fields) = 0;
    virtual void logoutAnswer() = 0;
};

// A body waiting in the request queue. The id ties every answer to the body it was sent
// for, so that a late second answer to one body never takes another body off the queue.
struct QueuedRequest
{
    quint64 id = 0;
    QString body;
};

// The host part and the path part of a web address: the host is the text after the first
// "//" up to the next "/", the path the rest from that "/" on.
void SplitUrl(const QString &url, QString &host, QString &path);

// All calls to the service's web API: one queue of request bodies, sent oldest first by
// Timer2 and re-sent every 5 s until answered; the answers routed to the login handling,
// the exit step or the dispatcher; the poll on Timer_Update. Every request carries the header
// "Pelora_Delivery: <console id> <newest message number had>": the service then numbers the
// messages of a poll answer and keeps them until a later request confirms them.
class WebApiClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebApiClient)

public:
    WebApiClient(const Session &session,
                 VisitorSide &visitors,
                 DeliveryLedger &ledger,
                 WebAnswerHandler &answers,
                 QObject *parent = nullptr);
    ~WebApiClient() override;

    // Computes ApiPath from the web host; the request address is webHost & ApiPath.
    void setWebHost(const QString &webHost);
    QString ApiPath() const { return m_apiPath; }
    // Trust settings for an https web host.
    void setSslConfiguration(const QSslConfiguration &configuration);

    void EnqueueRequest(const QString &body);
    const QList<QueuedRequest> &RequestQueue() const { return m_requestQueue; }
    // The run-state window's repair throws away a queue that stopped draining.
    void clearRequestQueue() { m_requestQueue.clear(); }
    // The request of the last send until a usable answer clears it.
    const WebRequest *PendingRequest() const { return m_pendingRequest; }

    // Sends the oldest queued body (100 ms, then 5 s after each send until answered).
    void Timer2_Timer();
    // The poll: queues token 04 when nothing waits, then expires silent visitors.
    void Timer_Update_Timer();

    QTimer Timer2;
    QTimer Timer_Update;

private:
    void CheckPostData(WebRequest *oDoc, quint64 bodyId);
    bool hasPoll() const;
    void setPendingRequest(WebRequest *request);

    const Session &m_session;
    VisitorSide &m_visitors;
    DeliveryLedger &m_ledger;
    ArrivalReader m_reader;
    WebAnswerHandler &m_answers;
    QSslConfiguration m_sslConfiguration = QSslConfiguration::defaultConfiguration();
    QString m_webHost;
    QString m_apiPath;
    QList<QueuedRequest> m_requestQueue;
    quint64 m_lastId = 0;
    WebRequest *m_pendingRequest = nullptr;
    // Requests whose answer is being handled, innermost last.
    QList<WebRequest *> m_answering;
};
