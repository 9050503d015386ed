/*
 * Holds one dialog's logic apart from its window. The first valid SetClient binds the session to a
 * visitor slot, loads the visitor's history and starts its writer. pageReady then starts Timer1,
 * whose ticks copy the slot, drain its inbox and flags, and turn each entry into printChat signals
 * and history nodes. Send runs the other way: compose, print, record, then route to the visitor
 * through the host. close stops polling and finishes the history file, after which pageReady no
 * longer restarts the timer.
 */
#include "dialog/dialogsession.h"

#include "dialog/chattime.h"
#include "platform/urlopener.h"

#include <QUrl>

#include <utility>

namespace {
constexpr QChar Tab(u'\t');

QString connectedCaption(const VisitorRecord &record)
{
    return QStringLiteral("与来自") + record.Location + QStringLiteral("的访客对话中");
}
} // namespace

DialogSession::DialogSession(DialogHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    // Polling does not run yet: pageReady starts it once the transcript can take lines.
    Timer1.setInterval(800);
    connect(&Timer1, &QTimer::timeout, this, &DialogSession::Timer1Tick);
}

QStringList DialogSession::infoLabels()
{
    QStringList labels = QStringLiteral(
                             "访客编号,IP地址,地理位置,页面标题,页面URL,来访时间,最后访问,"
                             "网页编码,用户名,系统语言,屏幕颜色,屏幕尺寸,来源网址,关键字,"
                             "搜索引擎,浏览器,操作系统")
                             .split(QLatin1Char(','));
    for (QString &label : labels)
        label += QLatin1Char(':');
    return labels;
}

QStringList DialogSession::infoValues() const
{
    const VisitorRecord &r = m_snapshot;
    return {r.VisitorNo,
            r.IP,
            r.Location,
            r.PageTitle,
            r.PageUrl,
            ChatTime::dateTimeText(r.FirstVisit),
            ChatTime::dateTimeText(r.LastVisit),
            r.PageCharset,
            r.UserName,
            r.SysLanguage,
            r.ScreenColors,
            r.ScreenSize,
            r.Referrer,
            r.Keyword,
            r.SearchEngine,
            r.Browser,
            r.OS};
}

QString DialogSession::balloonText() const
{
    return QStringLiteral("当前页面标题:") + m_snapshot.PageTitle
           + QStringLiteral("\r\n当前页面链接:") + m_snapshot.PageUrl
           + QStringLiteral("\r\n来源页面链接:") + m_snapshot.Referrer;
}

void DialogSession::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged(m_title);
}

void DialogSession::SetClient(int Index)
{
    // An index outside 1 to visitorUpperBound() is ignored: Key, snapshot and title stay as they
    // were.
    if (Index < 1 || Index > m_host.visitorUpperBound())
        return;
    m_snapshot = m_host.visitorSlot(Index);
    Key = QStringLiteral("V") + m_snapshot.VisitorNo;
    // Only the first binding reads the send-key and panel settings, loads the history file and
    // starts its writer; later calls, such as one from an entry whose field 0 is "10", only
    // refresh the caption and panel.
    if (!m_initialised) {
        m_initialised = true;
        applySendKeyMode(m_host.settings().SendKey);
        applyPanelState(m_host.settings().OpenRight);
        const QString historyPath = ChatHistory::filePath(m_host.programFolder(),
                                                          m_snapshot.VisitorNo);
        m_history.load(historyPath);
        m_historyWriter.start(historyPath);
        emit initialising();
    }
    m_history.setVisitor(m_snapshot.VisitorNo, m_snapshot.Location);
    m_caption = m_snapshot.LinkTag.isEmpty() ? QStringLiteral("离线消息")
                                             : connectedCaption(m_snapshot);
    setTitle(m_caption);
    emit infoCleared();
    emit balloonTip(QStringLiteral("相关信息提示"), balloonText());
}

void DialogSession::Timer1Tick()
{
    // The slot is looked up by visitor number on each tick rather than kept from SetClient; when
    // the number is not found, the tick does nothing.
    const int index = m_host.findVisitor(m_snapshot.VisitorNo);
    if (index < 1)
        return;
    VisitorRecord &slot = m_host.visitorSlot(index);
    m_snapshot = slot;
    // Everything is taken out of the slot before anything is shown, so that what the
    // dispatcher adds meanwhile waits for the next tick.
    const bool infoChanged = m_snapshot.InfoChanged;
    const bool shake = m_snapshot.ShakePending;
    const QString inbox = std::exchange(slot.Inbox, QString());
    slot.InfoChanged = false;
    slot.ShakePending = false;
    m_snapshot.InfoChanged = false;
    m_snapshot.ShakePending = false;
    m_snapshot.Inbox.clear();

    if (infoChanged) {
        m_history.setVisitor(m_snapshot.VisitorNo, m_snapshot.Location);
        emit infoRefreshed();
        m_caption = connectedCaption(m_snapshot);
        setTitle(m_caption);
        emit balloonTip(QStringLiteral("相关信息提示"), balloonText());
    }
    if (shake) {
        emit shakeRequested();
        m_host.PlaySoundByName(QStringLiteral("ring"));
    }
    if (!inbox.isEmpty()) {
        // Entries are NUL-separated and the part before the first NUL is skipped, so an inbox of
        // NUL, A, NUL, B renders A and then B.
        const QStringList entries = inbox.split(QChar(u'\0'));
        for (qsizetype i = 1; i < entries.size(); ++i)
            renderEntry(entries.at(i), index);
    }
    // An empty TypingText restores the caption, so the typing notice lasts only while the slot
    // reports typing.
    if (m_snapshot.TypingText.isEmpty())
        setTitle(m_caption);
    else
        setTitle(QStringLiteral("正在输入:")
                 + QString(m_snapshot.TypingText).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void DialogSession::renderEntry(const QString &entry, int index)
{
    // Fields are TAB-separated and a missing one reads as empty. Field 0 "10" re-runs SetClient,
    // field 1 "1" prints field 2 as an information line, field 1 "-2" turns a file offer into a
    // link, and anything else is a visitor message.
    const QStringList fields = entry.split(Tab);
    const auto field = [&fields](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    if (field(0) == QLatin1String("10")) {
        SetClient(index);
        return;
    }
    const QDateTime now = m_host.now();
    // Without field 3, the transcript shows only the current time while the history gets the full
    // date and time; with field 3, both use it as given.
    const QString time = field(3).isEmpty() ? ChatTime::timeText(now) : field(3);
    if (field(1) == QLatin1String("1")) {
        emit printChat(field(2), QStringLiteral("im_info"));
        return;
    }
    const QString content = field(1) == QLatin1String("-2")
                                ? fileOfferAsLink(field(2), m_host.WebHost())
                                : field(2);
    const QString name = m_snapshot.DisplayName;
    // The name and time are texts: the visitor's name must not become markup.
    emit printChat(QString(name + QStringLiteral("  ") + time).toHtmlEscaped(),
                   QStringLiteral("im_from"));
    emit printChat(content, QStringLiteral("im_content"));
    m_history.AddNode(QStringLiteral("im_from"),
                      name,
                      field(3).isEmpty() ? ChatTime::dateTimeText(now) : field(3),
                      content);
}

void DialogSession::visitorLeft()
{
    emit printChat(QStringLiteral("访客已离开"), QStringLiteral("im_info"));
}

void DialogSession::pageReady()
{
    // Once closed, a late page-ready call does not restart polling.
    if (!m_closed)
        Timer1.start();
}

void DialogSession::applySendKeyMode(qint16 p)
{
    m_sendKeyMode = p;
    emit sendKeyModeChanged(p);
}

void DialogSession::applyPanelState(qint16 p)
{
    // Any value but 1 becomes 2, so togglePanel always flips between 1 and 2; a setting of 0 gives
    // state 2.
    m_panelState = p == 1 ? 1 : 2;
    emit panelStateChanged(m_panelState);
}

void DialogSession::togglePanel()
{
    applyPanelState(m_panelState == 2 ? 1 : 2);
}

bool DialogSession::Send(const QString &typed, const MessageStyle &style)
{
    const QString text = composeMessage(typed, style, MessageStyle::base(), m_host.WebHost());
    if (text.isEmpty())
        return false;
    const QDateTime now = m_host.now();
    emit printChat(QStringLiteral("您  ") + ChatTime::timeText(now), QStringLiteral("im_to"));
    emit printChat(text, QStringLiteral("im_content"));
    m_history.AddNode(QStringLiteral("im_to"),
                      QStringLiteral("您"),
                      ChatTime::dateTimeText(now),
                      text);
    // The outgoing line uses the TAB layout renderEntry reads: "03" and "-1" as fields 0 and 1,
    // then the fragment as field 2.
    m_host.SendToVisitor(m_snapshot.VisitorNo, QStringLiteral("03\t-1\t") + text);
    return true;
}

void DialogSession::openInfoLink(int row)
{
    if (row != 5 && row != 13)
        return;
    // Rows are 1-based: row 5 is the page URL and row 13 is the referrer.
    const QString value = infoValues().at(row - 1);
    // Visitor-supplied: only web addresses go to the browser, never a local path or program.
    if (!value.isEmpty() && UrlOpener::isWebAddress(QUrl(value)))
        m_host.OpenInExplorer(value);
}

void DialogSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    Timer1.stop();
    // The writer is only started by the first valid SetClient, so an unbound dialog has nothing to
    // finish.
    if (m_initialised)
        m_historyWriter.finish();
}
