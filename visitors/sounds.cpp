/*
 * Plays a named sound, preferring a wave file in the program's sound folder and falling back to a
 * built-in resource. The resource numbers start at 101 and follow the order of BuiltInNames.
 */
#include "visitors/sounds.h"

#include "platform/soundplayer.h"
#include "startup/appsettings.h"

#include <QFileInfo>

#include <array>

namespace {
constexpr int FirstResource = 101;
constexpr std::array<const char *, 5> BuiltInNames{"msg", "online", "system", "ring", "snapshot"};
} // namespace

Sounds::Sounds(const AppSettings &settings, const QString &programFolder, SoundPlayer &player)
    : m_settings(settings)
    , m_programFolder(programFolder)
    , m_player(player)
{}

void Sounds::PlaySoundByName(const QString &name)
{
    if (m_settings.PlaySound == 0)
        return;
    const QFileInfo file(m_programFolder + QStringLiteral("/sound/") + name
                         + QStringLiteral(".wav"));
    if (file.isFile()) {
        PlayWaveFile(file.filePath());
        return;
    }
    // "ring" sits at index 3, so it plays resource 104, which PlaySoundResource maps back to
    // ":/sounds/ring.wav"; an unknown name plays nothing.
    for (std::size_t i = 0; i < BuiltInNames.size(); ++i) {
        if (name == QLatin1String(BuiltInNames.at(i)))
            PlaySoundResource(FirstResource + int(i));
    }
}

void Sounds::PlayWaveFile(const QString &path)
{
    // Neither this nor PlaySoundResource checks PlaySound; only PlaySoundByName does.
    m_player.playFile(path);
}

void Sounds::PlaySoundResource(int number)
{
    const int i = number - FirstResource;
    if (i < 0 || i >= int(BuiltInNames.size()))
        return;
    m_player.playResource(QStringLiteral(":/sounds/") + QLatin1String(BuiltInNames.at(i))
                          + QStringLiteral(".wav"));
}
