#pragma once

#include <QByteArray>

// The start of a test panel page: send(command, args) calls the console over the web channel,
// holding calls made before the channel is up.
inline QByteArray panelPageHead()
{
    return QByteArrayLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
var pending = [];
function send(c, a) { if (window.pelora) window.pelora.FSCommand(c, a); else pending.push([c, a]); }
new QWebChannel(qt.webChannelTransport, function (channel) {
  window.pelora = channel.objects.pelora;
  pending.forEach(function (p) { window.pelora.FSCommand(p[0], p[1]); });
  pending = [];
});
)");
}

// The page around a script that defines the panel's functions.
inline QByteArray panelPage(const QByteArray &script)
{
    return panelPageHead() + script
           + QByteArrayLiteral("</script></head><body>panel</body></html>\n");
}
