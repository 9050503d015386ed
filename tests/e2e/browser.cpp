/*
 * Drives a web engine page synchronously for tests: runScript and load each spin the event loop
 * until the page answers or a time limit passes.
 */
#include "e2e/browser.h"

#include <QSignalSpy>
#include <QTest>

QVariant runScript(QWebEnginePage &page, const QString &script, quint32 worldId)
{
    // Shared with the callback, which may come after a time-out.
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, worldId, [result](const QVariant &value) { *result = value; });
    if (!QTest::qWaitFor([&result] { return result->has_value(); }, 20000))
        return {};
    return **result;
}

Browser::Browser()
    : m_profile(std::make_unique<QWebEngineProfile>())
    , m_page(m_profile.get())
{}

bool Browser::load(const QString &address)
{
    QSignalSpy finished(&m_page, &QWebEnginePage::loadFinished);
    m_page.load(QUrl(address));
    // False on a 60-second time-out, or when loadFinished reported that the load failed.
    return finished.wait(60000) && finished.first().first().toBool();
}
