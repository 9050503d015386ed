#pragma once

#include "visitors/visitorrecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <optional>

// The visitor table: slot 0 is the blank template, visitor slots are 1 to upperBound().
// Slots are addressed by a 16-bit index, so the table never holds more than 32767 of them.
//
// Lookup by number answers "the first slot from 1 upward with that VisitorNo" through an
// index kept next to the slots. The index only sees numbers that change through
// setVisitorNo(), clear() and resize(): never assign VisitorNo through edit().
class Visitors final
{
public:
    static constexpr int MaxSlots = 32767;

    Visitors();

    qint16 upperBound() const { return qint16(m_slots.size() - 1); }
    bool isSlot(int index) const { return index >= 1 && index <= upperBound(); }

    // Slot 0 is readable (the template) but not editable.
    const VisitorRecord &at(qint16 index) const { return m_slots.at(index); }
    VisitorRecord &edit(qint16 index);

    // The first visitor slot holding this number, or 0 when there is none.
    qint16 find(const QString &visitorNo) const;
    // All visitor slots holding this number, ascending.
    QList<qint16> slotsOf(const QString &visitorNo) const;

    // A new slot at upperBound() + 1 for this number; nothing when the table is full.
    std::optional<qint16> append(const QString &visitorNo);
    // find(), else append(): how messages that carry a visitor number reach their slot.
    std::optional<qint16> findOrAppend(const QString &visitorNo);

    void setVisitorNo(qint16 index, const QString &visitorNo);
    // Copies the template over the slot.
    void clear(qint16 index);
    // Grows with blank slots or drops the highest slots; refuses more than MaxSlots.
    bool resize(int upperBound);

private:
    void indexAdd(const QString &visitorNo, qint16 index);
    void indexRemove(const QString &visitorNo, qint16 index);

    QList<VisitorRecord> m_slots;
    // Visitor number -> its slots in ascending order; held inline, as a number rarely has
    // more than one slot, to spare a memory access per lookup.
    using SlotSet = QVarLengthArray<qint16, 2>;
    QHash<QString, SlotSet> m_byNumber;
};
