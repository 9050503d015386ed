/*
 * Plays sounds on two QSoundEffect members: a new file always cuts off the previous file, while a
 * built-in sound is dropped when either effect is still playing.
 */
#include "platform/qtsoundplayer.h"

#include <QUrl>

QtSoundPlayer::QtSoundPlayer(QObject *parent)
    : QObject(parent)
{}

void QtSoundPlayer::playFile(const QString &path)
{
    m_file.stop();
    m_file.setSource(QUrl::fromLocalFile(path));
    m_file.play();
}

void QtSoundPlayer::playResource(const QString &resourcePath)
{
    if (m_builtIn.isPlaying() || m_file.isPlaying())
        return;
    m_builtIn.setSource(QUrl(QStringLiteral("qrc") + resourcePath));
    m_builtIn.play();
}
