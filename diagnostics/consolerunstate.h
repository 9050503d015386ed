#pragma once

#include "diagnostics/runstate.h"

#include <QHostAddress>

#include <functional>

class Console;

// The run-state of a running console: its socket group, relay link, web API client and
// visitor table. The open dialog windows live on the window side, which names them.
class ConsoleRunState final : public RunStateAccess
{
public:
    // `listenAddress` is the address the console's listener was opened on.
    ConsoleRunState(Console &console,
                    const QHostAddress &listenAddress,
                    std::function<QStringList()> dialogTitles);

    RunStateSnapshot snapshot() const override;
    bool listenAgain() override;
    void clearRequestQueue() override;

private:
    Console &m_console;
    QHostAddress m_listenAddress;
    std::function<QStringList()> m_dialogTitles;
};
