#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TranscriptView;
struct ProgramInfo;

// The history viewer "聊天记录": the visitors that have a history file, and the chosen
// visitor's whole history day by day in the transcript page. It only reads the files; the
// page runs none of the script that stored messages may hold. A search box finds a text in
// all history files and lists the visitors and days that hold it.
class frmHistory final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmHistory)

public:
    frmHistory(const ProgramInfo &program, const QIcon &icon, QWidget *parent = nullptr);
    ~frmHistory() override;

    QTreeWidget *TreeView1 = nullptr;
    TranscriptView *Web1 = nullptr;
    QLineEdit *SearchText = nullptr;
    QPushButton *SearchButton = nullptr;
    // Hits of the last search: a node per visitor with a child per day.
    QTreeWidget *SearchList = nullptr;

    // Lists the history files (nodes of earlier calls stay), shows the window and the history
    // of visitorNo, or of the first listed visitor when visitorNo is empty.
    void LoadHistory(const QString &visitorNo);
    // Renders one visitor's history into the page once the page is ready; with a day label,
    // scrolls that day's heading into view instead of the page's end.
    void ShowHistory(const QString &visitorNo, const QString &day = {});
    void nodeClicked(QTreeWidgetItem *node);
    void Search();
    void searchHitClicked(QTreeWidgetItem *hit);

    bool pageReady() const;
    // The node with key "V" + visitorNo, or null.
    QTreeWidgetItem *findNode(const QString &visitorNo) const;

signals:
    // The page now shows this visitor's history.
    void historyShown(const QString &visitorNo);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render(const QString &visitorNo, const QString &day);

    const ProgramInfo &m_program;
    // A history asked for before the page was ready.
    QString m_pendingVisitor;
    QString m_pendingDay;
    bool m_hasPending = false;
};
