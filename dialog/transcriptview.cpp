#include "dialog/transcriptview.h"

#include "dialog/webguard.h"
#include "platform/urlopener.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace {
QString resourceText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TranscriptPage::TranscriptPage(QObject *parent)
    : QWebEnginePage(new QWebEngineProfile, parent)
    , m_guard(new WebHostOnly(profile()))
{
    // A profile of the page's own, kept in memory only: it goes when the page has gone (the
    // page's own parts first, then its children).
    profile()->setParent(this);
    profile()->setUrlRequestInterceptor(m_guard);
    // Visitors' HTML lands in this page: none of it may run.
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
}

void TranscriptPage::loadTemplate(const QString &webHost)
{
    m_guard->setWebHost(QUrl(webHost));
    m_loadingTemplate = true;
    setHtml(resourceText(QStringLiteral(":/templates/transcript.html")), QUrl(webHost));
}

bool TranscriptPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && m_loadingTemplate) {
        m_loadingTemplate = false;
        return true;
    }
    if (type == NavigationTypeLinkClicked && UrlOpener::isWebAddress(url))
        emit externalLinkClicked(url);
    return false;
}

TranscriptView::TranscriptView(QWidget *parent)
    : QWebEngineView(parent)
    , m_page(new TranscriptPage(this))
{
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page,
            &TranscriptPage::externalLinkClicked,
            this,
            &TranscriptView::externalLinkClicked);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        if (m_ready)
            return;
        m_ready = true;
        // DOMPurify first: the page's own script hands every line to it.
        m_page->runJavaScript(resourceText(QStringLiteral(":/dompurify/purify.min.js"))
                                  + QLatin1Char('\n')
                                  + resourceText(QStringLiteral(":/templates/transcript.js")),
                              QWebEngineScript::ApplicationWorld);
        emit pageReady();
    });
}

void TranscriptView::loadTemplate(const QString &webHost)
{
    m_page->loadTemplate(webHost);
}

void TranscriptView::PrintChat(const QString &str, const QString &classname)
{
    if (str.isEmpty())
        return;
    // The texts travel as a JSON array, which is a JavaScript literal: nothing in them can
    // change the script. The HTML joins the page only as what DOMPurify made of it. Lines are
    // grouped in blocks of 100 ("im_lines") under the body, and the page skips rendering the
    // groups out of view, so that a new line (whose layout reading scrollHeight forces) costs
    // the same however long the transcript has grown. The group in use is remembered in the
    // isolated world.
    const QString arguments = QString::fromUtf8(
        QJsonDocument(QJsonArray{str, classname}).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(QStringLiteral(
                              "(function (html, cls) {"
                              " var g = window.peloraGroup;"
                              " if (!g || !g.isConnected || g.childElementCount >= 100) {"
                              "  g = window.peloraGroup = document.createElement('div');"
                              "  g.className = 'im_lines';"
                              "  document.body.appendChild(g);"
                              " }"
                              " var d = document.createElement('div');"
                              " if (cls) d.className = cls;"
                              " d.appendChild(peloraClean(html));"
                              " g.appendChild(d);"
                              " var s = document.scrollingElement || document.body;"
                              " s.scrollTop = s.scrollHeight;"
                              "}).apply(null, ")
                              + arguments + QStringLiteral(");"),
                          QWebEngineScript::ApplicationWorld);
}
