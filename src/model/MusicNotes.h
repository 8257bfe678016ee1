#pragma once
// Start-up music: script text <-> the ESC's note bytes, tone lists for
// preview, and rendering tone lists into a WAV file.
//
// Note byte: bits 0-3 note number (0..11 C..B, 12 long pause, 13 short
// pause), bits 4-5 octave index (octaves 4..7; 3 for pauses), bits 6-7
// length index. 0xFF is an unused note.

#include <QList>
#include <QString>
#include <array>
#include <cstdint>

// Notes of one melody; the same count as the note array of the settings block.
constexpr int MusicNoteCount = 48;
using TMusicNoteArray = std::array<quint8, MusicNoteCount>;

struct TMusicNote {
    quint8 Value;
    const char* ID;
    double Freq; // Hz, octave 7
};
struct TOctave {
    const char* ID;
    quint8 Divi;
};
struct TNoteLen {
    const char* ID;
    quint8 Divi;
};

// The lookup tables, in the order the codec searches them.
extern const std::array<TMusicNote, 20> MusicNoteTable;
extern const std::array<TOctave, 4> OctaveTable;      // by octave index
extern const std::array<TNoteLen, 4> NoteLenTable;  // by length index
extern const std::array<TNoteLen, 8> PauseLenTable;  // 1/128 .. 1/1

// One ESC's music.
struct TTorvanMusic {
    TMusicNoteArray Eep_Note_Array;
    quint8 Eep_Note_Config = 0xFF; // high nibble length factor (8 = nominal), low nibble interval
    TTorvanMusic() { Eep_Note_Array.fill(0xFF); }
};

// Per ESC slot, indexed 1 to 8.
template <class T>
class TEscSlots {
public:
    T& operator[](int escIndex) { return FItems.at(size_t(escIndex - 1)); }
    const T& operator[](int escIndex) const { return FItems.at(size_t(escIndex - 1)); }

private:
    std::array<T, 8> FItems{};
};

using TTorvanMusicAr = TEscSlots<TTorvanMusic>;
using PTorvanMusicAr = TTorvanMusicAr*;

struct TSound {
    double Freq = 0; // Hz; 0 = silence
    quint32 len = 0; // ms
};
using TSounds = QList<TSound>;
using TSoundsArray = TEscSlots<TSounds>;
using PSoundsArray = TSoundsArray*;

enum TWaveForm { wfSinus = 0, wfSawtooth = 1, wfTriangle = 2, wfPulse = 3 };

// The WAV format record as written to the file.
struct TWAVEFORMATEX {
    quint16 wFormatTag;
    quint16 nChannels;
    quint32 nSamplesPerSec;
    quint32 nAvgBytesPerSec;
    quint16 nBlockAlign;
    quint16 wBitsPerSample;
    quint16 cbSize;
};

// Parses Script into Notes (and, with Sounds, into the tone list of slot
// EscIndex). True when the whole script parsed and held at least one note.
// Error boxes only when showErrors (a script empty once cleaned gets none).
bool MusicScriptToNotes(const QString& Script, quint8 NoteLen, quint8 NoteInterval, TMusicNoteArray& Notes,
                        PSoundsArray Sounds, int EscIndex, bool showErrors);

// True when nothing is left of Script once blanks, line breaks and the "1/"
// numerators are taken out: it names no note.
bool MusicScriptIsEmpty(const QString& Script);

// Script text of a note array; false (with an error box) when a used byte
// does not decode.
bool MusicNotesToScript(const TMusicNoteArray& Notes, bool WithLengthPrefix, bool WithSpaces, QString& Script);

// Renders slot EscIndex, or all eight slots mixed when EscIndex is 0, into a
// 44.1 kHz 16-bit mono WAV file. With OctaveLower the rendered tone lists are
// lowered by one octave in place. False when there is nothing to render or
// the file could not be written.
bool MusicToWave(const QString& FileName, PSoundsArray Sounds, int EscIndex, TWaveForm WaveForm, bool OctaveLower);

// The longest run of up to MaxCount characters from Position (0-based) that
// reads as a non-negative integer; empty when none.
QString NumericPrefix(const QString& Text, int Position, int MaxCount);

// Replaces the notes C and C#/Db by D in every used byte; true when any changed.
bool FixNotesCtoD(TMusicNoteArray& Notes);
