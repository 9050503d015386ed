#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>

// At most `limit` events per address within a sliding window: enough for any honest caller,
// too few to fill the disk or the account table from one address.
class RateLimit final
{
public:
    RateLimit(int limit, qint64 windowSeconds);

    // Counts the event and says whether it is within the limit.
    bool allow(const QHostAddress &address, const QDateTime &now);

private:
    int m_limit;
    qint64 m_windowMs;
    QHash<QString, QList<qint64>> m_events; // address -> times (ms) inside the window
};
