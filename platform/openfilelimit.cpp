/*
 * Lifts the process's open-file soft limit to its hard limit and reports the soft limit as a
 * qint64. No limit, or one too large for qint64, reads as the qint64 maximum.
 */
#include "platform/openfilelimit.h"

#include <sys/resource.h>

#include <limits>

namespace {
qint64 asCount(rlim_t value)
{
    if (value == RLIM_INFINITY || value > rlim_t(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(value);
}
} // namespace

qint64 OpenFileLimit::raise()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return current();
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // A failed setrlimit is ignored; the value read back by current() shows what holds.
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return current();
}

qint64 OpenFileLimit::current()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::numeric_limits<qint64>::max();
    return asCount(limit.rlim_cur);
}
