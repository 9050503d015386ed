#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "service/keyvault.h"

struct ServiceConfig;

struct Account
{
    qint64 id = 0;
    QString name;
    QStringList profile; // gender, province and city, phone, e-mail, messenger id, signature
    bool p2pAllowed = false;
};

// One message waiting for the console (ToConsole) or for a visitor's browser (ToVisitor).
// Ids come from the database and are never reused; they rise in the order one instance stores,
// but an id taken by one instance may be committed after a higher one of another.
struct QueuedMessage
{
    enum Direction { ToConsole = 1, ToVisitor = 2 };
    qint64 id = 0;
    qint64 operatorId = 0;
    qint64 visitorNo = 0;
    QString text;
};

// What one write to the queue does, all in one transaction.
struct QueueChanges
{
    QList<std::pair<QueuedMessage::Direction, QueuedMessage>> added;
    QList<qint64> removed;
    // (visitor, page) -> the page's newest numbered message among the added ones.
    QHash<std::pair<qint64, QString>, qint64> pageSent;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && pageSent.isEmpty(); }
};

struct Visit
{
    qint64 operatorId = 0;
    qint64 visitorNo = 0;
    QDateTime at;
    QString ip;
    QString pageUrl;
    QString pageTitle;
    QString referrer;
    QString keyword;
    QString engine;
};

struct Statistics
{
    QList<std::pair<QString, int>> perDay; // "yyyy-MM-dd", distinct visitors
    QList<std::pair<QString, int>> pages;
    QList<std::pair<QString, int>> referrers;
    QList<std::pair<QString, int>> keywords;
    int visits = 0;
    int visitors = 0;
};

// What the instances of the service share about one operator (table operator_state).
struct OperatorState
{
    qint64 operatorId = 0;
    qint64 seen = 0;       // the last web API call, seconds since the epoch; 0 after a logout
    QString relayInstance; // the instance holding the registered relay link, empty when none
    qint64 relayUntil = 0; // ... as long as that instance renews it
};

// Everything the service keeps: accounts, visitors, undelivered messages, visits. SQLite in a
// file by default, PostgreSQL with the same statements; on PostgreSQL several instances of the
// service share one database and tell each other what changed.
class Storage final
{
public:
    Storage();
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    bool open(const ServiceConfig &config, QString *error);

    // Who logs in: the account of the key; else the account last used on the machine, whose own
    // key then goes back to the console (keyToHand). Nothing for a key and machine never seen.
    // machine is the adapter address and volume serial, or empty when they tell no machine apart.
    struct Login
    {
        Account account;
        QString keyToHand;
    };
    std::optional<Login> knownLogin(const QString &accountKey, const QString &machine);
    // A new account for the key; the key is kept as a hash to find it and sealed to hand it back.
    std::optional<Account> createAccount(const QString &accountKey, bool p2pDefault);
    void rememberMachine(const QString &machine, qint64 accountId);
    std::optional<Account> account(qint64 id);
    qint64 newestAccountId();
    bool updateProfile(qint64 id, const QString &name, const QStringList &profile);
    bool setP2pAllowed(qint64 id, bool allowed);

    // Sessions of logged-in consoles: the secret goes to the console once, only its hash is
    // kept. An account keeps its newest few, so a console that never logs out leaves no pile.
    QString openSession(qint64 operatorId);
    std::optional<qint64> sessionOperator(const QString &secret);
    void closeSession(const QString &secret);

    // A visitor's browser: its number and the secret that proves it.
    struct VisitorPass
    {
        qint64 visitorNo = 0;
        QString token;
    };
    // The known visitor when the token is that visitor's and it belongs to the operator, else a
    // new visitor with a new token; visitorNo 0 when nothing could be stored.
    VisitorPass visitorFor(qint64 operatorId, qint64 knownVisitorNo, const QString &knownToken);
    std::optional<qint64> visitorOperator(qint64 visitorNo);
    // Stamps this visit and returns the previous one (invalid on the first visit).
    QDateTime touchVisitor(qint64 visitorNo, const QDateTime &now);

    // One message on its own; the id, or 0 when it was not stored.
    qint64 enqueue(QueuedMessage::Direction direction, const QueuedMessage &message);
    // Everything in one transaction (one sync); false leaves the queue as it was.
    bool apply(const QueueChanges &changes);
    // The oldest waiting messages, at most limit of them, by id. With a visitor number, that
    // visitor's messages; otherwise the operator's.
    QList<QueuedMessage> pending(QueuedMessage::Direction direction,
                                 qint64 operatorId,
                                 qint64 visitorNo = 0,
                                 int limit = 500);
    // The newest message number stored for one page of a visitor, 0 when none.
    qint64 pageSent(qint64 visitorNo, const QString &page);
    // How many messages of one visitor wait in one direction.
    qint64 waitingCount(QueuedMessage::Direction direction, qint64 visitorNo);
    bool remove(const QList<qint64> &ids);

    bool addVisit(const Visit &visit);
    Statistics statistics(qint64 operatorId, int days, const QDateTime &now);

    // A web API console's stream: the numbered messages of its answers in the order sent. The
    // next answer repeats what it has not confirmed and adds what is new, at most limit.
    QList<QueuedMessage> answerConsole(qint64 operatorId, const QString &consoleId, int limit);
    // The console has everything its answers carried up to and including message upTo.
    bool confirmConsole(qint64 operatorId, const QString &consoleId, qint64 upTo);

    // The account's current console: nothing before the first login or registration, an empty
    // id for a console that gives none.
    std::optional<QString> currentConsole(qint64 operatorId);
    bool setCurrentConsole(qint64 operatorId, const QString &consoleId);
    void setConsolePort(qint64 operatorId, quint16 port);
    bool isConsolePort(quint16 port);
    // Presence as every instance sees it.
    std::optional<OperatorState> operatorState(qint64 operatorId);
    // Operators seen since seenSince or with a relay link held until after now.
    QList<OperatorState> activeOperators(qint64 seenSince, qint64 now);
    void setSeen(qint64 operatorId, qint64 seen);
    // The operator's relay link is registered on this instance until then (0: no longer).
    void setRelay(qint64 operatorId, qint64 until);
    // Keeps this instance's relay links alive for others until then.
    void renewRelays(qint64 until);

    // This run of the service among the instances sharing the database.
    const QString &instanceId() const { return m_instance; }
    // Events for the other instances ("c<operator>", "v<visitor>", ...); PostgreSQL only, they
    // are sent at once, or with the commit inside a transaction.
    bool notifyOthers(const QStringList &events);
    // heard gets the events other instances send; a connection of its own waits for them.
    bool listenToOthers(std::function<void(const QStringList &)> heard, QString *error);
    // False once a connection to the database server has broken.
    bool stillConnected();

private:
    // Makes the operator's row in operator_state when there is none.
    bool hasOperatorRow(qint64 operatorId);
    bool isPostgres() const;
    bool exec(const QString &statement);
    bool applyInside(const QueueChanges &changes);
    qint64 nextId(const QString &table, qint64 base);
    QList<std::pair<QString, int>> top(const QString &column, qint64 operatorId, qint64 since);

    bool sealKey(qint64 accountId, const QString &accountKey);

    QString m_connection;
    QString m_listenConnection;
    QString m_instance;
    KeyVault m_vault;
};
