/*
 * Checks the codec that turns music scripts into packed note bytes and tone lists, and the bytes
 * back into script. Tables of scripts and expected bytes pin down the packing, and a round trip
 * then covers the byte values the encoder can produce, so a change to the packing has to hold in
 * both directions. Helpers pad short byte lists to full note arrays and decode arrays that must be
 * valid. The scripted UI is shared state that collects messages, so a test that provokes several
 * errors clears it in between.
 */
#include "MusicNotes.h"

#include "ScriptedUi.h"

#include <gtest/gtest.h>

namespace {

// 0xFF marks an entry without a note, so an empty list stands for no music. The list must fit the
// array, because std::copy does not check the destination's size.
TMusicNoteArray Notes(std::initializer_list<quint8> used)
{
    TMusicNoteArray a;
    a.fill(0xFF);
    std::copy(used.begin(), used.end(), a.begin());
    return a;
}

QString Script(const TMusicNoteArray& notes, bool prefix, bool spaces)
{
    QString s;
    EXPECT_TRUE(MusicNotesToScript(notes, prefix, spaces, s));
    return s;
}

// The codec's own tables give the bytes; spelling variants give the same byte.
TEST(MusicNotesTest, ScriptsEncodeToNoteBytes)
{
    // The low nibble is the note, from 0 for C to 11 for B. Bits 4 and 5 hold the octave minus 4,
    // and bits 6 and 7 the length: 0 for 1/8, 1 for 1/4, 2 for 1/2, 3 for 1/1. So 0x61 is C sharp,
    // octave 4 + 2, a quarter note. Pauses set both octave bits; nibble 12 uses the same lengths,
    // while nibble 13 runs from 1/128 up to 1/16, which makes P16 0xFD.
    const struct {
        const char* script;
        std::initializer_list<quint8> bytes;
    } cases[] = {
        {"C58", {0x10}},
        {"A42", {0x89}},
        {"A4 1/2", {0x89}},
        {"P128", {0x3D}},
        {"P 1/128", {0x3D}},
        {"P1", {0xFC}},
        {"P8", {0x3C}},
        {"P16", {0xFD}},
        {"C#6 1/4", {0x61}},
        {"Db64", {0x61}},
        {"B71\r\nBb4 8 P2", {0xFB, 0x0A, 0xBC}},
    };
    for (const auto& c : cases) {
        TMusicNoteArray notes;
        EXPECT_TRUE(MusicScriptToNotes(QLatin1String(c.script), 8, 0, notes, nullptr, 1, true)) << c.script;
        EXPECT_EQ(notes, Notes(c.bytes)) << c.script;
    }
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST(MusicNotesTest, ScriptErrorsNameWhatIsWrongAndWhere)
{
    QString long49;
    for (int i = 0; i < 49; ++i)
        long49 += QStringLiteral("C58 ");
    // Messages quote the script without its spaces and without the "1/" of a length, and indexes
    // count from 1 in that shortened text. A wrong note or octave is located at the offending
    // character, a wrong length at the start of its note: in "C58P3" the index is 4, the P, not 5.
    const struct {
        QString script;
        QString message;
    } cases[] = {
        {QStringLiteral("E#5"), QStringLiteral("Error in Music script!\n\"E#5\"\nWrong Note \"E#\" at index 2")},
        {QStringLiteral("c58"), QStringLiteral("Error in Music script!\n\"c58\"\nWrong Note \"c\" at index 1")},
        {QStringLiteral("C58 C84"), QStringLiteral("Error in Music script!\n\"C58C84\"\nWrong Octave \"C8\" at index 5")},
        {QStringLiteral("C53"), QStringLiteral("Error in Music script!\n\"C53\"\nWrong Length \"C53\" at index 1")},
        {QStringLiteral("A4 P3"), QStringLiteral("Error in Music script!\n\"A4P3\"\nWrong Length \"A4\" at index 1")},
        {QStringLiteral("C58 P 1/3"), QStringLiteral("Error in Music script!\n\"C58P3\"\nWrong Length \"P3\" at index 4")},
        {QStringLiteral("C58 C"), QStringLiteral("Missing script characters at the end")},
        {long49, QStringLiteral("Script too long!\n(Up to 48 Music Notes are valid)")},
    };
    for (const auto& c : cases) {
        // The last argument decides only whether a message appears; the script is refused either
        // way.
        for (bool show : {false, true}) {
            TestUi().Clear();
            TMusicNoteArray notes;
            EXPECT_FALSE(MusicScriptToNotes(c.script, 8, 0, notes, nullptr, 1, show)) << qPrintable(c.script);
            EXPECT_EQ(TestUi().MessageTexts(), show ? QStringList{c.message} : QStringList()) << qPrintable(c.script);
        }
    }
    // What parsed before the error stays; an empty script is no music, silently.
    TMusicNoteArray notes;
    EXPECT_FALSE(MusicScriptToNotes(QStringLiteral("C58 C84"), 8, 0, notes, nullptr, 1, false));
    EXPECT_EQ(notes, Notes({0x10}));
    TestUi().Clear();
    EXPECT_FALSE(MusicScriptToNotes(QString(), 8, 0, notes, nullptr, 1, true));
    EXPECT_EQ(notes, Notes({}));
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST(MusicNotesTest, NoteBytesDecodeToScript)
{
    const TMusicNoteArray notes = Notes({0x89, 0xFC});
    EXPECT_EQ(Script(notes, true, true), QStringLiteral("A4 1/2 P1/1"));
    EXPECT_EQ(Script(notes, false, false), QStringLiteral("A42P1"));
    EXPECT_EQ(Script(Notes({0x3E}), false, true), QStringLiteral("P128")); // 14 reads as the short pause
    EXPECT_EQ(Script(Notes({}), true, true), QString());

    QString s;
    // Nibble 15 is neither a note nor a pause, and 0x0F, unlike 0xFF, does not pass as an unused
    // entry. This index counts from 0, whereas script errors count from 1.
    EXPECT_FALSE(MusicNotesToScript(Notes({0x89, 0x0F}), false, false, s));
    EXPECT_EQ(s, QStringLiteral("A42Index 1:?"));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Error in Music data!\n\"A42Index 1:?\"")});
}

// Every byte the parser can produce survives bytes -> script -> bytes in each
// display form, and a written script reads back as itself.
TEST(MusicNotesTest, ScriptAndBytesRoundTrip)
{
    QList<quint8> canonical;
    for (int b = 0; b < 0xFF; ++b) {
        const int note = b & 0x0F, octave = (b >> 4) & 3;
        // Pauses count only with both octave bits set, since the parser writes them that way.
        // Nibble 14 is left out because it decodes as P128, which encodes back to nibble 13, so
        // its byte would not survive.
        if (note <= 11 || ((note == 12 || note == 13) && octave == 3))
            canonical << quint8(b);
    }
    ASSERT_EQ(canonical.size(), 12 * 16 + 2 * 4);
    // The 200 values do not fit one array, so they go through in groups; the last group is shorter
    // and keeps 0xFF in its tail.
    for (qsizetype start = 0; start < canonical.size(); start += MusicNoteCount) {
        TMusicNoteArray notes;
        notes.fill(0xFF);
        for (int i = 0; i < MusicNoteCount && start + i < canonical.size(); ++i)
            notes[size_t(i)] = canonical[start + i];
        for (bool prefix : {false, true}) {
            for (bool spaces : {false, true}) {
                const QString script = Script(notes, prefix, spaces);
                TMusicNoteArray back;
                ASSERT_TRUE(MusicScriptToNotes(script, 8, 0, back, nullptr, 1, true)) << qPrintable(script);
                EXPECT_EQ(back, notes) << qPrintable(script);
                EXPECT_EQ(Script(back, prefix, spaces), script);
            }
        }
    }
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST(MusicNotesTest, ToneListFollowsLengthAndInterval)
{
    struct Tone {
        double freq;
        quint32 ms;
    };
    // A 1/1 note lasts the length factor times 62.5 ms, and fractions of a millisecond are
    // dropped: with factor 8, 1/1 gives 500, 1/8 gives 62 and 1/128 gives 3. A nonzero interval
    // adds a silent tone, with frequency 0, after the note.
    const struct {
        const char* script;
        quint8 len, interval;
        QList<Tone> tones;
    } cases[] = {
        {"A41 C48 P128", 8, 0, {{440, 500}, {2093.0 / 8, 62}, {0, 3}}},
        {"A71 A48", 4, 0, {{3520, 250}, {440, 31}}},
        {"A48", 8, 15, {{440, 62}, {0, 29}}},
        {"A48", 15, 15, {{440, 62}}}, // configuration not set: factor 8, no interval
        {"A41", 0, 0, {{440, 62}}},   // factor 0 counts as 1
    };
    for (const auto& c : cases) {
        TSoundsArray sounds;
        sounds[3] = {{1, 1}}; // replaced, not appended to
        TMusicNoteArray notes;
        ASSERT_TRUE(MusicScriptToNotes(QLatin1String(c.script), c.len, c.interval, notes, &sounds, 3, false));
        ASSERT_EQ(sounds[3].size(), c.tones.size()) << c.script;
        for (qsizetype i = 0; i < c.tones.size(); ++i) {
            EXPECT_NEAR(sounds[3][i].Freq, c.tones[i].freq, 1e-9) << c.script << " tone " << i;
            EXPECT_EQ(sounds[3][i].len, c.tones[i].ms) << c.script << " tone " << i;
        }
        EXPECT_TRUE(sounds[1].isEmpty());
    }
}

TEST(MusicNotesTest, FixNotesCtoDKeepsLengthAndOctave)
{
    // Only the nibble changes: 0x10 (C) becomes 0x12 and 0x61 (C sharp) becomes 0x62, both D. The
    // pauses 0xFC and 0x3D stay. The result tells whether anything was changed, so a second pass
    // returns false.
    TMusicNoteArray notes = Notes({0x10, 0x61, 0x62, 0x89, 0xFC, 0x3D});
    EXPECT_TRUE(FixNotesCtoD(notes));
    EXPECT_EQ(notes, Notes({0x12, 0x62, 0x62, 0x89, 0xFC, 0x3D}));
    EXPECT_FALSE(FixNotesCtoD(notes));
}

TEST(MusicNotesTest, NumericPrefixTakesTheLongestNumber)
{
    // The arguments are a start index from 0 and the largest number of digits to take. A start on
    // a non-digit or at the end of the text gives an empty string.
    EXPECT_EQ(NumericPrefix(QStringLiteral("C58"), 2, 2), QStringLiteral("8"));
    EXPECT_EQ(NumericPrefix(QStringLiteral("A444"), 2, 2), QStringLiteral("44"));
    EXPECT_EQ(NumericPrefix(QStringLiteral("P128C5"), 1, 3), QStringLiteral("128"));
    EXPECT_EQ(NumericPrefix(QStringLiteral("C5X"), 2, 2), QString());
    EXPECT_EQ(NumericPrefix(QStringLiteral("C5"), 2, 2), QString());
}

} // namespace
