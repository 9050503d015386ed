/*
 * Hosts a panel page in a web view and talks to it by running scripts, and through a web channel
 * whose bridge object re-emits the page's calls as the panel's FSCommand signal. Loading moves
 * ReadyState from 0 to 1 to 3, then repeated reads of window.ReadyState raise it to 4, and
 * CallFunction works only from then on. waitForReady keeps one callback and checks it on each
 * readyWait tick and on each state change, until state 4 or the time limit.
 */
#include "platform/flashpanel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <utility>

namespace {
// The period at which readyWait polls; a state change also triggers a check between ticks.
constexpr int ReadyWaitIntervalMs = 20;
// Delay between reads of window.ReadyState while the page is loaded but not yet ready.
constexpr int ReadyQueryIntervalMs = 50;

// A JavaScript literal for a list of texts: nothing in the texts can change the script.
QString jsArguments(const QStringList &texts)
{
    // A compact JSON array is also a valid JavaScript array literal, with quotes and escapes
    // handled by the serializer; apply() then spreads it into the arguments.
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

QWebEngineScript channelScript()
{
    // If the resource cannot be opened, the script stays empty and the page gets no QWebChannel
    // helper.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QWebEngineScript script;
    if (file.open(QIODevice::ReadOnly))
        script.setSourceCode(QString::fromUtf8(file.readAll()));
    script.setName(QStringLiteral("qwebchannel"));
    // Runs at document creation, so the helper exists before the page's own scripts run.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}
} // namespace

void FlashPanelBridge::FSCommand(const QString &command, const QString &args)
{
    emit this->command(command, args);
}

FlashPanel::FlashPanel(QWidget *parent)
    : QWebEngineView(parent)
    , m_channel(new QWebChannel(this))
    , m_bridge(new FlashPanelBridge(this))
{
    setContextMenuPolicy(Qt::NoContextMenu);
    // Registered in the constructor, before any page loads, so every page finds the bridge as
    // pelora.
    m_channel->registerObject(QStringLiteral("pelora"), m_bridge);
    page()->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    page()->scripts().insert(channelScript());
    connect(m_bridge, &FlashPanelBridge::command, this, &FlashPanel::FSCommand);

    readyWait.setInterval(ReadyWaitIntervalMs);
    connect(&readyWait, &QTimer::timeout, this, &FlashPanel::readyWaitTick);
    // A state change ends a running wait at once instead of at the next tick.
    connect(this, &FlashPanel::readyStateChanged, this, [this] {
        if (readyWait.isActive())
            readyWaitTick();
    });
    connect(page(), &QWebEnginePage::loadStarted, this, [this] { setReadyState(1); });
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // A failed load goes back to 0, so CallFunction stays blocked and a pending wait runs to
        // its limit.
        setReadyState(ok ? 3 : 0);
        if (ok)
            queryReadyState();
    });
}

void FlashPanel::setFlashVars(const QString &flashVars)
{
    m_flashVars = flashVars;
    // Before the page has loaded, the value is only kept, and the next setMovie passes it in the
    // address fragment.
    if (m_readyState >= 3)
        page()->runJavaScript(QStringLiteral("if (typeof window.SetFlashVars === 'function')"
                                             " window.SetFlashVars.apply(null, ")
                                  + jsArguments({flashVars}) + QStringLiteral(");"),
                              QWebEngineScript::MainWorld);
}

void FlashPanel::setMovie(const QString &address)
{
    m_movie = address;
    QUrl url(address);
    // Example: address "panel.html" with FlashVars "a=1" loads "panel.html#a=1".
    if (!m_flashVars.isEmpty())
        url.setFragment(m_flashVars);
    // Dropping to 0 at once blocks CallFunction and ends pending ReadyState queries for the
    // previous page, since they continue only in state 3.
    setReadyState(0);
    load(url);
}

void FlashPanel::setReadyState(int state)
{
    // Unchanged states emit nothing, so listeners see each transition once.
    if (state == m_readyState)
        return;
    m_readyState = state;
    emit readyStateChanged(state);
}

// The page sets window.ReadyState to 4 once its functions are in place, usually before the
// load ends; a page that sets it later is asked again until the next load.
void FlashPanel::queryReadyState()
{
    // The page answers pending scripts while it is destroyed, after this panel's own part is
    // gone: the guard is a member, so it is cleared before that.
    page()->runJavaScript(QStringLiteral("window.ReadyState"),
                          QWebEngineScript::MainWorld,
                          [this, alive = QPointer<QObject>(&m_alive)](const QVariant &value) {
                              // A reload or failed load since the query was sent has left state 3,
                              // which ends the polling.
                              if (!alive || m_readyState != 3)
                                  return;
                              if (value.toInt() >= 4) {
                                  setReadyState(4);
                                  return;
                              }
                              // m_alive as the context object cancels the retry if the panel is
                              // destroyed first.
                              QTimer::singleShot(ReadyQueryIntervalMs, &m_alive, [this] {
                                  if (m_readyState == 3)
                                      queryReadyState();
                              });
                          });
}

QString FlashPanel::invokeRequest(const QString &function, const QString &argument)
{
    return QStringLiteral("<invoke name=\"") + function
           + QStringLiteral("\"  returntype=\"xml\"><arguments><string>") + argument
           + QStringLiteral("</string></arguments></invoke>");
}

void FlashPanel::CallFunction(const QString &request)
{
    if (m_readyState < 4)
        return;
    page()->runJavaScript(QStringLiteral("if (typeof window.CallFunction === 'function')"
                                         " window.CallFunction.apply(null, ")
                              + jsArguments({request}) + QStringLiteral(");"),
                          QWebEngineScript::MainWorld);
}

void FlashPanel::waitForReady(int limitMs, std::function<void()> then)
{
    m_then = std::move(then);
    m_waitLimitMs = limitMs;
    // The clock restarts, so the limit counts from this call.
    m_waitClock.start();
    readyWait.start();
}

void FlashPanel::readyWaitTick()
{
    // A tick with no callback, because it already ran or was never set, only stops the timer.
    if (!m_then) {
        readyWait.stop();
        return;
    }
    // Example: with limitMs 500 in state 3, each 20 ms tick returns here until about 500 ms have
    // passed.
    if (m_readyState < 4 && m_waitClock.elapsed() < m_waitLimitMs)
        return;
    readyWait.stop();
    // m_then is cleared before the call, so a callback that starts a new wait keeps its new
    // callback.
    std::exchange(m_then, nullptr)();
}
