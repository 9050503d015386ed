#include "connection/arrival.h"

#include "connection/visitorside.h"

#include <QRandomGenerator>
#include <QStringList>

#include <utility>

namespace {
constexpr QChar nul = QChar(0);
} // namespace

QString visitorOfMessage(const QString &message)
{
    const QStringList fields = message.split(QLatin1Char('\t'));
    if (fields.first() == u"02")
        return fields.value(2);
    return fields.last();
}

bool dispatchMessage(VisitorSide &visitors, const QString &message)
{
    const QString visitorNo = visitorOfMessage(message);
    if (visitorNo.isEmpty())
        return false;
    int index = visitors.findVisitor(visitorNo);
    if (index == 0)
        index = visitors.appendVisitor(visitorNo);
    if (index == 0)
        return false; // the table is full; slot 0 is the blank template, never a visitor
    visitors.CheckData(index, message);
    return true;
}

DeliveryLedger::DeliveryLedger()
    // A letter first: the id is never read as a visitor number.
    : m_consoleId(u'c' + QString::number(QRandomGenerator::system()->generate64(), 16))
{}

bool DeliveryLedger::take(qint64 id)
{
    m_newest = id;
    if (m_taken.contains(id))
        return false;
    m_taken.insert(id);
    m_order.push_back(id);
    if (m_order.size() > Remembered) {
        m_taken.remove(m_order.front());
        m_order.pop_front();
    }
    return true;
}

ArrivalReader::ArrivalReader(VisitorSide &visitors, DeliveryLedger &ledger)
    : m_visitors(visitors)
    , m_ledger(ledger)
{}

void ArrivalReader::reset()
{
    m_buffer.clear();
    m_announced = 0;
    m_terminated = false;
}

ArrivalReader::Outcome ArrivalReader::read(const QString &text, bool wholeAnswer)
{
    m_buffer += text;
    Outcome outcome;
    // CheckData may let events run, and with them the next arrival: it only queues its text.
    if (m_reading)
        return outcome;
    m_reading = true;
    while (!m_buffer.isEmpty()) {
        const qsizetype end = m_buffer.indexOf(nul);
        if (end < 0) {
            if (m_terminated && !wholeAnswer)
                break; // the rest of this message is still on its way
            take(std::exchange(m_buffer, {}), outcome);
            break;
        }
        const QString frame = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        take(frame, outcome);
    }
    m_reading = false;
    return outcome;
}

void ArrivalReader::take(const QString &frame, Outcome &outcome)
{
    if (frame.startsWith(u"97\t")) {
        m_terminated = true;
        m_announced = frame.mid(3).toLongLong();
        return;
    }
    const qint64 number = std::exchange(m_announced, 0);
    if (number > 0) {
        outcome.confirm = true;
        if (!m_ledger.take(number))
            return; // had it already: sent again because the confirmation did not arrive
    }
    if (m_terminated && frame == u"88") {
        outcome.replaced = true;
        return;
    }
    dispatchMessage(m_visitors, frame);
}
