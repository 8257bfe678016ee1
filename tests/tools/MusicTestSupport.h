#pragma once
// Settings objects with and without music for the music editor tests.

#include "MusicNotes.h"
#include "SettingsFixtures.h"
#include "Torvan.h"

#include <QString>
#include <gtest/gtest.h>

namespace MusicTest {

// A settings object read from a valid block of the given layout revision
// (41 and later hold music), with the given music.
inline TTorvan ReadTorvan(uint8_t layoutRev = 46, const QString& script = QStringLiteral("D58 A42"),
                          uint8_t config = 0x80)
{
    SettingsFixtures::TBlockParams p;
    p.LayoutRev = layoutRev;
    if (layoutRev < 41)
        p.Sub = 30; // the firmware of that layout
    QByteArray block = SettingsFixtures::MakePlainBlock(p);
    if (layoutRev >= 41) {
        TMusicNoteArray notes;
        notes.fill(0xFF);
        if (!script.isEmpty()) {
            EXPECT_TRUE(MusicScriptToNotes(script, 8, 0, notes, nullptr, 1, false)) << script.toStdString();
        }
        std::memcpy(block.data() + 144, notes.data(), notes.size());
        block[28] = char(config);
    }
    TTorvan t;
    t.ReadSetupFromBinString(block, false);
    return t;
}

inline TMusicNoteArray Notes(const QString& script)
{
    TMusicNoteArray notes;
    MusicScriptToNotes(script, 8, 0, notes, nullptr, 1, false);
    return notes;
}

} // namespace MusicTest
