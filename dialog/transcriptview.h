#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>

class WebHostOnly;

// The transcript page: it shows visitors' HTML but runs none of its script (JavaScript is
// off in the page's main world; our own changes run in an isolated world) and never
// navigates away from the template. Every piece of outside HTML passes DOMPurify before it
// joins the page, and the page's own profile (nothing on disk) loads only from the web host.
// A click on an http or https link is handed on to be opened in the system browser.
class TranscriptPage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TranscriptPage)

public:
    explicit TranscriptPage(QObject *parent = nullptr);

    // Loads the template; its base is webHost, from which the style sheet's pictures come and
    // the only host the page may load from.
    void loadTemplate(const QString &webHost);
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

signals:
    void externalLinkClicked(const QUrl &url);

private:
    WebHostOnly *m_guard;
    bool m_loadingTemplate = false;
};

// The transcript Web1: the template page, growing by one block per line.
class TranscriptView final : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TranscriptView)

public:
    explicit TranscriptView(QWidget *parent = nullptr);

    void loadTemplate(const QString &webHost);
    bool isReady() const { return m_ready; }
    TranscriptPage *transcriptPage() const { return m_page; }

    // Appends a div with the class (none when empty) and str, sanitized, as its HTML, then
    // scrolls to the bottom. An empty str appends nothing. Lines are appended in call order.
    void PrintChat(const QString &str, const QString &classname);

signals:
    // The template is loaded: lines can be printed.
    void pageReady();
    void externalLinkClicked(const QUrl &url);

private:
    TranscriptPage *m_page;
    bool m_ready = false;
};
