#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

class Exchange;
struct ServiceConfig;

// "api/getdata.php": the raw TAB-separated body "utype=user&token=" token [TAB parameter]...,
// the operator in the header "Pelora_UserID", a UTF-8 text answer.
class WebApi final
{
public:
    WebApi(Exchange &exchange, const ServiceConfig &config);

    QString answer(const QByteArray &body,
                   const QByteArray &userIdHeader,
                   const QHostAddress &peer,
                   const QDateTime &now);

    // Where a user's pictures live: dataDir/userdata/N/icon/online.gif and so on.
    static QString userFolder(const QString &dataDir, qint64 operatorId);
    // Is version a newer than version b? Both "major.minor.revision".
    static bool isNewer(const QString &a, const QString &b);

private:
    QString login(const QStringList &fields, const QHostAddress &peer, const QDateTime &now);
    QString storePicture(qint64 operatorId, const QString &name, const QString &base64);

    Exchange &m_exchange;
    const ServiceConfig &m_config;
};
