/*
 * Builds the service's parts and starts them in order. start creates the data folder, opens
 * storage, joins the other instances through the exchange, listens on the relay port, then on the
 * HTTP port on localhost. Last, it hands the base URL to the HTTP frontend and the gateway. start
 * stops at the first failing step and returns false.
 */
#include "service/service.h"

#include <QDir>
#include <QHostAddress>

// Members are built in their declaration order, so each part exists before the parts that take it.
Service::Service(const ServiceConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_exchange(m_storage)
    , m_relay(m_exchange)
    , m_gateway(m_exchange, m_config)
    , m_webApi(m_exchange, m_config)
    , m_http(m_exchange, m_webApi, m_gateway, m_config)
{}

bool Service::start(QString *error)
{
    if (!QDir().mkpath(m_config.dataDir)) {
        *error = QStringLiteral("cannot create the data folder");
        return false;
    }
    if (!m_storage.open(m_config, error) || !m_exchange.joinOthers(error))
        return false;
    if (!m_relay.listen(m_config.relayPort)) {
        *error = QStringLiteral("cannot listen on the relay port");
        return false;
    }
    // listen gives the bound port, and 0 when it failed.
    m_httpPort = m_http.listen(QHostAddress::LocalHost, m_config.httpPort);
    if (m_httpPort == 0) {
        *error = QStringLiteral("cannot listen on the HTTP port");
        return false;
    }
    // Without a public URL the base URL names the actual bound port, so a configured port of 0
    // still yields a working URL.
    m_baseUrl = m_config.publicUrl.isEmpty()
                    ? QStringLiteral("http://127.0.0.1:%1/").arg(m_httpPort)
                    : m_config.publicUrl.toString();
    m_http.setBaseUrl(m_baseUrl);
    m_gateway.setBaseUrl(m_baseUrl);
    return true;
}
