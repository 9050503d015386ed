#pragma once

#include "service/ratelimit.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <optional>

class Exchange;
struct ServiceConfig;

// "api/getdata.php": the raw TAB-separated body "utype=user&token=" token [TAB parameter]...,
// a UTF-8 text answer. The login ("01") opens a session; every other token needs its secret in
// the header "Pelora_Session" (and, when sent, "Pelora_UserID" must name the same operator).
// A console that sends "Pelora_Delivery: <console id> <newest message number it has>" gets
// numbered poll answers whose messages wait until it confirms them, and "88" once a newer
// console of its account logged in.
class WebApi final
{
public:
    WebApi(Exchange &exchange, const ServiceConfig &config);

    QString answer(const QByteArray &body,
                   const QByteArray &userIdHeader,
                   const QByteArray &sessionHeader,
                   const QByteArray &deliveryHeader,
                   const QHostAddress &peer,
                   const QDateTime &now);

    // The operator whose session the header carries; nothing without a valid one.
    std::optional<qint64> sessionOperator(const QByteArray &userIdHeader,
                                          const QByteArray &sessionHeader);

    // Where a user's pictures live: dataDir/userdata/N/icon/online.gif and so on.
    static QString userFolder(const QString &dataDir, qint64 operatorId);
    // Is version a newer than version b? Both "major.minor.revision".
    static bool isNewer(const QString &a, const QString &b);

private:
    // What the header "Pelora_Delivery" says; absent for a console that knows nothing of it.
    struct Delivery
    {
        bool present = false;
        QString consoleId;
        qint64 upTo = 0;
    };
    static Delivery delivery(const QByteArray &header);

    QString login(const QStringList &fields,
                  const Delivery &delivery,
                  const QHostAddress &peer,
                  const QDateTime &now);
    QString poll(qint64 operatorId, const Delivery &delivery);
    QString storePicture(qint64 operatorId, const QString &name, const QString &base64);

    Exchange &m_exchange;
    const ServiceConfig &m_config;
    RateLimit m_accountCreation; // logins that make a new account, per address
};
