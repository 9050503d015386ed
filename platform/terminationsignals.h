#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (the desktop session ending, a service manager, Ctrl+C) reach the
// event loop as received() instead of ending the program at once, so that it can log out and
// write the open conversations first. One object at a time; the default handling comes back
// when it is destroyed.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received();

private:
    static void handle(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
};
