#pragma once

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

// Runs a script in the page's isolated world, where the page's own scripts live, and waits for
// its result; "<no answer>" when none comes in time.
inline QVariant evaluateInPage(QWebEnginePage *page, const QString &script, int deadlineMs = 30000)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, deadlineMs))
        return QStringLiteral("<no answer>");
    return result;
}

// A small red PNG picture, as an upload or a page would carry it.
inline QByteArray pngBytes(const QSize &size = QSize(24, 16))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
