#pragma once

#include <QString>

// What the visitor logic needs from the transports (routing, relay link, local P2P server).
// Implemented by the connection side; every operation ignores its own failures.
class VisitorTransport
{
public:
    virtual ~VisitorTransport() = default;

    // Sends a visitor message by the visitor's own socket, the relay link or the web API.
    virtual void SendToVisitor(const QString &uId, const QString &Msg) = 0;

    // Whether the local server's socket group has an element for the slot; slots appended by
    // the relay or the web API may lie between such elements.
    virtual bool hasSlotSocket(qint16 index) const = 0;
    virtual bool isSlotSocketConnected(qint16 index) const = 0;
    // Writes text as it is (GBK) on the slot's socket; nothing when there is no socket.
    virtual void sendOnSlotSocket(qint16 index, const QString &text) = 0;
    virtual void closeSlotSocket(qint16 index) = 0;

    // Lets pending events run once. Slots may change meanwhile.
    virtual void processPendingEvents() = 0;
};
