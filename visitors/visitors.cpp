/*
 * Stores the slot table and, beside it, a hash from each visitor number to the ascending indexes
 * of its slots. A number change takes the slot out of its old entry before adding it under the new
 * one, so find() can read the front of an entry as the lowest slot.
 */
#include "visitors/visitors.h"

#include <algorithm>

Visitors::Visitors()
{
    m_slots.append(VisitorRecord{});
}

VisitorRecord &Visitors::edit(qint16 index)
{
    Q_ASSERT(isSlot(index));
    return m_slots[index];
}

qint16 Visitors::find(const QString &visitorNo) const
{
    const auto it = m_byNumber.constFind(visitorNo);
    return it == m_byNumber.cend() || it->isEmpty() ? qint16(0) : it->front();
}

QList<qint16> Visitors::slotsOf(const QString &visitorNo) const
{
    const auto it = m_byNumber.constFind(visitorNo);
    return it == m_byNumber.cend() ? QList<qint16>() : QList<qint16>(it->cbegin(), it->cend());
}

std::optional<qint16> Visitors::append(const QString &visitorNo)
{
    // The size counts slot 0. At size 32767 the new index is 32767, and at 32768 the table is
    // full, so every index fits a qint16.
    if (m_slots.size() > MaxSlots)
        return std::nullopt;
    const auto index = qint16(m_slots.size());
    m_slots.append(VisitorRecord{});
    m_slots.last().VisitorNo = visitorNo;
    indexAdd(visitorNo, index);
    return index;
}

std::optional<qint16> Visitors::findOrAppend(const QString &visitorNo)
{
    if (const qint16 index = find(visitorNo))
        return index;
    return append(visitorNo);
}

void Visitors::setVisitorNo(qint16 index, const QString &visitorNo)
{
    VisitorRecord &slot = edit(index);
    if (slot.VisitorNo == visitorNo)
        return;
    indexRemove(slot.VisitorNo, index);
    slot.VisitorNo = visitorNo;
    indexAdd(visitorNo, index);
}

void Visitors::clear(qint16 index)
{
    // Reindexes the slot under the empty number first, which the copied template also carries.
    setVisitorNo(index, QString());
    m_slots[index] = m_slots.first();
}

bool Visitors::resize(int upperBound)
{
    if (upperBound < 0 || upperBound > MaxSlots)
        return false;
    while (this->upperBound() > upperBound) {
        // The index entry goes before the slot, or it would point past the table.
        indexRemove(m_slots.last().VisitorNo, this->upperBound());
        m_slots.removeLast();
    }
    while (this->upperBound() < upperBound)
        append(QString());
    return true;
}

void Visitors::indexAdd(const QString &visitorNo, qint16 index)
{
    SlotSet &indexes = m_byNumber[visitorNo];
    // Appends and grows land at the end; keep that the cheap case.
    if (indexes.isEmpty() || indexes.back() < index)
        indexes.append(index);
    else
        indexes.insert(std::lower_bound(indexes.begin(), indexes.end(), index), index);
}

void Visitors::indexRemove(const QString &visitorNo, qint16 index)
{
    const auto it = m_byNumber.find(visitorNo);
    if (it == m_byNumber.end())
        return;
    // The set is ascending, so a binary search finds the index; an index that is not listed is
    // ignored.
    const auto pos = std::lower_bound(it->begin(), it->end(), index);
    if (pos != it->end() && *pos == index)
        it->erase(pos);
    // A number with no slots left loses its entry.
    if (it->isEmpty())
        m_byNumber.erase(it);
}
