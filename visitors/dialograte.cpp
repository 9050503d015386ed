/*
 * Keeps each peer's dialog credit as a bucket measured in milliseconds. allow() refills the credit
 * from the time passed and lets a recently used key through for free; any other key spends one
 * interval. Once the table holds 1024 peers, a new peer first makes forgetRested() drop the
 * entries whose credit is full again.
 */
#include "visitors/dialograte.h"

#include <algorithm>

namespace {
// Peers remembered before the rested ones are forgotten.
constexpr qsizetype RememberedPeers = 1024;
} // namespace

DialogRate::DialogRate(int burst, qint64 intervalMs)
    : m_burst(std::max(burst, 1))
    , m_intervalMs(std::max<qint64>(intervalMs, 1))
{}

bool DialogRate::allow(const QString &peer, const QString &key, qint64 nowMs)
{
    if (m_peers.size() >= RememberedPeers && !m_peers.contains(peer))
        forgetRested(nowMs);
    const auto found = m_peers.find(peer);
    Allowance &allowance = found != m_peers.end()
                               ? *found
                               : *m_peers.insert(peer, {fullCredit(), nowMs, {}});
    // Credit grows one millisecond per millisecond up to burst times interval: with burst 3 and
    // 1000 ms, a peer idle for 5 s holds 3000, enough for three new keys at once.
    allowance.creditMs = std::min(fullCredit(), allowance.creditMs + (nowMs - allowance.sinceMs));
    allowance.sinceMs = nowMs;
    if (const qsizetype at = allowance.recentKeys.indexOf(key); at >= 0) {
        allowance.recentKeys.move(at, 0);
        return true;
    }
    if (allowance.creditMs < m_intervalMs)
        return false;
    allowance.creditMs -= m_intervalMs;
    allowance.recentKeys.prepend(key);
    if (allowance.recentKeys.size() > m_burst)
        allowance.recentKeys.removeLast();
    return true;
}

void DialogRate::forgetRested(qint64 nowMs)
{
    m_peers.removeIf([this, nowMs](const QHash<QString, Allowance>::iterator &entry) {
        return entry->creditMs + (nowMs - entry->sinceMs) >= fullCredit();
    });
}
