// CheckData on any sequence of messages for four visitor slots. Input: NUL-separated
// messages, each led by one byte that picks the slot (its low bits) and, when its high bit
// is set, makes the message arrive while an earlier one yields; a leading byte 0x70 to 0x73
// instead closes that slot's connection from the peer's side.

#include "platform/gbk.h"
#include "visitors/visitordesk.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> messages
        = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    VisitorDesk desk;
    desk.settings.AutoDialogMsg = qint16(size % 2);
    desk.settings.AutoTip = qint16(size % 3 == 0);
    desk.visitors.resize(4);
    desk.transport.elements = {1, 2, 3, 4};

    qsizetype next = 0;
    std::function<void()> deliver = [&] {
        const QByteArray &message = messages.at(next++);
        if (message.isEmpty())
            return;
        const auto slot = qint16(1 + (quint8(message.at(0)) & 3));
        if ((quint8(message.at(0)) & 0xfc) == 0x70) {
            // The peer closed: unlisted, cleared, the highest slot dropped.
            desk.roster.VisitorOffline(slot);
            if (desk.visitors.isSlot(slot))
                desk.visitors.clear(slot);
            if (slot == desk.visitors.upperBound())
                desk.visitors.resize(slot - 1);
            return;
        }
        desk.dispatcher.CheckData(slot, Gbk::decode(message.mid(1)));
    };
    desk.transport.onYield = [&] {
        if (next < messages.size() && !messages.at(next).isEmpty()
            && (quint8(messages.at(next).at(0)) & 0x80))
            deliver();
    };
    while (next < messages.size())
        deliver();
    desk.flasher.tickMsgCount();
    desk.roster.ExpireVisitors();
    return 0;
}
