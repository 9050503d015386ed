#pragma once

#include <QDateTime>

// The one source of the current local time. Tests set it; the program leaves it running.
class Clock final
{
public:
    QDateTime now() const { return m_fixed.isValid() ? m_fixed : QDateTime::currentDateTime(); }
    void set(const QDateTime &fixed) { m_fixed = fixed; }
    void advance(qint64 seconds) { m_fixed = now().addSecs(seconds); }
    void run() { m_fixed = {}; }

private:
    QDateTime m_fixed;
};
