#pragma once

#include "settings/configrequests.h"
#include "settings/dialogmessages.h"
#include "update/download.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>

class FlashPanel;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class SkinEngine;
class UrlOpener;
class UserDialogs;

// The settings window "系统设置": options, account profile with the avatar, skins, and the
// website snippet with the service icons. It works on the console's settings and session in
// memory; the profile reaches the service through a token-20 request on Save. Discarded when
// closed, so every opening starts from the in-memory state.
//
// Controls keep the console's names and are public, like the handlers, so that tests can
// drive the window as the operator would.
class frmConfig final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmConfig)

    // First, so that the download controls below can use it.
    DialogMessages m_messages;

public:
    // Window size, twips.
    static constexpr int DesignWidth = 8400;
    static constexpr int DesignHeight = 7200;

    // mainFace: the main window's picture, which the avatar follows (may be null).
    frmConfig(const ConfigContext &context,
              UserDialogs &dialogs,
              UrlOpener &urlOpener,
              SkinEngine &skinEngine,
              QLabel *mainFace,
              QWidget *parent = nullptr);
    ~frmConfig() override;

    QTabWidget *TabStrip1 = nullptr;
    std::array<QWidget *, 4> PicFrames{};
    std::array<QCheckBox *, 9> Check1{};
    std::array<QLabel *, 9> La{};
    // Txt(7) (signature) and Txt(8) (snippet) are several lines, the others one line.
    std::array<QWidget *, 10> Txt{};
    std::array<QPushButton *, 8> Command1{};
    QLabel *FacePic = nullptr;

    // Code pane.
    std::array<QRadioButton *, 3> Option1{};
    std::array<QCheckBox *, 5> Check2{};
    FlashPanel *Flash1 = nullptr;

    // Skins pane.
    QTreeWidget *SkinList = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *SkinView = nullptr;
    FlashPanel *Flash2 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *BarLabel = nullptr;
    DownLoad DownLoad1;
    DownLoad DownLoad2;
    QString SelectedSkin;
    QString LocalSkinList;
    QStringList WebSkinNames;

    // The text of Txt(i), whichever kind of box it is.
    QString text(int i) const;
    void setText(int i, const QString &text);

    // Selects tab index (1 to 4), shows the window and focuses it.
    void LoadTab(int index);
    // A click on tab index (1 to 4): selects it and runs the tab switch.
    void tabClicked(int index);
    void FillTab(const QString &key);
    void Save();
    void Cancel();

    // Embed code.
    void optionClicked(int index);
    void check2Clicked();
    void copyCode();
    void previewCode();

    // Avatar and service icons.
    void LoadFace();
    void facePicClicked();
    void LoadIcon();
    void Flash1FSCommand(const QString &command, const QString &args);
    void useDefaultIcons();

    // Skins.
    void LoadSkin();
    void skinNodeClicked(QTreeWidgetItem *node);
    void Flash2FSCommand(const QString &command, const QString &args);
    void applySkin();
    void deleteSkin();
    void downloadSkin();
    void DownLoadProgress(qint32 received, qint32 total);
    void DownLoad1Completed(bool success);
    void DownLoad2Completed();

    // Tree node kinds, kept as the node's data.
    enum class NodeKind { LocalGroup, WebGroup, LocalSkin, WebSkin };
    static NodeKind nodeKind(const QTreeWidgetItem *node);
    QTreeWidgetItem *localGroup() const;
    QTreeWidgetItem *webGroup() const;
    // The image (1 to 5) a node shows.
    static int nodeImage(const QTreeWidgetItem *node);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tab switch: caption and the pane's content.
    void switchTab(int index);
    void centreOnScreen();
    void buildOptionsPane();
    void buildAccountPane();
    void buildSkinsPane();
    void buildCodePane();
    void showDefaultPreview();
    void addWebSkinNodes();
    void generate(int form);
    void hideDownloadProgress();
    QString themesFolder() const;
    bool isLocalSkin(const QString &name) const;

    ConfigContext m_context;
    UserDialogs &m_dialogs;
    UrlOpener &m_urlOpener;
    SkinEngine &m_skinEngine;
    QPointer<QLabel> m_mainFace;
    QString m_downloadingSkin;
};
