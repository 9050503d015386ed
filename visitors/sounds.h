#pragma once

#include <QString>

struct AppSettings;
class SoundPlayer;

// The five named sounds: a file "sound/<name>.wav" in the program folder overrides the
// built-in sound of that name; the setting PlaySound 0 silences both.
class Sounds final
{
public:
    Sounds(const AppSettings &settings, const QString &programFolder, SoundPlayer &player);

    void PlaySoundByName(const QString &name);
    void PlayWaveFile(const QString &path);
    // 101 "msg", 102 "online", 103 "system", 104 "ring", 105 "snapshot"; others play nothing.
    void PlaySoundResource(int number);

private:
    const AppSettings &m_settings;
    QString m_programFolder;
    SoundPlayer &m_player;
};
