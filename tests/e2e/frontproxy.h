/*
 * Generates an nginx configuration that spreads HTTP traffic and relay TCP traffic over several
 * service instances, and runs nginx with it on two loopback ports. configuration() depends only on
 * its arguments. start() fills it with this proxy's ports and hands the text and the ports to
 * NginxProcess. Both ports are chosen at construction, so the instances can be given the public
 * address before nginx runs.
 */
#pragma once

#include "nginxprocess.h"

#include <QList>
#include <QString>

// nginx in front of several pelora-service instances: one HTTP address (web API, uploads,
// pages, the visitors' WebSocket) and one relay address (TCP) for all of them. A dead instance
// is skipped; consoles and visitors that lose theirs reconnect through the same address.
class FrontProxy final
{
public:
    // The loopback ports of one service instance: httpPort goes into the HTTP upstream and
    // relayPort into the stream upstream.
    struct Instance
    {
        quint16 httpPort = 0;
        quint16 relayPort = 0;
    };

    // The configuration README.md shows, for nginx started with "-p DIR" (its files go there).
    // httpListen and relayListen as nginx's "listen" takes them ("8080", "127.0.0.1:8080").
    static QString configuration(const QString &httpListen,
                                 const QString &relayListen,
                                 const QList<Instance> &instances)
    {
        // One server line per instance in each list; with an empty list both upstream blocks come
        // out with no servers.
        QString httpServers;
        QString relayServers;
        for (const Instance &instance : instances) {
            // With max_fails=1 and fail_timeout=5s, nginx leaves an instance out for five seconds
            // after a single failed attempt, so a killed instance is passed over quickly.
            httpServers += QStringLiteral(
                               "        server 127.0.0.1:%1 max_fails=1 fail_timeout=5s;\n")
                               .arg(instance.httpPort);
            relayServers += QStringLiteral(
                                "        server 127.0.0.1:%1 max_fails=1 fail_timeout=5s;\n")
                                .arg(instance.relayPort);
        }
        // %1 and %2 take the server lists, and %3 and %4 take the listen addresses. A single arg()
        // call with all four strings substitutes them in one pass, so a percent sign inside a
        // substituted value is not read as a placeholder. The map sends "Connection: upgrade" when
        // the client asked for an upgrade and "close" otherwise, which lets the visitors'
        // WebSocket pass through. The stream module is loaded for the relay block.
        return QStringLiteral(
                   "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n"
                   "pid nginx.pid;\n"
                   "events { worker_connections 4096; }\n"
                   "http {\n"
                   "    access_log off;\n"
                   "    client_body_temp_path body;\n"
                   "    proxy_temp_path proxy;\n"
                   "    fastcgi_temp_path fastcgi;\n"
                   "    uwsgi_temp_path uwsgi;\n"
                   "    scgi_temp_path scgi;\n"
                   "    upstream pelora_http {\n"
                   "        least_conn;\n"
                   "%1"
                   "    }\n"
                   "    map $http_upgrade $connection_upgrade {\n"
                   "        default upgrade;\n"
                   "        '' close;\n"
                   "    }\n"
                   "    server {\n"
                   "        listen %3;\n"
                   "        # The service limits uploads itself; bodies stream through.\n"
                   "        client_max_body_size 0;\n"
                   "        proxy_request_buffering off;\n"
                   "        proxy_buffering off;\n"
                   "        proxy_http_version 1.1;\n"
                   "        proxy_set_header Host $http_host;\n"
                   "        proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
                   "        proxy_set_header Upgrade $http_upgrade;\n"
                   "        proxy_set_header Connection $connection_upgrade;\n"
                   "        # A dead instance is skipped; a request already sent is never sent "
                   "twice.\n"
                   "        proxy_connect_timeout 2s;\n"
                   "        proxy_next_upstream error timeout http_502 http_503 http_504;\n"
                   "        location / {\n"
                   "            proxy_pass http://pelora_http;\n"
                   "            proxy_read_timeout 120s;\n"
                   "            proxy_send_timeout 120s;\n"
                   "        }\n"
                   "        # Visitors' pages hold their WebSocket open as long as they stay.\n"
                   "        location /ws {\n"
                   "            proxy_pass http://pelora_http;\n"
                   "            proxy_read_timeout 1d;\n"
                   "            proxy_send_timeout 1d;\n"
                   "        }\n"
                   "    }\n"
                   "}\n"
                   "stream {\n"
                   "    upstream pelora_relay {\n"
                   "        least_conn;\n"
                   "%2"
                   "    }\n"
                   "    server {\n"
                   "        listen %4;\n"
                   "        proxy_pass pelora_relay;\n"
                   "        proxy_connect_timeout 2s;\n"
                   "        proxy_next_upstream on;\n"
                   "        # A console's relay link is open all day and may be quiet for long.\n"
                   "        proxy_timeout 1d;\n"
                   "    }\n"
                   "}\n")
            .arg(httpServers, relayServers, httpListen, relayListen);
    }

    // Each port is fixed for the life of the object, and start() reuses both.
    FrontProxy()
        : m_httpPort(NginxProcess::freePort())
        , m_relayPort(NginxProcess::freePort())
    {}

    // Known before start(), so that the instances can be told their public address.
    quint16 httpPort() const { return m_httpPort; }
    quint16 relayPort() const { return m_relayPort; }
    // The same trailing-slash form as ServiceProcess::webHost, so paths such as "api/getdata.php"
    // can be appended directly.
    QString webHost() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_httpPort); }

    bool start(const QList<Instance> &instances)
    {
        // Both listeners bind only to 127.0.0.1.
        return m_nginx.start(configuration(QStringLiteral("127.0.0.1:%1").arg(m_httpPort),
                                           QStringLiteral("127.0.0.1:%1").arg(m_relayPort),
                                           instances),
                             {m_httpPort, m_relayPort});
    }
    QByteArray errorLog() const { return m_nginx.errorLog(); }

private:
    NginxProcess m_nginx;
    quint16 m_httpPort;
    quint16 m_relayPort;
};
