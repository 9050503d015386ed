#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>

#include <functional>

class QWebChannel;

// What the page reaches through the web channel as the object "pelora".
class FlashPanelBridge final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashPanelBridge)

public:
    explicit FlashPanelBridge(QObject *parent = nullptr)
        : QObject(parent)
    {}

    Q_INVOKABLE void FSCommand(const QString &command, const QString &args);

signals:
    void command(const QString &command, const QString &args);
};

// The player of the service's panels: a web view on the panel page at the movie address.
// The page keeps the panel contract: FlashVars arrive after "#" in its address (and through
// window.SetFlashVars later), window.ReadyState is 4 once its functions are in place,
// window.CallFunction(request) takes the XML request, and it calls out with
// pelora.FSCommand(command, args) over the web channel.
class FlashPanel final : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashPanel)

public:
    explicit FlashPanel(QWidget *parent = nullptr);

    // The query-style text the movie reads when it loads; set before the movie.
    QString FlashVars() const { return m_flashVars; }
    void setFlashVars(const QString &flashVars);

    QString Movie() const { return m_movie; }
    // Loads the movie from an absolute address.
    void setMovie(const QString &address);

    // 0 before a movie loads, 1 while it loads, 3 once loaded, 4 when its functions are in place.
    int ReadyState() const { return m_readyState; }

    // Calls the function named in the request; the answer is ignored. A call made before
    // the movie is ready is lost.
    void CallFunction(const QString &request);
    // The request for function with one text argument, inserted as it is.
    static QString invokeRequest(const QString &function, const QString &argument);
    void LoadData(const QString &text)
    {
        CallFunction(invokeRequest(QStringLiteral("LoadData"), text));
    }
    void LoadPic(const QString &text)
    {
        CallFunction(invokeRequest(QStringLiteral("LoadPic"), text));
    }

    // Runs then once ReadyState is 4 or more, or once limitMs have passed, whichever comes
    // first; window events run meanwhile. A newer wait replaces an older one.
    void waitForReady(int limitMs, std::function<void()> then);
    // One read of the wait loop.
    void readyWaitTick();

    // Reads ReadyState while a wait runs.
    QTimer readyWait;

signals:
    // The movie called out to the console.
    void FSCommand(const QString &command, const QString &args);
    void readyStateChanged(int state);

private:
    void setReadyState(int state);
    void queryReadyState();

    QWebChannel *m_channel;
    FlashPanelBridge *m_bridge;
    QString m_flashVars;
    QString m_movie;
    int m_readyState = 0;
    QElapsedTimer m_waitClock;
    int m_waitLimitMs = 0;
    std::function<void()> m_then;
    // Ends with this panel's own members, before the web view's part.
    QObject m_alive;
};
