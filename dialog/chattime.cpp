/*
 * Builds both texts by hand from the date-time's fields, so no locale enters; only minutes and
 * seconds are padded to two digits.
 */
#include "dialog/chattime.h"

QString ChatTime::timeText(const QDateTime &moment)
{
    if (!moment.isValid())
        return {};
    const QTime time = moment.time();
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString ChatTime::dateTimeText(const QDateTime &moment)
{
    if (!moment.isValid())
        return {};
    const QDate date = moment.date();
    // The trailing space is where AddNode splits date from time.
    return QStringLiteral("%1-%2-%3 ").arg(date.year()).arg(date.month()).arg(date.day())
           + timeText(moment);
}
