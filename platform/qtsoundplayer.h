#pragma once

#include "platform/soundplayer.h"

#include <QObject>
#include <QSoundEffect>

// SoundPlayer on QSoundEffect: one effect for files, one for built-in sounds.
class QtSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtSoundPlayer)

public:
    explicit QtSoundPlayer(QObject *parent = nullptr);

    void playFile(const QString &path) override;
    void playResource(const QString &resourcePath) override;

private:
    QSoundEffect m_file;
    QSoundEffect m_builtIn;
};
