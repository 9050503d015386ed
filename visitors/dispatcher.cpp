/*
 * Routes each TAB-separated visitor message by its code to the slot it came on. handleVisitorInfo
 * fills the slot's details and, through refuseTakeover and supersede, settles which connection
 * keeps a visitor number. The other handlers queue NUL-led entries in the slot's Inbox, play the
 * message sound and open the dialog or flash the tray. The optional PeerRules can veto takeovers
 * and unasked dialog openings.
 */
#include "visitors/dispatcher.h"

#include "platform/clock.h"
#include "startup/appsettings.h"
#include "visitors/searchkeywords.h"
#include "visitors/sounds.h"
#include "visitors/trayflasher.h"
#include "visitors/urldecode.h"
#include "visitors/visitorroster.h"
#include "visitors/visitors.h"
#include "visitors/visitortransport.h"
#include "visitors/visitorui.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

constexpr QChar Nul = QChar(0);
constexpr QChar Tab = u'\t';

const QString &msgSound()
{
    static const QString name = QStringLiteral("msg");
    return name;
}

// Moves what the operator has not seen yet from a slot that is being cleared into the slot
// that takes the visitor over.
void carryUnread(const VisitorRecord &from, VisitorRecord &to)
{
    to.Inbox.prepend(from.Inbox);
    to.ShakePending = to.ShakePending || from.ShakePending;
}

// Copies field n into target when the message has it.
void store(const QStringList &fields, qsizetype n, QString &target)
{
    if (n < fields.size())
        target = fields.at(n);
}

void storeDate(const QStringList &fields, qsizetype n, QDateTime &target)
{
    if (n >= fields.size())
        return;
    // A text that does not parse leaves the earlier date in place instead of clearing it.
    const QDateTime value = parseDateTimeText(fields.at(n));
    if (value.isValid())
        target = value;
}

} // namespace

QDateTime parseDateTimeText(const QString &text)
{
    // Year-month-day with "-" or "/", then an optional hour:minute[:second]; month, day and
    // hour with or without leading zeros.
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    // A group that took no part captures nothing and gives 0, so a date without a time becomes
    // midnight and a missing second becomes 0.
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // QDate and QTime reject out-of-range parts, so 2023-02-30 or 25:00 gives an invalid QDateTime
    // rather than a rolled-over one.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

Dispatcher::Dispatcher(const AppSettings &settings,
                       const Clock &clock,
                       Visitors &visitors,
                       VisitorRoster &roster,
                       Sounds &sounds,
                       SearchKeywords &keywords,
                       TrayFlasher &flasher,
                       VisitorTransport &transport,
                       VisitorUi &ui,
                       const QString &webHost,
                       QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(clock)
    , m_visitors(visitors)
    , m_roster(roster)
    , m_sounds(sounds)
    , m_keywords(keywords)
    , m_flasher(flasher)
    , m_transport(transport)
    , m_ui(ui)
    , m_webHost(webHost)
{}

void Dispatcher::CheckData(qint16 Index, const QString &tmpData)
{
    // Slot 0 is the template and never takes a message.
    if (tmpData.isEmpty() || !m_visitors.isSlot(Index))
        return;
    // Stamped before the code is looked at, so any message, even one with an unknown code, counts
    // as activity.
    m_visitors.edit(Index).LastActive = m_clock.now();
    const QStringList fields = tmpData.split(Tab);
    const QString &code = fields.first();

    if (code == QLatin1String("00")) {
        // Field 1 is the tip's text and field 2 its link; they go to the tip as one TAB-joined
        // text.
        if (fields.size() > 2)
            m_ui.OpenTip(fields.at(1) + Tab + fields.at(2));
    } else if (code == QLatin1String("02")) {
        handleVisitorInfo(Index, fields);
    } else if (code == QLatin1String("03")) {
        VisitorRecord &slot = m_visitors.edit(Index);
        // The text stored by code 05 is cleared even when the message is too short to be queued.
        slot.TypingText.clear();
        if (fields.size() > 2)
            slot.Inbox += Nul + QStringLiteral("03") + Tab + fields.at(1) + Tab + fields.at(2)
                          + Tab;
        m_sounds.PlaySoundByName(msgSound());
        openOrCount(Index);
    } else if (code == QLatin1String("04")) {
        handleInvitationAnswer(Index, fields);
    } else if (code == QLatin1String("05")) {
        store(fields, 1, m_visitors.edit(Index).TypingText);
    } else if (code == QLatin1String("07")) {
        // The shake stays pending on the slot for the dialog, and the dialog is asked to open
        // whatever AutoDialogMsg says.
        m_visitors.edit(Index).ShakePending = true;
        openDialogOf(Index);
    } else if (code == QLatin1String("10")) {
        m_visitors.edit(Index).Inbox += Nul + QStringLiteral("10");
    } else if (code == QLatin1String("14")) {
        handleFileOffer(Index, fields);
    } else if (code == QLatin1String("21")) {
        m_ui.LoadIcon();
    } else if (code == QLatin1String("22")) {
        m_ui.LoadFace();
    }
}

void Dispatcher::handleVisitorInfo(qint16 Index, const QStringList &fields)
{
    // Field 2 is the visitor number; without it the slot keeps its number and only the detail
    // fields are taken.
    if (fields.size() > 2) {
        const QString &number = fields.at(2);
        // A connection is one visitor: the number it gave before leaves the list.
        if (m_visitors.at(Index).VisitorNo != number)
            m_roster.VisitorOffline(Index);
        if (refuseTakeover(Index, number))
            return;
        m_visitors.setVisitorNo(Index, number);
    }
    {
        VisitorRecord &slot = m_visitors.edit(Index);
        store(fields, 1, slot.LinkTag);
        store(fields, 3, slot.IP);
        if (fields.size() > 4)
            slot.Location = UrlDecode(fields.at(4));
        storeDate(fields, 5, slot.FirstVisit);
        storeDate(fields, 6, slot.LastVisit);
        store(fields, 7, slot.PageCharset);
        store(fields, 8, slot.UserName);
        store(fields, 9, slot.SysLanguage);
        store(fields, 10, slot.ScreenColors);
        store(fields, 11, slot.ScreenSize);
        store(fields, 12, slot.Referrer);
        store(fields, 15, slot.Browser);
        store(fields, 16, slot.OS);
        store(fields, 18, slot.PageTitle);
        store(fields, 19, slot.PageUrl);
        slot.InfoChanged = true;
    }
    // supersede may clear this slot and may let other events run, so the slot is checked again
    // before the visitor is announced.
    if (!supersede(Index, fields) || !m_visitors.isSlot(Index))
        return;
    VisitorRecord &slot = m_visitors.edit(Index);
    slot.DisplayName = slot.Location + QStringLiteral("访客");
    m_keywords.FindSearchKeyword(Index);
    m_visitors.edit(Index).InfoChanged = true;
    m_roster.VisitorOnline(Index);
}

bool Dispatcher::refuseTakeover(qint16 Index, const QString &number)
{
    // Without peer rules, or with a blank number, every takeover is allowed.
    if (!m_rules || number.isEmpty())
        return false;
    // The first holder this connection may not supersede ends the loop: this slot is sent 88,
    // cleared and closed, and the holders keep the visitor.
    for (const qint16 holder : m_visitors.slotsOf(number)) {
        if (holder == Index || m_rules->maySupersede(holder, Index))
            continue;
        m_rules->noteRefusedTakeover(Index, holder);
        // 88 goes out before the slot is cleared and its socket closed.
        m_transport.sendOnSlotSocket(Index, QStringLiteral("88") + Nul);
        m_visitors.clear(Index);
        m_transport.closeSlotSocket(Index);
        return true;
    }
    return false;
}

bool Dispatcher::supersede(qint16 Index, const QStringList &fields)
{
    // Without a tag and a number there is nothing to compare; a blank number is no identity
    // (fresh connections have one) and never supersedes anything.
    if (fields.size() <= 2 || fields.at(2).isEmpty())
        return true;
    const QString &number = fields.at(2);

    // Tag -3 leaves the visitor with another slot tagged -2 and otherwise takes it over from each
    // other holder; any other tag always takes over.
    if (fields.at(1) == QLatin1String("-3")) {
        // No yield in here, but closing a socket may change the table: check each slot.
        for (const qint16 other : m_visitors.slotsOf(number)) {
            if (!m_visitors.isSlot(Index))
                return false;
            if (other == Index || !m_visitors.isSlot(other)
                || m_visitors.at(other).VisitorNo != number)
                continue;
            // A slot tagged -2 wins: it gets this message's title and URL and this slot's unread
            // entries, and this slot is cleared and closed.
            if (m_visitors.at(other).LinkTag == QLatin1String("-2")) {
                VisitorRecord &kept = m_visitors.edit(other);
                store(fields, 18, kept.PageTitle);
                store(fields, 19, kept.PageUrl);
                carryUnread(m_visitors.at(Index), kept);
                m_visitors.clear(Index);
                m_transport.closeSlotSocket(Index);
                return false;
            }
            // Otherwise this slot absorbs the other's unread entries, the other is cleared and
            // closed, and the loop goes on.
            carryUnread(m_visitors.at(other), m_visitors.edit(Index));
            m_visitors.clear(other);
            m_transport.closeSlotSocket(other);
        }
        return true;
    }

    qint16 done = 0;
    for (;;) {
        // Picks the first listed holder numbered above the last one handled; slot 0 never takes a
        // message, so 0 means none is left.
        qint16 other = 0;
        for (const qint16 candidate : m_visitors.slotsOf(number)) {
            if (candidate > done && candidate != Index) {
                other = candidate;
                break;
            }
        }
        if (other == 0)
            return true;
        done = other;
        {
            // This slot inherits the older slot's title, referrer and page URL with its unread
            // entries, overwriting what this message stored.
            VisitorRecord &slot = m_visitors.edit(Index);
            const VisitorRecord &old = m_visitors.at(other);
            slot.PageTitle = old.PageTitle;
            slot.Referrer = old.Referrer;
            slot.PageUrl = old.PageUrl;
            carryUnread(old, slot);
        }
        // The old slot is cleared before 88 is sent and events are processed, so handlers that run
        // meanwhile already see it free.
        m_visitors.clear(other);
        m_transport.sendOnSlotSocket(other, QStringLiteral("88") + Nul);
        m_transport.processPendingEvents();
        m_transport.closeSlotSocket(other);
        // Other events ran: this slot may have been closed, reused or dropped meanwhile.
        if (!m_visitors.isSlot(Index) || m_visitors.at(Index).VisitorNo != number)
            return false;
    }
}

void Dispatcher::handleInvitationAnswer(qint16 Index, const QStringList &fields)
{
    // Answer 01 is an accepted invitation and 02 a dialog opened from the monitoring page; any
    // other value counts as a refusal, and a non-zero matching setting opens the dialog.
    if (fields.size() > 1) {
        const QString &answer = fields.at(1);
        QString text;
        qint16 setting = 0;
        if (answer == QLatin1String("01")) {
            text = QStringLiteral("访客已接受对话邀请");
            setting = m_settings.AutoDialogAgree;
        } else if (answer == QLatin1String("02")) {
            text = QStringLiteral("访客从代码监控页面主动打开对话框");
            setting = m_settings.AutoDialogHit;
        } else {
            text = QStringLiteral("该访客拒绝了您的对话邀请");
            setting = m_settings.AutoDialogNotAgree;
        }
        m_visitors.edit(Index).Inbox += Nul + QStringLiteral("03") + Tab + u'1' + Tab + text + Tab;
        if (setting != 0)
            openDialogOf(Index);
    }
    m_sounds.PlaySoundByName(msgSound());
}

void Dispatcher::handleFileOffer(qint16 Index, const QStringList &fields)
{
    m_sounds.PlaySoundByName(msgSound());
    // Field 1 is the file's address and field 2 its title; the title appears both in the visible
    // text and in the player's parameters.
    if (fields.size() > 2 && m_visitors.isSlot(Index)) {
        const QString &url = fields.at(1);
        const QString &title = fields.at(2);
        m_visitors.edit(Index).Inbox
            += Nul + QStringLiteral("03") + Tab + QStringLiteral("-2") + Tab
               + QStringLiteral("对方给您发送了文件“") + title
               + QStringLiteral("”<br /><object type='application/x-shockwave-flash' width='220' "
                                "height='30'><param value='")
               + m_webHost + QStringLiteral("api/download.swf")
               + QStringLiteral("' name='movie'><param name='wmode' value='transparent' /><param "
                                "name='FlashVars' value='&fileurl=")
               + url + QStringLiteral("&filetitle=") + title + QStringLiteral("'></object>") + Tab;
    }
    openOrCount(Index);
}

void Dispatcher::openDialogOf(qint16 Index)
{
    if (!m_visitors.isSlot(Index))
        return;
    // The dialog is found by the key of the visitor number, so the same number reaches the same
    // dialog whichever slot holds it.
    const QString key = VisitorRoster::keyOf(m_visitors.at(Index).VisitorNo);
    if (m_rules && !m_rules->mayOpenUnasked(Index, key)) {
        // Not opened now: the tray icon still tells the operator that something waits.
        m_flasher.startMessageCount();
        return;
    }
    m_roster.OpenDialog(key, DialogOpening::ByItself);
}

void Dispatcher::openOrCount(qint16 Index)
{
    // AutoDialogMsg decides only for chat messages and file offers; shakes and invitation answers
    // call openDialogOf directly.
    if (m_settings.AutoDialogMsg != 0)
        openDialogOf(Index);
    else
        m_flasher.startMessageCount();
}
