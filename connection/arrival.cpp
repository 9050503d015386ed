#include "connection/arrival.h"

#include "connection/visitorside.h"

#include <QStringList>

bool dispatchArrival(VisitorSide &visitors, const QString &arrival)
{
    const QStringList fields = arrival.split(QLatin1Char('\t'));
    const bool info = fields.first() == u"02";
    if (info && fields.size() < 3)
        return false;
    // A NUL ends a message, so it also ends the number: "…\t77" NUL is visitor 77.
    const QString visitorNo = (info ? fields[2] : fields.last()).section(QChar(0), 0, 0);
    int index = visitors.findVisitor(visitorNo);
    if (index == 0)
        index = visitors.appendVisitor(visitorNo);
    if (index == 0)
        return false; // the table is full; slot 0 is the blank template, never a visitor
    if (!arrival.contains(QChar(0))) {
        visitors.CheckData(index, arrival);
        return true;
    }
    for (const QString &piece : arrival.split(QChar(0)))
        visitors.CheckData(index, piece);
    return true;
}
