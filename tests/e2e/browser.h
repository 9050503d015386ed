#pragma once

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <memory>

// Runs a script on a page and waits for its value; an invalid value when none came in time.
QVariant runScript(QWebEnginePage &page,
                   const QString &script,
                   quint32 worldId = QWebEngineScript::MainWorld);

// A visitor's browser: a web page in a profile of its own (off the record, so nothing it
// stores reaches another test), running the service's pages with their own JavaScript.
class Browser final
{
public:
    Browser();
    Browser(const Browser &) = delete;
    Browser &operator=(const Browser &) = delete;

    bool load(const QString &address);
    QVariant run(const QString &script) { return runScript(m_page, script); }
    QWebEnginePage &page() { return m_page; }

private:
    std::unique_ptr<QWebEngineProfile> m_profile; // outlives the page
    QWebEnginePage m_page;
};
