#pragma once

#include "startup/programinfo.h"

#include <QHostAddress>
#include <QString>

// Where a console runs and whom it talks to.
struct ConsoleSetup
{
    ProgramInfo program; // the program folder (key.plr, Setting.ini) and WebHost
    // server.xml is looked for here: the process's current folder.
    QString currentFolder;
    // Empty: the host of WebHost.
    QString defaultRelayHost;
    qint32 defaultRelayPort = 1728;
    // The listener's address; visitors reach the console on any interface.
    QHostAddress listenAddress = QHostAddress::Any;
};
