#include "alerts/SoundGui.h"

#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <array>
#include <memory>

namespace {

// One effect per sound, loaded once and reused; it must stay alive while it plays.
struct TPlayer
{
    std::unique_ptr<QSoundEffect> Effect;
    bool WaitingToPlay = false; // play as soon as the source has loaded
    bool Report = false; // a failure shows the test's message instead of the beep
    int Requests = 0;
};

std::array<TPlayer, 2> &players()
{
    static std::array<TPlayer, 2> list;
    static const bool cleanup = [] {
        // Gone while the application still exists: the audio backend needs it.
        qAddPostRoutine([] {
            for (TPlayer &p : players())
                p.Effect.reset();
        });
        return true;
    }();
    Q_UNUSED(cleanup);
    return list;
}

TPlayer &player(TSound sound)
{
    return players()[sound == TSound::Update ? 0 : 1];
}

void failed(const TPlayer &p)
{
    if (p.Report)
        ShowMessage(QStringLiteral("Unable to play the specified sound."), MsgIcon::Error);
    else
        QApplication::beep(); // stands in for the system's default sound
}

void statusChanged(TPlayer &p)
{
    if (!p.WaitingToPlay)
        return;
    switch (p.Effect->status()) {
    case QSoundEffect::Ready:
        p.WaitingToPlay = false;
        p.Effect->play();
        break;
    case QSoundEffect::Error:
        p.WaitingToPlay = false;
        failed(p);
        break;
    default:
        break; // still loading
    }
}

std::optional<bool> &audioOutputForTests()
{
    static std::optional<bool> available;
    return available;
}

void play(TSound sound, const QUrl &source, bool report)
{
    for (TPlayer &other : players()) {
        other.WaitingToPlay = false;
        if (other.Effect)
            other.Effect->stop();
    }
    TPlayer &p = player(sound);
    p.Report = report;
    ++p.Requests;
    // An empty file would never finish loading (neither ready nor failed): it fails now.
    const QFileInfo file(source.isLocalFile() ? source.toLocalFile() : QString());
    if (source.isEmpty() || (file.isFile() && file.size() == 0)) {
        failed(p);
        return;
    }
    // Without a device the effect still loads and "plays", and nothing is heard: the Test
    // button says so, an alert stays silent.
    if (report && !AudioOutputAvailable()) {
        failed(p);
        return;
    }
    if (!p.Effect) {
        p.Effect = std::make_unique<QSoundEffect>();
        QObject::connect(p.Effect.get(), &QSoundEffect::statusChanged, p.Effect.get(),
                         [sound] { statusChanged(player(sound)); });
    }
    p.WaitingToPlay = true;
    // A user's file is read afresh each time, so that a replaced or removed file is noticed;
    // the built-in sounds stay loaded.
    if (p.Effect->source() != source || source.isLocalFile()) {
        p.Effect->setSource(QUrl());
        p.Effect->setSource(source); // the outcome arrives through statusChanged
    }
    statusChanged(p); // already loaded, or failed at once
}

} // namespace

QUrl BuiltInSound(TSound sound)
{
    return QUrl(sound == TSound::Update ? QStringLiteral("qrc:/sounds/update.wav")
                                        : QStringLiteral("qrc:/sounds/error.wav"));
}

QUrl SoundSource(TSound sound, const TPrefs &prefs)
{
    const bool update = sound == TSound::Update;
    if (!(update ? prefs.Sound : prefs.ErrorSound))
        return {};
    if (update ? prefs.DefSound : prefs.ErrorDefSound)
        return BuiltInSound(sound);
    return QUrl::fromLocalFile(update ? prefs.SoundFile : prefs.ErrorSoundFile);
}

void PlayUpdateSound(const TPrefs &prefs)
{
    if (prefs.Sound)
        play(TSound::Update, SoundSource(TSound::Update, prefs), false);
}

void PlayErrorSound(const TPrefs &prefs)
{
    if (prefs.ErrorSound)
        play(TSound::Error, SoundSource(TSound::Error, prefs), false);
}

void PlayTestSound(TSound sound, bool defaultSound, const QString &fileName)
{
    play(sound, defaultSound ? BuiltInSound(sound) : QUrl::fromLocalFile(fileName), true);
}

bool AudioOutputAvailable()
{
    if (audioOutputForTests())
        return *audioOutputForTests();
    return !QMediaDevices::audioOutputs().isEmpty();
}

void SetAudioOutputForTests(std::optional<bool> available)
{
    audioOutputForTests() = available;
}

const QSoundEffect *SoundEffect(TSound sound)
{
    return player(sound).Effect.get();
}

int SoundRequests(TSound sound)
{
    return player(sound).Requests;
}
