/*
 * Test doubles that record, as strings or lists, what the visitor logic hands to the transport,
 * the UI and the sound player. BasicVisitorDesk wires the real settings, clock, visitor and roster
 * objects together over a temporary folder on a chosen transport type. VisitorDesk puts the
 * recording transport under it and fixes the clock. Tests read the recorded lists afterwards to
 * check both what happened and in what order.
 */
#pragma once

#include "platform/clock.h"
#include "platform/soundplayer.h"
#include "startup/appsettings.h"
#include "visitors/dispatcher.h"
#include "visitors/searchkeywords.h"
#include "visitors/sounds.h"
#include "visitors/trayflasher.h"
#include "visitors/visitorlist.h"
#include "visitors/visitorroster.h"
#include "visitors/visitors.h"
#include "visitors/visitortransport.h"
#include "visitors/visitorui.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Records what the logic hands to the transports, in order.
class RecordingTransport final : public VisitorTransport
{
public:
    // Each routed message becomes one entry: SendToVisitor("u1", "hi") records "route u1 hi".
    void SendToVisitor(const QString &uId, const QString &Msg) override
    {
        events << QStringLiteral("route ") + uId + u' ' + Msg;
    }
    // Both queries answer only from the sets, so a test sets up the sockets it needs by filling
    // elements and connected beforehand.
    bool hasSlotSocket(qint16 index) const override { return elements.contains(index); }
    bool isSlotSocketConnected(qint16 index) const override { return connected.contains(index); }
    void sendOnSlotSocket(qint16 index, const QString &text) override
    {
        events << QStringLiteral("send %1 ").arg(index) + text;
    }
    // Only connected loses the index, so after a close hasSlotSocket stays true while
    // isSlotSocketConnected turns false.
    void closeSlotSocket(qint16 index) override
    {
        connected.remove(index);
        events << QStringLiteral("close %1").arg(index);
    }
    // The "yield" entry is logged before onYield runs, so whatever onYield causes appears after it
    // in events; with no onYield set, only the entry is logged.
    void processPendingEvents() override
    {
        events << QStringLiteral("yield");
        if (onYield)
            onYield();
    }

    QStringList events;
    QSet<qint16> elements; // the local server's socket elements
    QSet<qint16> connected;
    // What "other events" do while the dispatcher yields.
    std::function<void()> onYield;
};

class RecordingUi final : public VisitorUi
{
public:
    // Each opened dialog is recorded as "Key@Index": openDialogWindow("k", 3) gives "k@3".
    void openDialogWindow(const QString &Key, qint16 Index) override
    {
        dialogs << Key + u'@' + QString::number(Index);
    }
    void visitorLeft(const QString &Key) override { departures << Key; }
    void OpenTip(const QString &textAndLink) override { tips << textAndLink; }
    void setTrayIcon(TrayIcon icon) override { trayIcons << icon; }
    void LoadIcon() override { calls << QStringLiteral("LoadIcon"); }
    void LoadFace() override { calls << QStringLiteral("LoadFace"); }

    QStringList dialogs;
    QStringList departures;
    QStringList tips;
    QList<TrayIcon> trayIcons;
    QStringList calls;
};

class RecordingSoundPlayer final : public SoundPlayer
{
public:
    void playFile(const QString &path) override { played << QStringLiteral("file ") + path; }
    void playResource(const QString &resourcePath) override { played << resourcePath; }

    QStringList played;
};

// A whole visitor side of the console over a temporary program folder, on a given transport.
template<typename Transport>
struct BasicVisitorDesk
{
    // The dispatcher is declared last, so every member it is handed has already been constructed
    // when this initializer runs.
    explicit BasicVisitorDesk(const QString &webHost)
        : dispatcher(
            settings, clock, visitors, roster, sounds, keywords, flasher, transport, ui, webHost)
    {}

    QString folder() const { return home.path(); }

    // This must stay first: sounds and keywords call home.path() in their default initializers,
    // and members are built in declaration order.
    QTemporaryDir home;
    AppSettings settings;
    Clock clock;
    Visitors visitors;
    VisitorList list;
    RecordingSoundPlayer player;
    Sounds sounds{settings, home.path(), player};
    SearchKeywords keywords{visitors, home.path()};
    Transport transport;
    RecordingUi ui;
    // The roster takes list, sounds, transport and ui, all declared above it, and the flasher in
    // turn takes the roster.
    VisitorRoster roster{settings, clock, visitors, list, sounds, transport, ui};
    TrayFlasher flasher{visitors, roster, ui};
    Dispatcher dispatcher;
};

// The visitor side on recording doubles, at a fixed time.
struct VisitorDesk : BasicVisitorDesk<RecordingTransport>
{
    // The clock is set in the body, after every member exists, so anything that reads the time
    // afterwards gets the same fixed moment.
    explicit VisitorDesk(const QString &webHost = QStringLiteral("http://127.0.0.1:8080/"))
        : BasicVisitorDesk(webHost)
    {
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7)));
    }
};
