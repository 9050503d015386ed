/*
 * Turns a byte count and a span of seconds into short display texts; both are pure functions with
 * no shared state.
 */
#include "update/updatetext.h"

#include <QStringList>

#include <cmath>

QString SizeText(double bytes)
{
    if (bytes < 1024)
        return QString::number(qint64(bytes)) + QLatin1Char('B');
    static const QStringList units{QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")};
    double value = bytes;
    qsizetype divisions = 0;
    // Divides by 1024 until the value is below 1024 or all three units are used: 1536 bytes
    // becomes 1.5 after one division, so units.at(0) gives 1.5KB.
    while (value >= 1024 && divisions < units.size()) {
        value /= 1024;
        ++divisions;
    }
    // A value still at 1024 or more after GB means 1024 GB or more, which has no unit here.
    if (value >= 1024)
        return {};
    // Two decimals at most, no trailing zeros: 1.5KB, 2KB.
    QString number = QString::number(std::round(value * 100) / 100, 'f', 2);
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return number + units.at(divisions - 1);
}

QString TimeText(qint32 seconds)
{
    // A negative span cannot be shown as a time of day either.
    if (seconds < 0 || seconds >= 24 * 60 * 60)
        return QStringLiteral("--:--:--");
    const auto twoDigits = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60)
           + QLatin1Char(':') + twoDigits(seconds % 60);
}
