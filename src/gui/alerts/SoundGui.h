#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QSoundEffect;
class TPrefs;

enum class TSound { Update, Error };

// The program's own sound, compiled in.
QUrl BuiltInSound(TSound sound);

// What an alert plays with these preferences: the built-in sound or the user's file; an
// empty address when the sound is switched off or no file is named.
QUrl SoundSource(TSound sound, const TPrefs &prefs);

// Play without waiting; a new sound replaces one still playing. A file that cannot be played
// gives the desktop's own beep, never a message; without an audio device nothing is heard.
void PlayUpdateSound(const TPrefs &prefs);
void PlayErrorSound(const TPrefs &prefs);

// The preferences dialog's "Test sound", with the dialog's present choices: shows "Unable to
// play the specified sound." when the file cannot be played, or when there is no audio device
// to play it on (the user would hear nothing and not know why).
void PlayTestSound(TSound sound, bool defaultSound, const QString &fileName);

// Whether the system offers an audio output device. Tests may answer instead (nullopt: ask
// the system again).
bool AudioOutputAvailable();
void SetAudioOutputForTests(std::optional<bool> available);

// The effect that plays the sound; null before its first use. For tests.
const QSoundEffect *SoundEffect(TSound sound);
// How often the sound was asked to play so far. For tests: without an audio device the
// effect cannot tell.
int SoundRequests(TSound sound);
