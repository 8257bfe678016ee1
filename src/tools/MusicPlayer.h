#pragma once
// Playback of a rendered music file through the computer's speakers, behind
// a small interface so that the editors need not know the audio framework
// (and tests can put a recording player in its place).

#include <QString>
#include <functional>
#include <memory>

class TMusicPlayer {
public:
    virtual ~TMusicPlayer() = default;
    // Starts playing the file and returns at once; false with the reason in
    // error when it cannot play (no audio output, say).
    virtual bool Play(const QString& fileName, QString& error) = 0;
    virtual void Stop() = 0;
};

// The system has an audio output to play through.
bool AudioOutputAvailable();

// The text shown when there is nothing to play through.
extern const QString rsNoAudioOutput;

// A new player: the Qt Multimedia one unless a factory is set.
std::unique_ptr<TMusicPlayer> CreateMusicPlayer();
using TMusicPlayerFactory = std::function<std::unique_ptr<TMusicPlayer>()>;
// An empty factory restores the Qt Multimedia player.
void SetMusicPlayerFactory(TMusicPlayerFactory factory);
