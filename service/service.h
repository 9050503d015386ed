/*
 * Declares Service, which owns storage, the exchange, the relay, the visitor gateway, the web API
 * and the HTTP frontend as members. Each part is constructed after the parts passed to it. The
 * HTTP port and base URL stay 0 and empty until start succeeds.
 */
#pragma once

#include "service/config.h"
#include "service/exchange.h"
#include "service/httpfrontend.h"
#include "service/relayserver.h"
#include "service/storage.h"
#include "service/visitorgateway.h"
#include "service/webapi.h"

#include <QObject>

// The whole service: storage, switchboard, relay, web host and visitors' WebSockets.
// Tests create it in-process on ephemeral ports.
class Service final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Service)

public:
    explicit Service(const ServiceConfig &config, QObject *parent = nullptr);

    bool start(QString *error);
    quint16 httpPort() const { return m_httpPort; }
    quint16 relayPort() const { return m_relay.port(); }
    QString baseUrl() const { return m_baseUrl; }

    Storage &storage() { return m_storage; }
    Exchange &exchange() { return m_exchange; }
    RelayServer &relay() { return m_relay; }
    VisitorGateway &gateway() { return m_gateway; }

private:
    // The config is copied, so the references the parts keep point into this object rather than
    // into the caller's.
    ServiceConfig m_config;
    Storage m_storage;
    Exchange m_exchange;
    RelayServer m_relay;
    VisitorGateway m_gateway;
    WebApi m_webApi;
    HttpFrontend m_http;
    quint16 m_httpPort = 0;
    QString m_baseUrl;
};
