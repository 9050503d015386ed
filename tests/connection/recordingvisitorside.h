/*
 * A VisitorSide for tests that keeps visitor numbers in a list and counts slots from 1. Slot n is
 * numbers[n-1], so find, append and lookup agree on that numbering. CheckData calls and
 * ExpireVisitors runs are recorded for the test to read.
 */
#pragma once

#include "connection/visitorside.h"

#include <QList>
#include <QPair>
#include <QStringList>

// A visitor table that remembers what the transports handed it.
class RecordingVisitorSide final : public VisitorSide
{
public:
    int findVisitor(const QString &visitorNo) const override
    {
        // indexOf gives -1 for an unknown number, so a missing visitor reads as slot 0; with
        // duplicates the first slot wins.
        return int(numbers.indexOf(visitorNo)) + 1;
    }
    int appendVisitor(const QString &visitorNo) override
    {
        numbers.append(visitorNo);
        // The new count is the slot just filled; the first visitor gets slot 1.
        return int(numbers.size());
    }
    // Slot 0 or a slot past the end gives an empty string.
    QString visitorNo(int index) const override { return numbers.value(index - 1); }
    void CheckData(int index, const QString &message) override { calls.append({index, message}); }
    void ExpireVisitors() override { ++expireRuns; }

    // Visitor numbers of slots 1 upward.
    QStringList numbers;
    QList<QPair<int, QString>> calls;
    int expireRuns = 0;
};
