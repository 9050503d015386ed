#pragma once

#include <QSet>
#include <QString>

#include <deque>

class VisitorSide;

// The visitor number a message names: field 2 of a "02", else its last TAB-separated field.
// Empty when it names none (a "02" without field 2, an empty message).
QString visitorOfMessage(const QString &message);

// Hands one message to CheckData with the slot of the visitor it names, found or appended.
// False when it names no visitor or the table is full.
bool dispatchMessage(VisitorSide &visitors, const QString &message);

// What this run of the console has had from the service, by message number: a message sent
// again is recognised, and the number read last is what the console confirms (the service takes
// it for everything it sent up to that one; numbers need not rise in the order sent). Its random
// id tells the service this run from a newer console of the same account.
class DeliveryLedger final
{
public:
    DeliveryLedger();

    const QString &consoleId() const { return m_consoleId; }
    // True the first time a number is taken; a repeat is read all the same.
    bool take(qint64 id);
    qint64 newest() const { return m_newest; }

private:
    // Numbers stay known long enough for any re-send; the oldest are forgotten beyond that.
    static constexpr std::size_t Remembered = 1 << 16;

    QString m_consoleId;
    QSet<qint64> m_taken;
    std::deque<qint64> m_order;
    qint64 m_newest = 0;
};

// Cuts what the service sends into messages and hands each to the dispatcher with the slot of
// its own visitor. Messages are NUL-separated. A frame "97" TAB number announces the number of
// the message after it (one already taken is dropped); any "97" also shows that the service
// ends every message with NUL, so from then on a message whose end has not arrived waits for
// it. Before that, as with a service that only separates messages, the end of an arrival ends
// a message. A frame "88" from a service that numbers means a newer console took over.
class ArrivalReader final
{
public:
    struct Outcome
    {
        bool confirm = false; // numbered messages were taken or dropped: tell the service
        bool replaced = false;
    };

    ArrivalReader(VisitorSide &visitors, DeliveryLedger &ledger);

    // wholeAnswer: the text is complete (a web answer), so its end ends a message. A call made
    // while an earlier one dispatches only adds its text; the earlier one goes on with it.
    Outcome read(const QString &text, bool wholeAnswer);
    // A new connection: nothing held back, the framing learnt again.
    void reset();

private:
    void take(const QString &frame, Outcome &outcome);

    VisitorSide &m_visitors;
    DeliveryLedger &m_ledger;
    QString m_buffer;
    qint64 m_announced = 0; // number of the next message, 0 when none
    bool m_terminated = false;
    bool m_reading = false;
};
