/*
 * Holds one loaded skin, split into colour rules and metric rules, and gives it to windows. A
 * window is skinned on ApplyWindow or, while automatic skinning is on, by an application-wide
 * event filter when it is first shown. ApplyOptions is read each time a window is skinned, so
 * changing it later does not restyle windows already skinned. installBuiltInSkins seeds a new
 * themes folder from the program's resources.
 */
#include "platform/skinengine.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QWidget>

namespace {
// Marks a window that has been skinned once, so that showing it again does not undo a later
// ApplyWindow that ran while automatic skinning was off.
constexpr char SkinnedProperty[] = "peloraSkinned";
} // namespace

SkinEngine::SkinEngine(QObject *parent)
    : QObject(parent)
{}

SkinEngine::~SkinEngine()
{
    if (m_autoApply)
        qApp->removeEventFilter(this);
}

bool SkinEngine::LoadSkin(const QString &path, const QString &iniFileName)
{
    Q_UNUSED(iniFileName)
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString sheet = QString::fromUtf8(file.readAll());
    const QString marker = QString::fromLatin1(MetricsMarker);
    const qsizetype split = sheet.indexOf(marker);
    // Without the marker the whole file counts as colours and there are no metric rules. With the
    // marker, the marker text itself goes into neither part.
    m_colours = split < 0 ? sheet : sheet.left(split);
    m_metrics = split < 0 ? QString() : sheet.mid(split + marker.size());
    m_path = path;
    return true;
}

QString SkinEngine::styleSheet() const
{
    // Only the xtpSkinApplyMetrics bit is looked at; when it is set, the metric rules are appended
    // after the colour rules.
    return (m_options & xtpSkinApplyMetrics) ? m_colours + m_metrics : m_colours;
}

void SkinEngine::ApplyWindow(QWidget *window)
{
    if (!window)
        return;
    // The mark is set even on a direct call, so the event filter never skins this window again.
    window->setProperty(SkinnedProperty, true);
    window->setStyleSheet(styleSheet());
}

void SkinEngine::setAutoApplyNewWindows(bool on)
{
    if (on == m_autoApply)
        return;
    m_autoApply = on;
    // The filter is installed on qApp, so it sees the events of every object; the destructor
    // removes it if automatic skinning is still on.
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool SkinEngine::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && !widget->property(SkinnedProperty).toBool())
            ApplyWindow(widget);
    }
    // The event is passed on and never consumed, so the window still shows.
    return QObject::eventFilter(watched, event);
}

bool SkinEngine::installBuiltInSkins(const QString &themesFolder)
{
    // An existing folder, even an empty one, is left alone. The result is also false when the
    // folder cannot be created.
    if (QFileInfo::exists(themesFolder) || !QDir().mkpath(themesFolder))
        return false;
    bool wrote = false;
    QDirIterator skins(QStringLiteral(":/skins"), {QStringLiteral("*.skn")}, QDir::Files);
    while (skins.hasNext()) {
        const QFileInfo skin(skins.next());
        const QString preview = skin.path() + QLatin1Char('/') + skin.completeBaseName()
                                + QStringLiteral(".jpg");
        // Only the .skn copies decide the result. A preview is copied only when a .jpg with the
        // same base name sits beside the skin.
        wrote |= QFile::copy(skin.filePath(), QDir(themesFolder).filePath(skin.fileName()));
        if (QFileInfo::exists(preview))
            QFile::copy(preview, QDir(themesFolder).filePath(QFileInfo(preview).fileName()));
    }
    // Copies of resources are read-only; the operator may delete or replace them.
    const auto files = QDir(themesFolder).entryInfoList(QDir::Files);
    for (const QFileInfo &file : files)
        QFile::setPermissions(file.filePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                  | QFile::ReadOther);
    return wrote;
}
