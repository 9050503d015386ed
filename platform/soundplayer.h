#pragma once

#include <QString>

// Plays short wave sounds without blocking. Failures are ignored.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // Cuts off a file sound that is still playing.
    virtual void playFile(const QString &path) = 0;
    // A built-in sound (a resource path); skipped while another built-in sound plays.
    virtual void playResource(const QString &resourcePath) = 0;
};
