#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// How many dialogs each peer may open without the operator's action: a few at once, then one
// more per interval. Opening again a dialog the peer opened lately costs nothing, so a visitor
// who keeps writing keeps its own dialog coming forward as before.
class DialogRate final
{
public:
    DialogRate(int burst, qint64 intervalMs);

    // Whether `peer` may open the dialog `key` at `nowMs` (a steady clock); counts it when so.
    bool allow(const QString &peer, const QString &key, qint64 nowMs);

private:
    struct Allowance
    {
        qint64 creditMs = 0; // an interval of credit per dialog
        qint64 sinceMs = 0;
        QStringList recentKeys; // newest first
    };

    qint64 fullCredit() const { return qint64(m_burst) * m_intervalMs; }
    // Peers whose credit has grown full again need no entry.
    void forgetRested(qint64 nowMs);

    const int m_burst;
    const qint64 m_intervalMs;
    QHash<QString, Allowance> m_peers;
};
