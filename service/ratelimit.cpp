#include "service/ratelimit.h"

namespace {
constexpr qsizetype sweepAbove = 4096;
} // namespace

RateLimit::RateLimit(int limit, qint64 windowSeconds)
    : m_limit(limit)
    , m_windowMs(windowSeconds * 1000)
{}

bool RateLimit::allow(const QHostAddress &address, const QDateTime &now)
{
    const qint64 at = now.toMSecsSinceEpoch();
    const auto expired = [at, this](qint64 seen) { return at - seen >= m_windowMs; };
    // Now and then the addresses not heard from in a window go, so many callers cannot pile up.
    if (m_events.size() > sweepAbove) {
        for (auto it = m_events.begin(); it != m_events.end();) {
            it->removeIf(expired);
            it = it->isEmpty() ? m_events.erase(it) : std::next(it);
        }
    }
    QList<qint64> &events = m_events[address.toString()];
    events.removeIf(expired);
    if (events.size() >= m_limit)
        return false;
    events.append(at);
    return true;
}
