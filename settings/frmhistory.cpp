/*
 * Shows a visitor's stored chat history: the left column lists visitors read from the history
 * folder, and the right pane is a web view that renders the chosen transcript. LoadHistory fills
 * or refreshes the visitor list, and clicks on the list or on search hits go through ShowHistory
 * to render. Requests made before the page template has loaded are kept in the pending fields, and
 * the pageReady handler replays them. render loads the transcript, passes it to a page script that
 * replaces the body and scrolls, and then emits historyShown. Search lists matching visitors with
 * their matching days above the visitor list.
 */
#include "settings/frmhistory.h"

#include "dialog/chathistory.h"
#include "dialog/transcriptview.h"
#include "settings/historyfiles.h"
#include "settings/twips.h"
#include "startup/programinfo.h"

#include <QEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QWebEngineScript>

#include <utility>

namespace {
// Wide enough for the number, the location and the date of each visitor.
constexpr int TreeWidth = 4500;
// Horizontal gap between the left column and the web view, in twips like TreeWidth.
constexpr int WebGap = 80;
constexpr int KeyRole = Qt::UserRole;
// Only the day rows built by Search carry DayRole; rows without it render with no date heading.
constexpr int DayRole = Qt::UserRole + 1;

// Node key for a visitor, so "1024" becomes "V1024"; readers strip the prefix again with mid(1),
// and an item without a key reads as empty.
QString key(const QString &visitorNo)
{
    return QStringLiteral("V") + visitorNo;
}
} // namespace

frmHistory::frmHistory(const ProgramInfo &program, const QIcon &icon, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_program(program)
{
    // Each opening builds a fresh window, because closing deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("聊天记录"));
    setWindowIcon(icon);
    resize(Twips::px(12000), Twips::px(8000));

    SearchText = new QLineEdit(this);
    SearchText->setPlaceholderText(QStringLiteral("查找聊天内容"));
    SearchButton = new QPushButton(QStringLiteral("查找"), this);
    SearchList = new QTreeWidget(this);
    SearchList->setHeaderHidden(true);
    // Stays hidden until a search with non-blank text; resizeEvent only gives it room while
    // visible.
    SearchList->hide();
    connect(SearchText, &QLineEdit::returnPressed, this, &frmHistory::Search);
    connect(SearchButton, &QPushButton::clicked, this, &frmHistory::Search);
    connect(SearchList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *hit) {
        searchHitClicked(hit);
    });

    TreeView1 = new QTreeWidget(this);
    TreeView1->setHeaderLabels(
        {QStringLiteral("访客编号"), QStringLiteral("地理位置"), QStringLiteral("日期")});
    TreeView1->setRootIsDecorated(false);
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) {
        nodeClicked(node);
    });

    Web1 = new TranscriptView(this);
    connect(Web1, &TranscriptView::pageReady, this, [this] {
        // Only the latest request is replayed, because ShowHistory overwrites the pending fields
        // each time.
        if (m_hasPending) {
            m_hasPending = false;
            render(m_pendingVisitor, m_pendingDay);
        }
    });
    Web1->loadTemplate(m_program.WebHost);
}

frmHistory::~frmHistory()
{
    // The page answers its pending scripts while it goes; it must go while this window is
    // still whole, and nothing is reported then.
    delete std::exchange(Web1, nullptr);
}

bool frmHistory::pageReady() const
{
    return Web1->isReady();
}

// Linear scan of the top-level rows by key; returns null when the visitor has no row.
QTreeWidgetItem *frmHistory::findNode(const QString &visitorNo) const
{
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = TreeView1->topLevelItem(i);
        if (node->data(0, KeyRole).toString() == key(visitorNo))
            return node;
    }
    return nullptr;
}

// Merges rather than rebuilds: a visitor that already has a row gets its location and date updated
// instead of a duplicate row. The row for visitorNo becomes current.
void frmHistory::LoadHistory(const QString &visitorNo)
{
    for (const HistoryFiles::Visitor &visitor : HistoryFiles::visitors(m_program.folder)) {
        const QString &number = visitor.visitorNo;
        QTreeWidgetItem *node = findNode(number);
        if (!node) {
            node = new QTreeWidgetItem({number});
            node->setData(0, KeyRole, key(number));
            TreeView1->addTopLevelItem(node);
        }
        node->setText(1, visitor.location);
        node->setText(2, visitor.date);
        if (number == visitorNo)
            TreeView1->setCurrentItem(node);
    }
    // A window that is already on screen keeps its size and state.
    if (isHidden() || isMinimized())
        showMaximized();
    // With no visitor asked for, the first row is shown, if there is one.
    if (!visitorNo.isEmpty())
        ShowHistory(visitorNo);
    else if (TreeView1->topLevelItemCount() > 0)
        nodeClicked(TreeView1->topLevelItem(0));
}

void frmHistory::nodeClicked(QTreeWidgetItem *node)
{
    if (!node)
        return;
    TreeView1->setCurrentItem(node);
    ShowHistory(node->data(0, KeyRole).toString().mid(1));
}

void frmHistory::ShowHistory(const QString &visitorNo, const QString &day)
{
    if (visitorNo.isEmpty())
        return;
    // Before the template has loaded, runJavaScript would have no page functions to call, so the
    // request waits for pageReady.
    if (!pageReady()) {
        m_pendingVisitor = visitorNo;
        m_pendingDay = day;
        m_hasPending = true;
        return;
    }
    render(visitorNo, day);
}

void frmHistory::render(const QString &visitorNo, const QString &day)
{
    ChatHistory history;
    history.load(ChatHistory::filePath(m_program.folder, visitorNo));
    // The transcript path is built from the history folder and the visitor number.
    const QString html = HistoryFiles::pageHtml(history.document());
    // Texts travel as a JSON array, a JavaScript literal: nothing in them changes the script.
    // The stored HTML joins the page only as what the page's sanitizer made of it.
    const QString arguments = QString::fromUtf8(
        QJsonDocument(QJsonArray{html, day.isEmpty() ? QString() : QStringLiteral("日期:") + day})
            .toJson(QJsonDocument::Compact));
    // The JSON text is spliced in as the argument list of apply. Without a heading the page stays
    // scrolled to the bottom; otherwise it scrolls to the first date block whose text equals "日期:"
    // plus the day.
    Web1->transcriptPage()->runJavaScript(
        QStringLiteral(
            "(function (html, heading) {"
            " document.body.replaceChildren(peloraClean(html));"
            " var s = document.scrollingElement || document.body;"
            " s.scrollTop = s.scrollHeight;"
            " if (!heading) return;"
            " var days = document.querySelectorAll('div.im_date');"
            " for (var i = 0; i < days.length; ++i)"
            "  if (days[i].textContent === heading) { days[i].scrollIntoView(); return; }"
            "}).apply(null, ")
            + arguments + QStringLiteral(");"),
        QWebEngineScript::ApplicationWorld,
        [self = QPointer<frmHistory>(this), visitorNo](const QVariant &) {
            // The callback can arrive after the window is gone or while the destructor runs with
            // Web1 already null; both cases skip the signal.
            if (self && self->Web1)
                emit self->historyShown(visitorNo);
        });
}

void frmHistory::Search()
{
    SearchList->clear();
    const QString text = SearchText->text().trimmed();
    // Called with a null event only to lay out the controls again after the list's visibility
    // changes; resizeEvent skips the base handler for null.
    if (text.isEmpty()) {
        SearchList->hide();
        resizeEvent(nullptr);
        return;
    }
    const QList<HistoryFiles::Hit> hits = HistoryFiles::search(m_program.folder, text);
    for (const HistoryFiles::Hit &hit : hits) {
        auto *visitor = new QTreeWidgetItem({hit.visitorNo});
        visitor->setData(0, KeyRole, key(hit.visitorNo));
        // Each day row carries the visitor key and its day, while the visitor row carries only the
        // key, so clicking it shows the whole transcript.
        for (const QString &day : hit.days) {
            auto *node = new QTreeWidgetItem({day});
            node->setData(0, KeyRole, key(hit.visitorNo));
            node->setData(0, DayRole, day);
            visitor->addChild(node);
        }
        SearchList->addTopLevelItem(visitor);
        visitor->setExpanded(true);
    }
    // The placeholder has no flags and no key, so it cannot be selected and searchHitClicked
    // ignores it.
    if (hits.isEmpty()) {
        auto *none = new QTreeWidgetItem({QStringLiteral("没有找到相关的聊天记录")});
        none->setFlags(Qt::NoItemFlags);
        SearchList->addTopLevelItem(none);
    }
    SearchList->show();
    resizeEvent(nullptr);
}

void frmHistory::searchHitClicked(QTreeWidgetItem *hit)
{
    if (!hit || hit->data(0, KeyRole).toString().isEmpty())
        return;
    // The history is shown even if the visitor list has no row for this visitor yet.
    const QString visitorNo = hit->data(0, KeyRole).toString().mid(1);
    if (QTreeWidgetItem *node = findNode(visitorNo))
        TreeView1->setCurrentItem(node);
    ShowHistory(visitorNo, hit->data(0, DayRole).toString());
}

void frmHistory::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    // Geometry is not recalculated while minimized.
    if (isMinimized())
        return;
    // When the search list is visible, it gets a third of the space under the search row, so with
    // 600 px left it takes 200 px and the tree gets 400 minus one margin. The web view spans from
    // the top margin to the bottom margin, right of the column.
    const int margin = Twips::px(LayoutMargin);
    const int treeWidth = Twips::px(TreeWidth);
    const int rowHeight = SearchText->sizeHint().height();
    const int buttonWidth = SearchButton->sizeHint().width();
    SearchText->setGeometry(margin, margin, treeWidth - buttonWidth - margin, rowHeight);
    SearchButton->setGeometry(margin + treeWidth - buttonWidth, margin, buttonWidth, rowHeight);
    int top = margin + rowHeight + margin;
    const int bottom = height() - margin;
    if (SearchList->isVisible()) {
        const int listHeight = (bottom - top) / 3;
        SearchList->setGeometry(margin, top, treeWidth, listHeight);
        top += listHeight + margin;
    }
    TreeView1->setGeometry(margin, top, treeWidth, qMax(0, bottom - top));
    const int webLeft = margin + treeWidth + Twips::px(WebGap);
    Web1->setGeometry(webLeft,
                      margin,
                      qMax(0, width() - margin - webLeft),
                      qMax(0, bottom - margin));
}

void frmHistory::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Each time the window becomes active, keyboard focus goes back to the visitor list.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        TreeView1->setFocus();
}
