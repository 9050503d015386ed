#pragma once

#include <QString>

// What the transports need of the visitor table and the dispatcher: find a visitor's slot
// by number, add one, and hand over a message.
class VisitorSide
{
public:
    virtual ~VisitorSide() = default;

    // The first slot from 1 up whose visitor number equals visitorNo exactly, or 0.
    virtual int findVisitor(const QString &visitorNo) const = 0;
    // Grows the table by one slot holding visitorNo; returns its index, 0 when full.
    virtual int appendVisitor(const QString &visitorNo) = 0;
    virtual QString visitorNo(int index) const = 0;
    virtual void CheckData(int index, const QString &message) = 0;
    virtual void ExpireVisitors() = 0;
};
