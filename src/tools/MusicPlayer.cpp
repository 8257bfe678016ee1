/*
 * Plays a local file through Qt Multimedia, or hands out the player a registered factory makes.
 * The factory is consulted at each creation, so setting one leaves existing players alone.
 */
#include "MusicPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

const QString rsNoAudioOutput = QStringLiteral("No audio output is available.");

bool AudioOutputAvailable()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

namespace {

class TQtMusicPlayer : public TMusicPlayer {
public:
    ~TQtMusicPlayer() override { Stop(); }

    bool Play(const QString& fileName, QString& error) override
    {
        // The device is looked up on each call, so a changed default output counts from the next
        // Play.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            error = rsNoAudioOutput;
            return false;
        }
        FOutput = std::make_unique<QAudioOutput>(device);
        FPlayer = std::make_unique<QMediaPlayer>();
        FPlayer->setAudioOutput(FOutput.get());
        FPlayer->setSource(QUrl::fromLocalFile(fileName));
        FPlayer->play();
        return true;
    }

    void Stop() override
    {
        if (FPlayer)
            FPlayer->stop();
        // The player holds a plain pointer to the output, so it goes first.
        FPlayer.reset();
        FOutput.reset();
    }

private:
    std::unique_ptr<QAudioOutput> FOutput;
    std::unique_ptr<QMediaPlayer> FPlayer;
};

TMusicPlayerFactory& Factory()
{
    // Built on first use, hence ready even for a call during static initialisation.
    static TMusicPlayerFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<TMusicPlayer> CreateMusicPlayer()
{
    if (Factory())
        return Factory()();
    return std::make_unique<TQtMusicPlayer>();
}

void SetMusicPlayerFactory(TMusicPlayerFactory factory)
{
    Factory() = std::move(factory);
}
