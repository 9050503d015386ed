#include "visitors/visitorroster.h"

#include "platform/clock.h"
#include "startup/appsettings.h"
#include "visitors/sounds.h"
#include "visitors/visitorlist.h"
#include "visitors/visitors.h"
#include "visitors/visitortransport.h"
#include "visitors/visitorui.h"

namespace {
// A direct connection that stopped being connected.
constexpr qint64 SilenceSeconds = 10;
// A visitor reached through the service: its service repeats the visit every 20 s while the
// page is open, so this much silence means the page was closed.
constexpr qint64 ServedSilenceSeconds = 45;
} // namespace

VisitorRoster::VisitorRoster(const AppSettings &settings,
                             const Clock &clock,
                             Visitors &visitors,
                             VisitorList &list,
                             Sounds &sounds,
                             VisitorTransport &transport,
                             VisitorUi &ui,
                             QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(clock)
    , m_visitors(visitors)
    , m_list(list)
    , m_sounds(sounds)
    , m_transport(transport)
    , m_ui(ui)
{}

void VisitorRoster::VisitorOnline(qint16 Index)
{
    if (!m_visitors.isSlot(Index))
        return;
    const VisitorRecord &slot = m_visitors.at(Index);
    if (slot.VisitorNo.isEmpty())
        return;
    const QString key = keyOf(slot.VisitorNo);
    if (m_list.contains(key))
        return;
    m_sounds.PlaySoundByName(QStringLiteral("online"));
    m_list.add(key, slot.DisplayName);
    if (m_settings.AutoTip == 0)
        return;
    m_ui.OpenTip(QStringLiteral("来自") + slot.Location + u'(' + slot.IP
                 + QStringLiteral(")的访客上线了，点击这里开始交谈") + u'\t' + key);
}

void VisitorRoster::VisitorOffline(qint16 Index)
{
    if (!m_visitors.isSlot(Index))
        return;
    const QString &visitorNo = m_visitors.at(Index).VisitorNo;
    if (visitorNo.isEmpty())
        return;
    // Silent slots are unlisted on every check: only the first time is a departure.
    const QString key = keyOf(visitorNo);
    if (!m_list.contains(key))
        return;
    m_list.remove(key);
    m_ui.visitorLeft(key);
}

void VisitorRoster::ExpireVisitors()
{
    // Whole seconds, as the silence is measured.
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    for (int i = 1; i <= m_visitors.upperBound(); ++i) {
        const VisitorRecord &slot = m_visitors.at(qint16(i));
        if (slot.LinkTag.isEmpty())
            continue;
        const bool direct = m_transport.hasSlotSocket(qint16(i));
        const bool candidate = !direct || !m_transport.isSlotSocketConnected(qint16(i));
        // A slot that never got a time counts as long silent.
        const bool silent = !slot.LastActive.isValid()
                            || now - slot.LastActive.toSecsSinceEpoch()
                                   > (direct ? SilenceSeconds : ServedSilenceSeconds);
        if (candidate && silent)
            VisitorOffline(qint16(i));
    }
}

void VisitorRoster::OpenDialog(const QString &Key, DialogOpening opening)
{
    const QString visitorNo = Key.mid(1);
    qint16 index = Key.startsWith(u'V') ? m_visitors.find(visitorNo) : qint16(0);
    if (index == 0) {
        const auto appended = m_visitors.append(visitorNo);
        // A full table has no slot to bind a dialog to.
        if (!appended)
            return;
        index = *appended;
    }
    m_visitors.edit(index).InfoChanged = true;
    if (m_visitors.at(index).LinkTag.isEmpty())
        m_transport.SendToVisitor(visitorNo, QStringLiteral("10"));
    if (opening == DialogOpening::ByItself)
        m_ui.openDialogWindowByItself(Key, index);
    else
        m_ui.openDialogWindow(Key, index);
}
