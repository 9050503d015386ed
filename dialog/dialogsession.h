#pragma once

#include "dialog/chathistory.h"
#include "dialog/compose.h"
#include "dialog/dialoghost.h"
#include "dialog/historywriter.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

// The state and logic of one dialog window, without the window: the binding to the visitor's
// slot, the 800 ms poll of that slot, the history document and sending. The window shows
// what the signals say and calls the public methods.
class DialogSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogSession)

public:
    explicit DialogSession(DialogHost &host, QObject *parent = nullptr);

    // "V" followed by the visitor number.
    QString Key;
    // The poll timer; started once the transcript page is ready.
    QTimer Timer1;

    // The 17 labels of the side panel, each ending in ":".
    static QStringList infoLabels();
    // The 17 values of the side panel from the snapshot.
    QStringList infoValues() const;
    QString balloonText() const;

    const VisitorRecord &snapshot() const { return m_snapshot; }
    QString title() const { return m_title; }
    qint16 sendKeyMode() const { return m_sendKeyMode; }
    qint16 panelState() const { return m_panelState; }
    ChatHistory &history() { return m_history; }

    // Binds the dialog to the visitor in slot Index; the first call also initialises it.
    void SetClient(int Index);
    // The poll tick: re-reads the slot, refreshes the panel, starts a shake, renders the
    // waiting entries and sets the title.
    void Timer1Tick();
    // The visitor left the list: an information line says so.
    void visitorLeft();
    // The transcript page can take lines: polling starts.
    void pageReady();

    void applySendKeyMode(qint16 p);
    void applyPanelState(qint16 p);
    void togglePanel();

    // Sends what the operator typed (line breaks as CR LF) in the given style: transcript,
    // history, visitor. False when there was nothing to send.
    bool Send(const QString &typed, const MessageStyle &style);
    // Opens the value of side-panel row 5 or 13 (1-based) when it is a web address.
    void openInfoLink(int row);
    // The window closes: polling stops and the history file is written (while open it is kept
    // current a few seconds behind).
    void close();

signals:
    // The first SetClient: the window lays itself out (after Key is known, before the title).
    void initialising();
    void printChat(const QString &str, const QString &classname);
    void titleChanged(const QString &title);
    // The panel is rebuilt with its labels and empty values.
    void infoCleared();
    // The panel shows infoValues().
    void infoRefreshed();
    void balloonTip(const QString &title, const QString &text);
    void shakeRequested();
    void sendKeyModeChanged(qint16 mode);
    void panelStateChanged(qint16 state);

private:
    void setTitle(const QString &title);
    void renderEntry(const QString &entry, int index);

    DialogHost &m_host;
    VisitorRecord m_snapshot;
    ChatHistory m_history;
    HistoryWriter m_historyWriter{m_history};
    QString m_caption;
    QString m_title;
    qint16 m_sendKeyMode = 1;
    qint16 m_panelState = 1;
    bool m_initialised = false;
    bool m_closed = false;
};
