#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Skins every window of the console. A skin file (".skn") is a Qt style sheet in UTF-8; the
// rules after a line "/* @metrics */" set sizes (fonts, paddings, heights) and are applied only
// with the option xtpSkinApplyMetrics, the rules before it only colours and borders.
class SkinEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SkinEngine)

public:
    // Bits of ApplyOptions.
    static constexpr qint32 xtpSkinApplyMetrics = 1;
    // Separates the colour rules from the metric rules in a skin file.
    static constexpr char MetricsMarker[] = "/* @metrics */";

    explicit SkinEngine(QObject *parent = nullptr);
    ~SkinEngine() override;

    // Loads a skin file; the second argument is accepted for the console's calls and unused.
    // A file that cannot be read leaves the loaded skin as it was and returns false.
    bool LoadSkin(const QString &path, const QString &iniFileName);
    // Gives one window (and so all its controls) the loaded skin.
    void ApplyWindow(QWidget *window);

    bool AutoApplyNewWindows() const { return m_autoApply; }
    // While true, every window shown for the first time afterwards is skinned on its own.
    void setAutoApplyNewWindows(bool on);

    qint32 ApplyOptions() const { return m_options; }
    void setApplyOptions(qint32 options) { m_options = options; }

    // The style sheet that ApplyWindow gives a window now.
    QString styleSheet() const;
    // The file of the last successful LoadSkin.
    QString skinPath() const { return m_path; }

    // Writes the skins that come with the program ("<name>.skn" and "<name>.jpg") into the
    // folder when the folder does not exist yet, so a fresh program folder has its default
    // look while skins the operator deleted later stay deleted. False when nothing was written.
    static bool installBuiltInSkins(const QString &themesFolder);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_colours;
    QString m_metrics;
    QString m_path;
    qint32 m_options = 0;
    bool m_autoApply = false;
};
