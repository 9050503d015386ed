/*
 * Implements the settings window with four tabs: options, account, skins and embed code. The
 * constructor builds each pane, places Save and Cancel over them and wires the buttons; any tab
 * change reaches switchTab and FillTab, which reload that tab's controls from the shared
 * AppSettings and Session. Save writes the options and account texts back and queues a profile
 * request, while avatar and icon choices are sent as requests at once. Skins come from the themes
 * folder and from names the skins Flash panel announces; a download fetches the skin file with
 * DownLoad1, then its preview with DownLoad2, before offering to apply it to every top-level
 * window.
 */
#include "settings/frmconfig.h"

#include "connection/openinexplorer.h"
#include "connection/session.h"
#include "platform/clock.h"
#include "platform/flashpanel.h"
#include "platform/skinengine.h"
#include "platform/userdialogs.h"
#include "settings/embedcode.h"
#include "settings/skinfiles.h"
#include "settings/twips.h"
#include "startup/appsettings.h"
#include "startup/programinfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// key selects the branch in FillTab; caption is both the tab text and the window title.
struct Tab
{
    const char *key;
    QString caption;
};

// Tab order equals PicFrames order; the window's tab numbers are this index plus 1.
const std::array<Tab, 4> Tabs = {{
    {"Config", QStringLiteral("系统设置")},
    {"Account", QStringLiteral("账号信息")},
    {"Skins", QStringLiteral("皮肤界面")},
    {"Code", QStringLiteral("获取代码")},
}};

// Index i is the caption of Check1[i] and must follow the order of optionFields.
const std::array<QString, 9> OptionCaptions = {
    QStringLiteral("开机自动运行"),
    QStringLiteral("发现最新版本时提醒我"),
    QStringLiteral("有新消息时自动弹出对话框"),
    QStringLiteral("访客接受邀请时自动弹出对话框"),
    QStringLiteral("访客拒绝邀请时自动弹出对话框"),
    QStringLiteral("访客点击客服图标时自动弹出对话框"),
    QStringLiteral("开启声音"),
    QStringLiteral("主面板靠近屏幕边缘时自动隐藏"),
    QStringLiteral("有新访客时在右下角提示"),
};

// Index i labels La[i] beside Txt[i]: 0 the name, 1 the read-only number, 2 to 7 the six profile
// texts.
const std::array<QString, 8> AccountCaptions = {
    QStringLiteral("昵称:"),
    QStringLiteral("号码:"),
    QStringLiteral("性别:"),
    QStringLiteral("所在省市:"),
    QStringLiteral("联系电话:"),
    QStringLiteral("Email:"),
    QStringLiteral("QQ/MSN:"),
    QStringLiteral("个性签名:"),
};

// Index i is the caption of Command1[i]; the constructor's connections rely on this order.
const std::array<QString, 8> ButtonCaptions = {
    QStringLiteral("保存"),
    QStringLiteral("取消"),
    QStringLiteral("预览效果"),
    QStringLiteral("复制代码"),
    QStringLiteral("更换"),
    QStringLiteral("删除"),
    QStringLiteral("下载"),
    QStringLiteral("使用默认图标"),
};

// Index i equals the EmbedCode::Form value, so a radio button's index is passed on as the form.
const std::array<QString, 3> FormCaptions = {
    QStringLiteral("JS代码(可实现主动邀请)"),
    QStringLiteral("UBB代码"),
    QStringLiteral("HTML代码"),
};

// Order matches the fields of EmbedCode::Options, which generate() fills by position.
const std::array<QString, 5> CodeOptionCaptions = {
    QStringLiteral("隐藏图标"),
    QStringLiteral("固定位置"),
    QStringLiteral("显示链接"),
    QStringLiteral("显示图片"),
    QStringLiteral("UTF8编码"),
};

// The nine options in check box order.
std::array<qint16 *, 9> optionFields(AppSettings &settings)
{
    // Each field holds 1 for a ticked box and 0 otherwise; FillTab shows any other value as
    // unticked.
    return {&settings.AutoRun,
            &settings.AutoUpdate,
            &settings.AutoDialogMsg,
            &settings.AutoDialogAgree,
            &settings.AutoDialogNotAgree,
            &settings.AutoDialogHit,
            &settings.PlaySound,
            &settings.AutoHide,
            &settings.AutoTip};
}

// KindRole holds the node's NodeKind, ImageRole the number of its tree icon.
constexpr int KindRole = Qt::UserRole;
constexpr int ImageRole = Qt::UserRole + 1;

// Panel size of the icon panel, pixels.
constexpr int IconPanelWidth = 500;
constexpr int IconPanelHeight = 240;
// The avatar's longer side at most, twips.
constexpr int FaceLimit = 2000;
// Skins pane: tree width, panel and preview offsets inside the frame, twips.
constexpr int SkinTreeWidth = 2000;

const QString Prompt = QStringLiteral("提示");

// The icon is the resource :/skins/skintree<image>.png; LoadSkin uses 1 and 2 for the groups, 3
// for a local skin, 5 for the current one and 4 for a web skin.
QTreeWidgetItem *makeNode(frmConfig::NodeKind kind, const QString &text, int image)
{
    auto *node = new QTreeWidgetItem({text});
    node->setData(0, KindRole, int(kind));
    node->setData(0, ImageRole, image);
    node->setIcon(0, QIcon(QStringLiteral(":/skins/skintree%1.png").arg(image)));
    return node;
}

// The bytes of a picture the operator picks with the filter; nothing when the dialog is
// cancelled or the file cannot be read.
std::optional<QByteArray> chooseGif(UserDialogs &dialogs, const QString &filter)
{
    // The filter goes to the dialog in its "description|pattern" form; the whole file is then
    // read, with no size check here.
    const auto path = dialogs.openFile(
        {filter,
         {},
         Dialog::FileOption::FileMustExist | Dialog::FileOption::PathMustExist
             | Dialog::FileOption::HideReadOnly | Dialog::FileOption::NoChangeDir});
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
} // namespace

frmConfig::frmConfig(const ConfigContext &context,
                     UserDialogs &dialogs,
                     UrlOpener &urlOpener,
                     SkinEngine &skinEngine,
                     QLabel *mainFace,
                     QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint
                  | Qt::WindowMinimizeButtonHint)
    , m_messages(dialogs)
    , DownLoad1(m_messages)
    , DownLoad2(m_messages)
    , m_context(context)
    , m_dialogs(dialogs)
    , m_urlOpener(urlOpener)
    , m_skinEngine(skinEngine)
    , m_mainFace(mainFace)
{
    // close() in Save and Cancel therefore destroys the window, which applySkin guards against
    // with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("系统设置"));
    if (m_mainFace && m_mainFace->window())
        setWindowIcon(m_mainFace->window()->windowIcon());
    setFixedSize(Twips::px(DesignWidth), Twips::px(DesignHeight));

    const int margin = Twips::px(LayoutMargin);
    TabStrip1 = new QTabWidget(this);
    TabStrip1->setGeometry(margin, margin, width() - 2 * margin, height() - margin);
    // One page per tab, in Tabs order.
    for (std::size_t i = 0; i < PicFrames.size(); ++i) {
        PicFrames[i] = new QWidget;
        TabStrip1->addTab(PicFrames[i], Tabs[i].caption);
    }
    // The buttons exist before the panes are built, because the panes put buttons 2 to 7 into
    // their layouts.
    for (std::size_t i = 0; i < Command1.size(); ++i)
        Command1[i] = new QPushButton(ButtonCaptions[i]);

    buildOptionsPane();
    buildAccountPane();
    buildSkinsPane();
    buildCodePane();

    // Save and Cancel sit over the panes at the bottom right.
    for (int i : {1, 0}) {
        Command1[i]->setParent(this);
        Command1[i]->adjustSize();
    }
    const int buttonWidth = Twips::px(1100);
    const int buttonTop = height() - margin - Command1[0]->height() - Twips::px(120);
    // Cancel sits at the right edge and Save 120 twips left of it, both with the same width and
    // top.
    Command1[1]->setGeometry(width() - 2 * margin - buttonWidth - Twips::px(80),
                             buttonTop,
                             buttonWidth,
                             Command1[1]->height());
    Command1[0]->setGeometry(Command1[1]->x() - Twips::px(120) - buttonWidth,
                             buttonTop,
                             buttonWidth,
                             Command1[0]->height());

    connect(Command1[0], &QPushButton::clicked, this, &frmConfig::Save);
    connect(Command1[1], &QPushButton::clicked, this, &frmConfig::Cancel);
    connect(Command1[2], &QPushButton::clicked, this, &frmConfig::previewCode);
    connect(Command1[3], &QPushButton::clicked, this, &frmConfig::copyCode);
    connect(Command1[4], &QPushButton::clicked, this, &frmConfig::applySkin);
    connect(Command1[5], &QPushButton::clicked, this, &frmConfig::deleteSkin);
    connect(Command1[6], &QPushButton::clicked, this, &frmConfig::downloadSkin);
    connect(Command1[7], &QPushButton::clicked, this, &frmConfig::useDefaultIcons);
    // Whatever changes the tab (mouse, Ctrl+Tab, arrow keys, a call) runs the tab switch.
    connect(TabStrip1, &QTabWidget::currentChanged, this, [this](int i) { switchTab(i + 1); });
    connect(&DownLoad1, &DownLoad::Progress, this, &frmConfig::DownLoadProgress);
    connect(&DownLoad2, &DownLoad::Progress, this, &frmConfig::DownLoadProgress);
    // Completions are handled from the event loop, not inside the control's socket events:
    // their message boxes run an event loop of their own.
    connect(
        &DownLoad1,
        &DownLoad::Completed,
        this,
        [this](bool success, qint16) { DownLoad1Completed(success); },
        Qt::QueuedConnection);
    connect(
        &DownLoad2,
        &DownLoad::Completed,
        this,
        [this](bool, qint16) { DownLoad2Completed(); },
        Qt::QueuedConnection);

    // WebSkinNames starts empty, so LoadSkin adds no web nodes until the skins panel reports names
    // through addskins.
    LoadFace();
    WebSkinNames.clear();
    LoadSkin();
    Flash2->setMovie(m_context.program.WebHost + QStringLiteral("api/skins.swf"));

    // The code pane starts with link and picture ticked and the JavaScript form selected;
    // optionClicked(0) fills the code box.
    Check2[2]->setChecked(true);
    Check2[3]->setChecked(true);
    Option1[0]->setChecked(true);
    optionClicked(0);

    // The first tab became current before currentChanged was connected, so it is filled here
    // directly; the Account fill also sets the port box on the options pane.
    FillTab(QStringLiteral("Config"));
    FillTab(QStringLiteral("Account"));
    // Save and Cancel are siblings of the tab widget; raising them keeps them drawn above it.
    Command1[0]->raise();
    Command1[1]->raise();
}

frmConfig::~frmConfig() = default;

bool frmConfig::eventFilter(QObject *watched, QEvent *event)
{
    // Left-button releases only: on the avatar they open the picture chooser, on the code box's
    // viewport they select all the code, and the event goes on to the base filter either way.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == FacePic)
            facePicClicked();
        else if (watched == static_cast<QPlainTextEdit *>(Txt[8])->viewport())
            static_cast<QPlainTextEdit *>(Txt[8])->selectAll();
    }
    return QWidget::eventFilter(watched, event);
}

void frmConfig::buildOptionsPane()
{
    auto *layout = new QGridLayout(PicFrames[0]);
    // Nine check boxes take rows 0 to 8 across three columns and the port label and box take row
    // 9; column 2 and row 10 absorb the spare space.
    layout->setContentsMargins(Twips::px(300), Twips::px(240), Twips::px(300), Twips::px(240));
    layout->setVerticalSpacing(Twips::px(90));
    for (std::size_t i = 0; i < Check1.size(); ++i) {
        Check1[i] = new QCheckBox(OptionCaptions[i]);
        layout->addWidget(Check1[i], int(i), 0, 1, 3);
    }
    La[8] = new QLabel(QStringLiteral("TCP端口:"));
    auto *port = new QLineEdit;
    port->setMaximumWidth(Twips::px(1200));
    // Txt[9] is the port box on this pane, though FillTab fills it together with the account
    // texts.
    Txt[9] = port;
    layout->addWidget(La[8], 9, 0);
    layout->addWidget(port, 9, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(10, 1);
}

void frmConfig::buildAccountPane()
{
    auto *layout = new QGridLayout(PicFrames[1]);
    layout->setContentsMargins(Twips::px(300), Twips::px(240), Twips::px(300), Twips::px(700));
    layout->setVerticalSpacing(Twips::px(90));
    for (int i = 0; i < 8; ++i) {
        La[i] = new QLabel(AccountCaptions[i]);
        // Row 7, the signature, is a multi-line box with its label aligned to the top; the other
        // rows are single lines.
        layout->addWidget(La[i], i, 0, i == 7 ? Qt::AlignTop : Qt::Alignment());
        if (i == 7) {
            auto *signature = new QPlainTextEdit;
            signature->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            Txt[7] = signature;
        } else {
            Txt[i] = new QLineEdit;
        }
        layout->addWidget(Txt[i], i, 1);
    }
    // The number shows session.OperatorId and is never read back by Save.
    auto *number = static_cast<QLineEdit *>(Txt[1]);
    number->setReadOnly(true);
    // The box's own sheet outranks any skin's, so it stays grey under every skin.
    number->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: #e3e3e3; color: #333333; }"));
    FacePic = new QLabel;
    FacePic->setCursor(Qt::PointingHandCursor);
    // The avatar label has no click signal, so eventFilter turns its mouse releases into
    // facePicClicked.
    FacePic->installEventFilter(this);
    layout->addWidget(FacePic, 0, 2, 5, 1, Qt::AlignTop | Qt::AlignHCenter);
    // Column 2 is wide enough for the largest avatar LoadFace shows, plus room around it.
    layout->setColumnMinimumWidth(2, Twips::px(FaceLimit) + Twips::px(200));
    layout->setRowStretch(7, 1);
}

void frmConfig::buildSkinsPane()
{
    const int margin = Twips::px(LayoutMargin);
    auto *layout = new QHBoxLayout(PicFrames[2]);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(margin);

    SkinList = new QTreeWidget;
    SkinList->setHeaderHidden(true);
    SkinList->setFixedWidth(Twips::px(SkinTreeWidth));
    SkinList->setIconSize(QSize(16, 16));
    SkinList->setIndentation(Twips::px(180));
    connect(SkinList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) {
        skinNodeClicked(node);
    });
    layout->addWidget(SkinList);

    Frame1 = new QGroupBox(QStringLiteral("界面预览"));
    layout->addWidget(Frame1, 1);
    auto *frame = new QVBoxLayout(Frame1);
    frame->setContentsMargins(Twips::px(40), Twips::px(200), Twips::px(40), Twips::px(80));

    auto *view = new QWidget;
    auto *stack = new QGridLayout(view);
    stack->setContentsMargins(0, 0, 0, 0);
    SkinView = new QLabel;
    SkinView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SkinView->setContentsMargins(Twips::px(40), Twips::px(100), 0, 0);
    Flash2 = new FlashPanel;
    Flash2->hide();
    // SkinView and Flash2 share one grid cell; skinNodeClicked shows one and hides the other.
    stack->addWidget(SkinView, 0, 0);
    stack->addWidget(Flash2, 0, 0);
    frame->addWidget(view, 1);
    connect(Flash2, &FlashPanel::FSCommand, this, &frmConfig::Flash2FSCommand);

    auto *bar = new QHBoxLayout;
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    BarLabel = new QLabel;
    bar->addWidget(ProgressBar1, 1);
    bar->addWidget(BarLabel);
    bar->addStretch();
    // Change, Delete and Download sit in the progress bar's row and stay hidden until a node is
    // clicked.
    for (int i : {4, 5, 6})
        bar->addWidget(Command1[i]);
    frame->addLayout(bar);
    hideDownloadProgress();
    for (int i : {4, 5, 6})
        Command1[i]->hide();
}

void frmConfig::buildCodePane()
{
    auto *layout = new QVBoxLayout(PicFrames[3]);
    layout->setContentsMargins(Twips::px(200), Twips::px(120), Twips::px(200), Twips::px(120));

    auto *forms = new QHBoxLayout;
    for (std::size_t i = 0; i < Option1.size(); ++i) {
        Option1[i] = new QRadioButton(FormCaptions[i]);
        forms->addWidget(Option1[i]);
        // Each radio button passes its own index, which is also its EmbedCode form.
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { optionClicked(int(i)); });
    }
    forms->addStretch();
    layout->addLayout(forms);

    auto *options = new QHBoxLayout;
    for (std::size_t i = 0; i < Check2.size(); ++i) {
        Check2[i] = new QCheckBox(CodeOptionCaptions[i]);
        options->addWidget(Check2[i]);
        connect(Check2[i], &QCheckBox::clicked, this, &frmConfig::check2Clicked);
    }
    options->addStretch();
    layout->addLayout(options);

    auto *code = new QPlainTextEdit;
    code->setReadOnly(true);
    code->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    code->setFixedHeight(Twips::px(1000));
    // Mouse events reach the viewport, not the text edit itself, so the filter sits on the
    // viewport.
    code->viewport()->installEventFilter(this);
    Txt[8] = code;
    layout->addWidget(code);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[2]);
    buttons->addWidget(Command1[3]);
    buttons->addWidget(Command1[7]);
    layout->addLayout(buttons);

    Flash1 = new FlashPanel;
    // The icon panel is sized in pixels, unlike the twips used elsewhere.
    Flash1->setFixedSize(IconPanelWidth, IconPanelHeight);
    connect(Flash1, &FlashPanel::FSCommand, this, &frmConfig::Flash1FSCommand);
    layout->addWidget(Flash1, 0, Qt::AlignHCenter);
    layout->addStretch();
}

QString frmConfig::text(int i) const
{
    // Txt[7] and Txt[8] are QPlainTextEdit and the rest QLineEdit; qobject_cast tells them apart.
    if (const auto *line = qobject_cast<const QLineEdit *>(Txt[i]))
        return line->text();
    return static_cast<const QPlainTextEdit *>(Txt[i])->toPlainText();
}

void frmConfig::setText(int i, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(Txt[i]))
        line->setText(text);
    else
        static_cast<QPlainTextEdit *>(Txt[i])->setPlainText(text);
}

// Tab numbers count from 1 and others are ignored; the window is centred only when it was hidden,
// so an open window keeps the place it was moved to.
void frmConfig::LoadTab(int index)
{
    if (index < 1 || index > int(Tabs.size()))
        return;
    tabClicked(index);
    if (isMinimized())
        showNormal();
    if (!isVisible())
        centreOnScreen();
    show();
    raise();
    activateWindow();
    setFocus();
}

// setCurrentIndex emits currentChanged only on an actual change, so for the tab already shown
// switchTab is called directly; either way FillTab runs once.
void frmConfig::tabClicked(int index)
{
    if (index < 1 || index > int(Tabs.size()))
        return;
    // A change of the current tab runs the switch through currentChanged.
    if (TabStrip1->currentIndex() != index - 1)
        TabStrip1->setCurrentIndex(index - 1);
    else
        switchTab(index);
}

void frmConfig::centreOnScreen()
{
    // Centred on the main window's screen when there is one, else on the window's own.
    const QScreen *where = m_mainFace ? m_mainFace->screen() : screen();
    const QRect area = where->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void frmConfig::switchTab(int index)
{
    if (index < 1 || index > int(Tabs.size()))
        return;
    setWindowTitle(Tabs[index - 1].caption);
    FillTab(QString::fromLatin1(Tabs[index - 1].key));
}

void frmConfig::FillTab(const QString &key)
{
    // Save and Cancel show for Config and Account and hide for Code and Skins, which have their
    // own buttons.
    Command1[0]->show();
    Command1[1]->show();
    if (key == QLatin1String("Code")) {
        Command1[0]->hide();
        Command1[1]->hide();
        // The code box gets the JavaScript snippet with every option off.
        setText(8,
                EmbedCode::snippet(EmbedCode::JavaScript,
                                   {},
                                   m_context.program.WebHost,
                                   m_context.session.OperatorId));
        LoadIcon();
    } else if (key == QLatin1String("Config")) {
        // Reloaded from the settings on each visit, so ticks that were not saved are gone when the
        // tab is shown again.
        const auto fields = optionFields(m_context.settings);
        for (std::size_t i = 0; i < Check1.size(); ++i)
            Check1[i]->setChecked(*fields[i] == 1);
    } else if (key == QLatin1String("Account")) {
        setText(0, m_context.session.OperatorName);
        setText(1, m_context.session.OperatorId);
        // Missing profile entries show as empty boxes.
        for (int i = 0; i < 6; ++i)
            setText(2 + i, m_context.session.AccountProfile.value(i));
        setText(9, QString::number(m_context.settings.Port));
    } else if (key == QLatin1String("Skins")) {
        Command1[0]->hide();
        Command1[1]->hide();
    }
}

// Stores every tab at once, whichever tab is shown.
void frmConfig::Save()
{
    const auto fields = optionFields(m_context.settings);
    for (std::size_t i = 0; i < Check1.size(); ++i)
        *fields[i] = Check1[i]->isChecked() ? 1 : 0;
    // Each box is cut to 255 characters in place first, so the texts read below are already cut.
    for (int i = 0; i < int(Txt.size()); ++i) {
        const QString current = text(i);
        if (current.size() > ConfigRequests::MaxTextLength)
            setText(i, ConfigRequests::cut(current));
    }
    Session &session = m_context.session;
    session.OperatorName = text(0);
    // resize keeps exactly six entries, so indices 0 to 5 exist and profileBody always sends six
    // values.
    session.AccountProfile.resize(6);
    for (int i = 0; i < 6; ++i)
        session.AccountProfile[i] = text(2 + i);
    // A port text that does not read as a number keeps the previous port.
    if (const auto port = ConfigRequests::portFromText(text(9)))
        m_context.settings.Port = *port;
    m_context.EnqueueRequest(
        ConfigRequests::profileBody(session.OperatorName, session.AccountProfile));
    // close() deletes the window through WA_DeleteOnClose.
    close();
}

void frmConfig::Cancel()
{
    close();
}

// Embed code ------------------------------------------------------------------------------

void frmConfig::generate(int form)
{
    // By position: hide icon, fixed place, show link, show picture, UTF-8.
    const EmbedCode::Options options{Check2[0]->isChecked(),
                                     Check2[1]->isChecked(),
                                     Check2[2]->isChecked(),
                                     Check2[3]->isChecked(),
                                     Check2[4]->isChecked()};
    setText(8,
            EmbedCode::snippet(form,
                               options,
                               m_context.program.WebHost,
                               m_context.session.OperatorId));
}

void frmConfig::optionClicked(int index)
{
    // An index outside the radio buttons still reaches generate, which then produces an empty
    // snippet.
    if (index >= 0 && index < int(Option1.size()))
        Option1[std::size_t(index)]->setChecked(true);
    generate(index);
}

void frmConfig::check2Clicked()
{
    // Regenerates the form of the checked radio button; with none checked nothing changes.
    for (std::size_t i = 0; i < Option1.size(); ++i) {
        if (Option1[i]->isChecked()) {
            generate(int(i));
            return;
        }
    }
}

void frmConfig::copyCode()
{
    auto *code = static_cast<QPlainTextEdit *>(Txt[8]);
    // Focus and selection show what was copied; the clipboard receives the whole text.
    code->setFocus();
    code->selectAll();
    QApplication::clipboard()->setText(code->toPlainText());
}

void frmConfig::previewCode()
{
    // The snippet as displayed, with the host replaced by "*", is demo-encoded and opened through
    // the URL opener.
    OpenInExplorer(EmbedCode::previewAddress(text(8), m_context.program.WebHost), m_urlOpener);
}

// Avatar and icons ------------------------------------------------------------------------

void frmConfig::LoadFace()
{
    FacePic->setFrameShape(QFrame::NoFrame);
    FacePic->setAutoFillBackground(true);
    FacePic->setBackgroundRole(QPalette::Button);
    // face.gif in the program folder wins; without it the main window's picture is shown.
    const QPixmap file(m_context.program.filePath(QStringLiteral("face.gif")));
    const QPixmap picture = file.isNull() && m_mainFace ? m_mainFace->pixmap() : file;
    const int limit = Twips::px(FaceLimit);
    QPixmap shown = picture;
    // Only a picture larger than the limit on either side is scaled, keeping its aspect: with a
    // limit of 133 pixels, 266 by 100 becomes 133 by 50.
    if (!shown.isNull() && (shown.width() > limit || shown.height() > limit))
        shown = shown.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FacePic->setPixmap(shown);
    FacePic->setFixedSize(shown.size());
    // The main window gets the unscaled picture.
    if (m_mainFace && !picture.isNull())
        m_mainFace->setPixmap(picture);
}

void frmConfig::facePicClicked()
{
    const auto bytes = chooseGif(m_dialogs, QStringLiteral("个性头像(*.gif)|*.gif"));
    if (!bytes)
        return;
    // Written from the bytes already read and swapped in whole: a failed write keeps the old
    // picture, and choosing face.gif itself does not destroy it.
    QSaveFile face(m_context.program.filePath(QStringLiteral("face.gif")));
    if (!face.open(QIODevice::WriteOnly) || face.write(*bytes) != bytes->size() || !face.commit())
        return;
    // The request is queued only after the local file has been replaced.
    m_context.EnqueueRequest(ConfigRequests::faceBody(*bytes));
}

void frmConfig::LoadIcon()
{
    // One stamp T serves the FlashVars and the movie alike.
    const QString t = ConfigRequests::stamp(m_context.clock.now());
    Flash1->setFlashVars(
        ConfigRequests::iconFlashVars(m_context.program.WebHost, m_context.session.OperatorId, t));
    Flash1->setMovie(ConfigRequests::iconMovie(m_context.program.WebHost, t));
    Flash1->setFixedSize(IconPanelWidth, IconPanelHeight);
}

void frmConfig::Flash1FSCommand(const QString &command, const QString &args)
{
    // Only SetIcon for Online or Offline is acted on, the two states the web API accepts for token
    // 21.
    if (command != QLatin1String("SetIcon")
        || (args != QLatin1String("Online") && args != QLatin1String("Offline")))
        return;
    if (const auto bytes = chooseGif(m_dialogs, QStringLiteral("客服图标(*.gif)|*.gif")))
        m_context.EnqueueRequest(ConfigRequests::iconBody(args, *bytes));
}

void frmConfig::useDefaultIcons()
{
    // The panel shows the defaults at once, and the queued request removes the operator's own
    // icons on the service.
    Flash1->setFlashVars(ConfigRequests::defaultIconFlashVars(m_context.program.WebHost));
    Flash1->setMovie(ConfigRequests::iconMovie(m_context.program.WebHost,
                                               ConfigRequests::stamp(m_context.clock.now())));
    Flash1->setFixedSize(IconPanelWidth, IconPanelHeight);
    m_context.EnqueueRequest(ConfigRequests::defaultIconsBody());
}

// Skins -----------------------------------------------------------------------------------

QString frmConfig::themesFolder() const
{
    return m_context.program.filePath(QStringLiteral("themes"));
}

frmConfig::NodeKind frmConfig::nodeKind(const QTreeWidgetItem *node)
{
    // Every node in SkinList comes from makeNode, so each one carries a kind.
    return NodeKind(node->data(0, KindRole).toInt());
}

int frmConfig::nodeImage(const QTreeWidgetItem *node)
{
    return node->data(0, ImageRole).toInt();
}

// LoadSkin adds the local group first and the web group second; both exist only after it has run.
QTreeWidgetItem *frmConfig::localGroup() const
{
    return SkinList->topLevelItem(0);
}

QTreeWidgetItem *frmConfig::webGroup() const
{
    return SkinList->topLevelItem(1);
}

void frmConfig::showDefaultPreview()
{
    SkinView->setPixmap(QPixmap(QStringLiteral(":/skins/nopreview.png")));
    SkinView->show();
    Flash2->hide();
}

void frmConfig::LoadSkin()
{
    // clear() deletes every node, web skin nodes included, and addWebSkinNodes rebuilds those from
    // WebSkinNames.
    SkinList->clear();
    SkinList->addTopLevelItem(makeNode(NodeKind::LocalGroup, QStringLiteral("本地皮肤"), 1));
    SkinList->addTopLevelItem(makeNode(NodeKind::WebGroup, QStringLiteral("网上皮肤"), 2));
    localGroup()->setExpanded(true);
    webGroup()->setExpanded(true);

    // Emptied before the early return: a list of files that are gone would hide "下载".
    LocalSkinList.clear();
    const QStringList files = SkinFiles::list(themesFolder());
    if (files.isEmpty())
        return;
    for (const QString &file : files) {
        // chopped(4) drops the last four characters, the extension: "blue.skn" becomes "blue".
        const QString name = file.chopped(4);
        // Compared without case against settings.Skin; the current skin gets image 5 and is
        // selected, and clicking it sets up its buttons and preview.
        const bool current = name.compare(m_context.settings.Skin, Qt::CaseInsensitive) == 0;
        QTreeWidgetItem *node = makeNode(NodeKind::LocalSkin, name, current ? 5 : 3);
        localGroup()->addChild(node);
        if (current) {
            SkinList->setCurrentItem(node);
            skinNodeClicked(node);
        }
        // Builds "|blue.skn|red.skn" for isLocalSkin.
        LocalSkinList += QLatin1Char('|') + file;
    }
    addWebSkinNodes();
    SkinList->setFocus();
}

void frmConfig::addWebSkinNodes()
{
    // Starts at 1 because element 0 of WebSkinNames is not a name.
    for (qsizetype i = 1; i < WebSkinNames.size(); ++i)
        webGroup()->addChild(makeNode(NodeKind::WebSkin, WebSkinNames[i], 4));
}

bool frmConfig::isLocalSkin(const QString &name) const
{
    // The closing "|" delimits the last entry too: in "|blue.skn|red.skn|" the name "red" matches
    // "|red.skn|" while "re" matches nothing; the test is case-sensitive.
    const QString list = LocalSkinList + QLatin1Char('|');
    return list.contains(QLatin1Char('|') + name + QStringLiteral(".skn|"));
}

void frmConfig::skinNodeClicked(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const QString current = m_context.settings.Skin;
    // Defaulting to the current skin makes applySkin and downloadSkin do nothing after a group
    // node was clicked.
    SelectedSkin = current;
    for (int i : {4, 5, 6})
        Command1[i]->hide();
    switch (nodeKind(node)) {
    case NodeKind::LocalSkin: {
        SelectedSkin = node->text(0);
        const bool isCurrent = SelectedSkin.compare(current, Qt::CaseInsensitive) == 0;
        for (int i : {4, 5}) {
            Command1[i]->show();
            // Change and Delete show for a local skin but are disabled for the skin in use.
            Command1[i]->setEnabled(!isCurrent);
        }
        const QPixmap preview(SkinFiles::previewPath(themesFolder(), SelectedSkin));
        SkinView->setPixmap(preview.isNull() ? QPixmap(QStringLiteral(":/skins/nopreview.png"))
                                             : preview);
        SkinView->show();
        Flash2->hide();
        break;
    }
    case NodeKind::WebSkin:
        SelectedSkin = node->text(0);
        // Download is offered only for a web skin that is neither among the local files nor the
        // current skin.
        if (!isLocalSkin(SelectedSkin) && SelectedSkin != current)
            Command1[6]->show();
        SkinView->hide();
        Flash2->show();
        Flash2->LoadPic(SelectedSkin);
        break;
    case NodeKind::LocalGroup:
    case NodeKind::WebGroup:
        showDefaultPreview();
        break;
    }
}

void frmConfig::Flash2FSCommand(const QString &command, const QString &args)
{
    if (command == QLatin1String("addskins")) {
        WebSkinNames.clear();
        // Replaces the name list; element 0 is kept as it comes so the list lines up with
        // addWebSkinNodes, and nodes are added only when at least one name is left.
        const QStringList names = args.split(QLatin1Char('|'));
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Element 0 is never a name; the others become file names, so only plain ones.
            if (i == 0 || SkinFiles::isPlainName(names[i]))
                WebSkinNames.append(names[i]);
        }
        if (WebSkinNames.size() > 1)
            addWebSkinNodes();
    } else if (command == QLatin1String("noview")) {
        showDefaultPreview();
    }
}

void frmConfig::applySkin()
{
    // Nothing happens for the skin in use; this comparison is case-sensitive.
    if (SelectedSkin == m_context.settings.Skin)
        return;
    m_context.settings.Skin = SelectedSkin;
    // Automatic skinning of new windows is off while each window is skinned here, and back on
    // afterwards.
    m_skinEngine.setAutoApplyNewWindows(false);
    m_skinEngine.LoadSkin(SkinFiles::skinPath(themesFolder(), SelectedSkin), QString());
    // Events run after each window: a window may close meanwhile, this one included.
    const QPointer<frmConfig> self(this);
    QList<QPointer<QWidget>> windows;
    // The windows are held as QPointers first, since any of them may close during processEvents.
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget> &window : std::as_const(windows)) {
        if (!window)
            continue;
        m_skinEngine.ApplyWindow(window);
        QCoreApplication::processEvents();
    }
    m_skinEngine.setAutoApplyNewWindows(true);
    // The list is rebuilt only if this window still exists, so the new current skin gets its mark.
    if (self)
        LoadSkin();
}

void frmConfig::deleteSkin()
{
    // Only a skin of the list is a file of the folder.
    if (!isLocalSkin(SelectedSkin))
        return;
    const QString name = SelectedSkin;
    // Only an Ok answer deletes the skin file and its preview, then the list is rebuilt.
    if (m_dialogs.message({QStringLiteral("您确定要删除皮肤“") + name + QStringLiteral("”吗"),
                           Prompt,
                           Dialog::Icon::Information,
                           Dialog::Buttons::OkCancel})
        != Dialog::Answer::Ok)
        return;
    QFile::remove(SkinFiles::skinPath(themesFolder(), name));
    QFile::remove(SkinFiles::previewPath(themesFolder(), name));
    LoadSkin();
}

void frmConfig::downloadSkin()
{
    // A plain name is required because it becomes part of both the address and the file path.
    if (SelectedSkin == m_context.settings.Skin || !SkinFiles::isPlainName(SelectedSkin))
        return;
    // Kept apart from SelectedSkin, which may change during the download; both stages use this
    // name.
    m_downloadingSkin = SelectedSkin;
    BarLabel->setText(QStringLiteral("1/2"));
    BarLabel->show();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    QDir().mkpath(themesFolder());
    // The .zip address is saved straight to the skin file path.
    DownLoad1.download(m_context.program.WebHost + QStringLiteral("peloradata/themes/")
                           + m_downloadingSkin + QStringLiteral(".zip"),
                       SkinFiles::skinPath(themesFolder(), m_downloadingSkin));
}

void frmConfig::DownLoadProgress(qint32 received, qint32 total)
{
    // The product is taken in 64 bits: 30,000,000 received bytes times 100 exceed the 32-bit
    // range; with a total of 0 the bar stays as it is.
    if (total > 0)
        ProgressBar1->setValue(int(qint64(received) * 100 / total));
}

void frmConfig::hideDownloadProgress()
{
    BarLabel->hide();
    ProgressBar1->hide();
}

void frmConfig::DownLoad1Completed(bool success)
{
    // A failed first stage ends the download: no preview is fetched and the box's answer is
    // ignored.
    if (!success) {
        hideDownloadProgress();
        m_dialogs.ask({QStringLiteral("下载皮肤文件失败,请重新下载"),
                       Prompt,
                       Dialog::Icon::Information,
                       Dialog::Buttons::OkCancel},
                      this,
                      [](Dialog::Answer) {});
        return;
    }
    // Stage 2 fetches the preview picture to SkinFiles' preview path for the same name.
    BarLabel->setText(QStringLiteral("2/2"));
    DownLoad2.download(m_context.program.WebHost + QStringLiteral("peloradata/themes/")
                           + m_downloadingSkin + QStringLiteral(".jpg"),
                       SkinFiles::previewPath(themesFolder(), m_downloadingSkin));
}

void frmConfig::DownLoad2Completed()
{
    // The preview's result is not checked, since the skin file is already in place.
    hideDownloadProgress();
    // Raised by the download's last event: the box opens after it.
    m_dialogs.ask({QStringLiteral("皮肤下载安成,是否立即更换"),
                   Prompt,
                   Dialog::Icon::Information,
                   Dialog::Buttons::OkCancel},
                  this,
                  [this](Dialog::Answer answer) {
                      if (answer == Dialog::Answer::Ok) {
                          // The skin just downloaded, even when another node was clicked
                          // meanwhile.
                          SelectedSkin = m_downloadingSkin;
                          applySkin();
                      } else {
                          // Declining still rebuilds the list, so the new local skin appears in
                          // it.
                          LoadSkin();
                      }
                  });
}
