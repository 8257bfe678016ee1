/*
 * Converts start-up melodies between script text, packed note bytes and lists of timed tones, and
 * mixes such lists into a WAV file. Parsing strips the script, then matches note, octave and
 * length against the tables in turn; the rows found supply both the bits of the note byte and the
 * pitch and duration of the tone. Octave and length bits are row numbers, so reordering those
 * tables would change what stored bytes mean. Rendering reads the tone lists alone, so they must
 * be filled beforehand.
 */
#include "MusicNotes.h"

#include "FileUtils.h"
#include "MsgDialogs.h"
#include "StringFormat.h"

#include <QtEndian>
#include <cmath>
#include <numbers>
#include <vector>

// Two spellings of one pitch share a Value, and searches take the first match: Db parses to 1, but
// 1 is written back as C#. The P rows give pauses their name when decoding, where 14 reads as P
// too.
const std::array<TMusicNote, 20> MusicNoteTable = {{
    {0, "C", 2093.0},   {1, "C#", 2217.46}, {1, "Db", 2217.46}, {2, "D", 2349.32},  {3, "D#", 2489.02},
    {3, "Eb", 2489.02}, {4, "E", 2637.02},  {5, "F", 2793.83},  {6, "F#", 2959.96}, {6, "Gb", 2959.96},
    {7, "G", 3135.96},  {8, "G#", 3322.44}, {8, "Ab", 3322.44}, {9, "A", 3520.0},   {10, "A#", 3729.31},
    {10, "Bb", 3729.31}, {11, "B", 3951.07}, {12, "P", 0},      {13, "P", 0},       {14, "P", 0},
}};

// Divi brings the octave 7 frequency down: A in octave 4 is 3520 / 8 = 440 Hz.
const std::array<TOctave, 4> OctaveTable = {{{"4", 8}, {"5", 4}, {"6", 2}, {"7", 1}}};

const std::array<TNoteLen, 4> NoteLenTable = {{{"8", 8}, {"4", 4}, {"2", 2}, {"1", 1}}};

// A length index has only two bits, so the eight rows are shared out: short pauses use rows 0 to
// 3, long pauses rows 4 to 7, stored less 4.
const std::array<TNoteLen, 8> PauseLenTable = {
    {{"128", 128}, {"64", 64}, {"32", 32}, {"16", 16}, {"8", 8}, {"4", 4}, {"2", 2}, {"1", 1}}};

namespace {

constexpr quint8 NoteLongPause = 12;
constexpr quint8 NoteShortPause = 13;
constexpr quint8 PauseOctaveIndex = 3;
constexpr quint32 WholeNoteMs = 500;
constexpr int SampleRate = 44100;

// Exact, case-sensitive search. Row 0 is a valid result, so a miss is -1. An empty id matches no
// row, which is how a script that breaks off early is caught.
template <class Table>
int IndexOfId(const Table& table, const QString& id)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (id == QLatin1String(table[i].ID))
            return int(i);
    return -1;
}

const TMusicNote* NoteByValue(quint8 value)
{
    for (const TMusicNote& n : MusicNoteTable)
        if (n.Value == value)
            return &n;
    return nullptr;
}

// Blanks and line breaks go before "1/", so a split numerator is still found: "C5 1 /8" becomes
// "C58".
QString CleanScript(const QString& script)
{
    QString s = script;
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1String("1/"));
    return s;
}

QString TrimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) <= QLatin1Char(' '))
        --n;
    return s.left(n);
}

} // namespace

QString NumericPrefix(const QString& Text, int Position, int MaxCount)
{
    if (Position < 0 || Position >= Text.size())
        return {};
    // Tries the longest piece first, so that 128 is not cut to 12 or 1, and never reaches past the
    // end of the text.
    for (int len = std::min<int>(MaxCount, int(Text.size()) - Position); len > 0; --len) {
        const QString part = Text.mid(Position, len);
        int v = 0;
        if (TryStrToInt(part, v) && v >= 0)
            return part;
    }
    return {};
}

bool MusicScriptIsEmpty(const QString& Script)
{
    return CleanScript(Script).isEmpty();
}

bool MusicScriptToNotes(const QString& Script, quint8 NoteLen, quint8 NoteInterval, TMusicNoteArray& Notes,
                        PSoundsArray Sounds, int EscIndex, bool showErrors)
{
    TSounds* sounds = Sounds ? &(*Sounds)[EscIndex] : nullptr;
    if (sounds)
        sounds->clear();
    // A melody shorter than the array ends in unused marks. After a failure Notes and the tone
    // list hold what was parsed before the bad note.
    Notes.fill(0xFF);
    const QString s = CleanScript(Script);

    auto fail = [showErrors](const QString& msg) {
        if (showErrors)
            ShowError(msg);
        return false;
    };

    int p = 0; // 0-based; messages count from 1
    int n = 0;
    for (;;) {
        // The end is tested before the count, so exactly 48 notes pass and a 49th fails.
        if (p >= s.size())
            return n > 0;
        if (n == MusicNoteCount)
            return fail(FormatEsc(QStringLiteral("Script too long!\\n(Up to %d Music Notes are valid)"), MusicNoteCount));
        // A note takes at least two characters; this test also keeps the reads at p + 1 below
        // inside the string.
        if (p == s.size() - 1)
            return fail(FormatEsc(QStringLiteral("Missing script characters at the end")));

        QString name = s.mid(p, 1);
        if (s.at(p + 1) == QLatin1Char('#') || s.at(p + 1) == QLatin1Char('b'))
            name += s.at(p + 1);
        const int noteRow = IndexOfId(MusicNoteTable, name);
        if (noteRow < 0)
            return fail(FormatEsc(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Note \"%s\" at index %d"), s,
                                  name, p + int(name.size())));
        const TMusicNote& note = MusicNoteTable[size_t(noteRow)];
        int q = p + int(name.size());

        quint8 noteNum, octaveIdx, lengthIdx;
        quint32 lengthDivi;
        double freq = 0;
        QString lengthText;
        if (name != QLatin1String("P")) {
            const QString octave = s.mid(q, 1);
            const int oi = IndexOfId(OctaveTable, octave);
            if (oi < 0)
                return fail(FormatEsc(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Octave \"%s%s\" at index %d"),
                                      s, name, octave, q + 1));
            ++q;
            lengthText = NumericPrefix(s, q, 2);
            const int li = IndexOfId(NoteLenTable, lengthText);
            if (li < 0)
                return fail(FormatEsc(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s%s\" at index %d"),
                                      s, name, octave, lengthText, p + 1));
            noteNum = note.Value;
            octaveIdx = quint8(oi);
            lengthIdx = quint8(li);
            lengthDivi = NoteLenTable[size_t(li)].Divi;
            freq = note.Freq / OctaveTable[size_t(oi)].Divi;
        } else {
            lengthText = NumericPrefix(s, q, 3);
            const int row = IndexOfId(PauseLenTable, lengthText);
            if (row < 0)
                return fail(FormatEsc(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s\" at index %d"),
                                      s, QStringLiteral("P"), lengthText, p + 1));
            lengthDivi = PauseLenTable[size_t(row)].Divi;
            // Pauses of 1/8 and longer are the long pause, the others the short one.
            if (lengthDivi < 9) {
                // P 1/4 is row 5 and stores 1 with note 12; P 1/16 is row 3 and stores 3 with note
                // 13.
                noteNum = NoteLongPause;
                lengthIdx = quint8(row - 4);
            } else {
                noteNum = NoteShortPause;
                lengthIdx = quint8(row);
            }
            octaveIdx = PauseOctaveIndex;
        }
        p = q + int(lengthText.size());
        // C# in octave 6 with length 1/4 gives 1 * 64 + 2 * 16 + 1 = 0x61. Note numbers stop at 13
        // here, so no parsed note can equal the unused mark 0xFF.
        Notes[size_t(n++)] = quint8(lengthIdx * 64 + octaveIdx * 16 + noteNum);

        // An unset configuration plays as factor 8, no interval.
        if (NoteLen == 15 && NoteInterval == 15) {
            NoteLen = 8;
            NoteInterval = 0;
        }
        if (sounds) {
            // NoteLen counts in eighths, with 0 taken as 1. The first division drops its fraction:
            // 1/4 at factor 8 gives 125 ms, 1/128 gives 3 ms.
            const quint32 duration = ((WholeNoteMs / lengthDivi) * (NoteLen ? NoteLen : 1)) >> 3;
            sounds->append({freq, duration});
            const quint32 gap = NoteInterval * duration;
            // The interval counts in 1/32 of the note's duration: 4 after a 125 ms note gives 500
            // >> 5 = 15 ms of silence. Under 32 the result would be 0 ms, so no entry is added.
            if (gap >= 32)
                sounds->append({0, gap >> 5});
        }
    }
}

bool MusicNotesToScript(const TMusicNoteArray& Notes, bool WithLengthPrefix, bool WithSpaces, QString& Script)
{
    const QString prefix = WithLengthPrefix ? QStringLiteral("1/") : QString();
    const QString sep = WithSpaces ? QStringLiteral(" ") : QString();
    bool ok = true;
    QString script;
    for (int i = 0; i < MusicNoteCount; ++i) {
        const quint8 b = Notes[size_t(i)];
        if (b == 0xFF)
            continue;
        const quint8 noteNum = b & 0x0F;
        const int octaveIdx = (b >> 4) & 0x03;
        int lengthIdx = b >> 6;
        const TMusicNote* note = NoteByValue(noteNum);
        // Only note number 15 has no row. It leaves a marker such as "Index 3:?" and decoding goes
        // on, so Script still shows the notes that can be read.
        if (!note) {
            ok = false;
            script += Format(QStringLiteral("Index %d:%s"), i, QStringLiteral("?")) + sep;
        } else if (QLatin1String(note->ID) != QLatin1String("P")) {
            script += QLatin1String(note->ID) + QLatin1String(OctaveTable[size_t(octaveIdx)].ID) + sep + prefix +
                      QLatin1String(NoteLenTable[size_t(lengthIdx)].ID) + sep;
        } else {
            if (noteNum == NoteLongPause)
                lengthIdx += 4;
            script += QStringLiteral("P") + prefix + QLatin1String(PauseLenTable[size_t(lengthIdx)].ID) + sep;
        }
    }
    Script = TrimRight(script);
    if (!ok)
        ShowError(FormatEsc(QStringLiteral("Error in Music data!\\n\"%s\""), Script));
    return ok;
}

bool FixNotesCtoD(TMusicNoteArray& Notes)
{
    bool changed = false;
    for (quint8& b : Notes) {
        if (b == 0xFF || (b & 0x0F) > 1)
            continue;
        // Length and octave bits are kept: 0x61 becomes 0x62.
        b = quint8((b & 0xF0) | 2);
        changed = true;
    }
    return changed;
}

namespace {

// Gives sample k of a tone, between -1 and 1. x counts the cycles elapsed and its fraction is the
// place within the cycle. The pulse form divides by freq, so it must be above 0; MusicToWave
// leaves silences out before calling.
double WaveValue(TWaveForm form, double freq, qint64 k)
{
    const double x = freq * double(k) / SampleRate;
    switch (form) {
    case wfSinus:
        return std::sin(2 * std::numbers::pi * x);
    case wfSawtooth:
        return -1 + 2 * (x - std::trunc(x));
    // The quarter-cycle shift makes the triangle start at 0 like the sine, with its peak at x =
    // 0.25 and its trough at 0.75.
    case wfTriangle: {
        const double x1 = x + 0.25;
        return -1 + std::fabs(4 * (x1 - std::trunc(x1 + 0.5)));
    }
    case wfPulse: {
        // Works in whole samples: at 440 Hz the period is 100, with 1 for the last 5 samples and
        // -1 for the 95 before them.
        const qint64 period = std::max<qint64>(1, qint64(std::nearbyint(SampleRate / freq)));
        return k % period >= period - period * 5 / 100 ? 1 : -1;
    }
    }
    return 0;
}

qint64 SampleCount(const TSound& s)
{
    // The fraction is dropped for each sound: 125 ms gives 5512 samples. MusicToWave must size its
    // buffer and advance through it with this same count, or the mixing would write past the end.
    return qint64(s.len) * SampleRate / 1000;
}

void PutLE16(QByteArray& b, quint16 v)
{
    char d[2];
    qToLittleEndian(v, d);
    b.append(d, 2);
}

void PutLE32(QByteArray& b, quint32 v)
{
    char d[4];
    qToLittleEndian(v, d);
    b.append(d, 4);
}

} // namespace

bool MusicToWave(const QString& FileName, PSoundsArray Sounds, int EscIndex, TWaveForm WaveForm, bool OctaveLower)
{
    if (!Sounds || EscIndex < 0 || EscIndex > 8)
        return false;
    const int first = EscIndex == 0 ? 1 : EscIndex;
    const int last = EscIndex == 0 ? 8 : EscIndex;

    const TWAVEFORMATEX fmt{1, 1, SampleRate, SampleRate * 2, 2, 16, 0};

    // This changes the caller's lists before the length checks, so calling again with the flag set
    // lowers them by another octave.
    if (OctaveLower)
        for (int e = first; e <= last; ++e)
            for (TSound& s : (*Sounds)[e])
                if (s.Freq > 0)
                    s.Freq /= 2;

    // The slots play at the same time, so the longest list sets the length, not the sum of all
    // lists.
    qint64 n = 0;
    int active = 0;
    for (int e = first; e <= last; ++e) {
        qint64 len = 0;
        for (const TSound& s : (*Sounds)[e])
            len += SampleCount(s);
        n = std::max(n, len);
        if (len > 0)
            ++active;
    }
    // The data size must fit the 32-bit chunk sizes.
    if (n == 0 || n * 2 + 40 > qint64(UINT32_MAX))
        return false;
    if (EscIndex != 0)
        active = 1;
    // Percent of full scale for each sounding slot, rounded down: three slots get 26 each. The
    // shares add up to 80 at most, so the mixed peaks fit 16 bits. active cannot be 0 here,
    // because n == 0 has already returned.
    const int amplitude = 80 / active;

    std::vector<qint32> acc(size_t(n), 0);
    for (int e = first; e <= last; ++e) {
        qint64 pos = 0;
        for (const TSound& s : (*Sounds)[e]) {
            const qint64 count = SampleCount(s);
            if (s.Freq > 0)
                for (qint64 k = 0; k < count; ++k)
                    acc[size_t(pos + k)] +=
                        qint32(std::nearbyint(amplitude * WaveValue(WaveForm, s.Freq, k) / 100 * 65535 * 0.5));
            // Silence adds nothing to the samples but still moves pos, which keeps later tones in
            // time.
            pos += count;
        }
    }

    QByteArray data;
    data.reserve(qsizetype(48 + n * 2));
    data.append("RIFF");
    // Counts what follows this field: 4 bytes for WAVE, 28 for the format chunk, 8 for the data
    // header and 2 for each sample.
    PutLE32(data, quint32(n * 2 + 40));
    data.append("WAVEfmt ");
    PutLE32(data, 20);
    PutLE16(data, fmt.wFormatTag);
    PutLE16(data, fmt.nChannels);
    PutLE32(data, fmt.nSamplesPerSec);
    PutLE32(data, fmt.nAvgBytesPerSec);
    PutLE16(data, fmt.nBlockAlign);
    PutLE16(data, fmt.wBitsPerSample);
    PutLE16(data, fmt.cbSize);
    PutLE16(data, 0); // the record is padded to the chunk size of 20
    data.append("data");
    PutLE32(data, quint32(n * 2));
    for (qint32 v : acc)
        PutLE16(data, quint16(v));

    return SaveBytesToFile(FileName, data);
}
