#pragma once

#include <QDateTime>
#include <QString>

// The dialog's two texts for a moment, the same on every system whatever its locale:
// "2009-3-5 9:04:07" and "9:04:07". History day labels are cut out of the first one.
namespace ChatTime {
// Year-month-day hour:minute:second, month, day and hour without leading zeros; an invalid
// (never set) date-time gives an empty text.
QString dateTimeText(const QDateTime &moment);
// Hour:minute:second, the hour without a leading zero; empty for an invalid date-time.
QString timeText(const QDateTime &moment);
} // namespace ChatTime
