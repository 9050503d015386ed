#pragma once

#include <QString>
#include <QStringList>

// The values the login answer and the start-up give the whole console.
struct Session
{
    // "" until decided, then "P2P", "SERVER" or "WEB".
    QString ConnectMode;
    QString OperatorId;
    QString OperatorName;
    // The listener's own address, then the address the service reports.
    QString ConsoleIp;
    // Gender, province and city, phone, e-mail address, messenger id, signature.
    QStringList AccountProfile = QStringList(6);
    // "" or TAB, relay domain, TAB, relay port (from server.xml); ends the login body.
    QString RelayEndpoint;
    // The service's proof of this login (field 14 of the login answer), shown on every web API
    // call and in the relay registration; "" with a service that issues none.
    QString SessionSecret;
    // The largest file the service takes for upload, in bytes (field 15 of the login answer);
    // 0 when the service names none, and then only the service judges.
    qint64 UploadLimit = 0;
};
