#pragma once

#include "visitors/quickphrases.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class ChatDialog;
class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class ToolbarHost;

// The quick phrases window "聊天常用语": the phrase tree, edited in place, written back to
// "Plugins/words.xml" when the window closes; a double-click inserts a phrase into the
// dialog's input box.
class frmWord final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmWord)

public:
    explicit frmWord(ToolbarHost &host, QWidget *parent = nullptr);
    // A window that goes with its dialog, without being closed, saves as well.
    ~frmWord() override;

    // The dialog that receives phrases; set before the window is shown.
    void setFrm(ChatDialog *dialog);

    QTreeWidget *TreeView1;
    QMenu *RightMenu;
    QAction *InsertWord;
    QAction *AddWord;
    QAction *EditWord;
    QAction *DelWord;
    // 100 ms: closes the window once another window is active.
    QTimer Timer1;
    void Timer1Tick();

    // The root node: the title and the hint; never written to the file.
    QTreeWidgetItem *root() const;
    // The entries of the tree as they stand.
    QList<PhraseNode> entries() const;
    // Writes the tree to the phrase file.
    void SaveWords();
    // Inserts the selected entry's text into the dialog's input box.
    void insertSelected();
    void addWord();
    void editWord();
    void delWord();
    // The pop-up menu's items for a right press at pos in the tree (selecting the node there).
    void prepareMenu(const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void LoadWordTree(const QList<PhraseNode> &nodes, QTreeWidgetItem *parent);
    void tell(const QString &text);
    QTreeWidgetItem *selected() const;
    void saveOnce();

    ToolbarHost &m_host;
    ChatDialog *m_dialog = nullptr;
    QPointer<QObject> m_dialogAlive;
    bool m_asking = false;
    bool m_saved = false;
};
