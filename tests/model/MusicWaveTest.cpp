// Rendering tone lists to WAV, read back by Python's wave module.

#include "MusicNotes.h"

#include "PeerProcess.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<qint16> Samples(const QByteArray& wav)
{
    // Samples begin after 48 bytes: 12 for the RIFF header, 8 + 20 for the format chunk and 8 for
    // the data chunk's header. The more common 16-byte format chunk would put them at 44. An
    // unreadable file yields an empty list, so callers check the size before using elements.
    QList<qint16> s;
    for (qsizetype i = 48; i + 1 < wav.size(); i += 2)
        s << qFromLittleEndian<qint16>(wav.constData() + i);
    return s;
}

// One line per file from the independent reader: rate, channels, bits, frames, dominant Hz.
QList<QStringList> WavInfo(const QStringList& files)
{
    // One process handles all files, and its output lines are matched to them by position. The
    // checks below do not stop the test, as ASSERT needs a void function; after a failure the
    // caller's size checks catch the short result.
    const TPeerResult r =
        RunPeer(QStringLiteral("python3"), QStringList{FixturePath(QStringLiteral("music/wavinfo.py"))} + files);
    EXPECT_TRUE(r.Found) << "python3 is missing: run scripts/install-deps.sh";
    EXPECT_TRUE(r.Ok()) << r.Err.constData();
    QList<QStringList> lines;
    for (const QByteArray& line : r.Out.trimmed().split('\n'))
        lines << QString::fromLatin1(line).split(QLatin1Char(' '));
    return lines;
}

// Leaves the other slots empty, so rendering a different slot has nothing to play.
TSoundsArray OneTone(int slot, double freq, quint32 ms)
{
    TSoundsArray a;
    a[slot] = {{freq, ms}};
    return a;
}

TEST(MusicWaveTest, HalfSecondA4IsRenderedAs440Hz)
{
    QTemporaryDir dir;
    QStringList files;
    for (TWaveForm form : {wfSinus, wfSawtooth}) {
        TSoundsArray sounds;
        TMusicNoteArray notes;
        // A 1/1 note at length factor 8 lasts 500 ms, which is 22050 frames at 44100 Hz.
        ASSERT_TRUE(MusicScriptToNotes(QStringLiteral("A4 1/1"), 8, 0, notes, &sounds, 2, true));
        files << dir.filePath(QStringLiteral("a4_%1.wav").arg(int(form)));
        ASSERT_TRUE(MusicToWave(files.last(), &sounds, 2, form, false));
    }
    TSoundsArray lower = OneTone(5, 440, 500);
    files << dir.filePath(QStringLiteral("lower.wav"));
    ASSERT_TRUE(MusicToWave(files.last(), &lower, 5, wfSawtooth, true));
    // The lower option halves the frequency in the caller's own tone list, so rendering the same
    // list again with it would go down another octave.
    EXPECT_EQ(lower[5].first().Freq, 220); // lowered in place

    const QList<QStringList> info = WavInfo(files);
    ASSERT_EQ(info.size(), files.size());
    const double expectedHz[] = {440, 440, 220};
    for (qsizetype i = 0; i < files.size(); ++i) {
        ASSERT_EQ(info[i].size(), 5) << qPrintable(info[i].join(' '));
        EXPECT_EQ(info[i].mid(0, 4), (QStringList{"44100", "1", "16", "22050"})) << qPrintable(files[i]);
        EXPECT_NEAR(info[i][4].toDouble(), expectedHz[i], expectedHz[i] * 0.01) << qPrintable(files[i]);
    }

    // The chunk layout: a 20-byte format chunk (18-byte record, two zero bytes).
    const QByteArray wav = ReadAll(files.first());
    ASSERT_EQ(wav.size(), 48 + 44100);
    // The RIFF size leaves out its own 8-byte header: 0xAC6C is 44140, or 48 + 44100 - 8. The
    // explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(wav.left(16), QByteArray("RIFF\x6C\xAC\x00\x00WAVEfmt ", 16));
    // Little-endian fields: chunk size 20, PCM, one channel, 44100 Hz, 88200 bytes per second
    // (0x15888), 2 bytes per frame, 16 bits, then the zero extension size and the padding.
    EXPECT_EQ(wav.mid(16, 24).toHex(), QByteArray("14000000" "0100" "0100" "44ac0000" "88580100" "0200" "1000" "0000" "0000"));
    EXPECT_EQ(wav.mid(40, 8), QByteArray("data\x44\xAC\x00\x00", 8));
}

TEST(MusicWaveTest, WaveFormsStartAndSpanAsDrawn)
{
    const struct {
        TWaveForm form;
        qint16 first;
        int positive; // samples above zero in 22050
    } cases[] = {
        {wfSinus, 0, 11025},
        {wfSawtooth, -26214, 11025},
        {wfTriangle, 0, 11025},
        {wfPulse, -26214, 1100}, // 5 % of each 100-sample period
    };
    // 0.8 * 32767 is 26213.6, rounded up.
    const int peak = 26214; // 80 % of full scale
    QTemporaryDir dir;
    for (const auto& c : cases) {
        TSoundsArray sounds = OneTone(1, 440, 500);
        const QString path = dir.filePath(QStringLiteral("w.wav"));
        ASSERT_TRUE(MusicToWave(path, &sounds, 1, c.form, false));
        const QList<qint16> s = Samples(ReadAll(path));
        // Must stop the test on a mismatch, since the code below dereferences the first, largest
        // and smallest sample.
        ASSERT_EQ(s.size(), 22050);
        EXPECT_EQ(s.first(), c.first) << c.form;
        const qint16 max = *std::max_element(s.begin(), s.end());
        const qint16 min = *std::min_element(s.begin(), s.end());
        // Samples need not fall exactly on the crest, so the extremes may stay up to 1 % inside
        // the peak but never go beyond it.
        EXPECT_TRUE(max <= peak && max >= peak * 0.99) << c.form << ": " << max;
        EXPECT_TRUE(min >= -peak && min <= -peak * 0.99) << c.form << ": " << min;
        const auto positive = std::count_if(s.begin(), s.end(), [](qint16 v) { return v > 0; });
        EXPECT_NEAR(double(positive), c.positive, c.positive * 0.01) << c.form;
    }
}

TEST(MusicWaveTest, AllSlotsMixAtSharedAmplitude)
{
    QTemporaryDir dir;
    const QString single = dir.filePath(QStringLiteral("single.wav"));
    const QString mixed = dir.filePath(QStringLiteral("mixed.wav"));
    TSoundsArray one = OneTone(4, 440, 500);
    ASSERT_TRUE(MusicToWave(single, &one, 4, wfSinus, false));

    // Three active slots share 80 % as 26 % each. Two of them sound at any
    // time: slot 5 starts its tone after a silence, when slot 2 has ended
    // (after 110 whole periods, so in phase). The file is as long as the longest slot.
    TSoundsArray three;
    // The share is a whole percentage, 80 / 3 = 26, and depends on how many slots have tones, not
    // on how many sound at that moment. Slot number 0 in the call below asks for the mix of all
    // slots.
    three[2] = {{440, 250}};
    three[5] = {{0, 250}, {440, 250}};
    three[7] = {{440, 500}};
    ASSERT_TRUE(MusicToWave(mixed, &three, 0, wfSinus, false));
    const QList<qint16> a = Samples(ReadAll(single));
    const QList<qint16> m = Samples(ReadAll(mixed));
    ASSERT_EQ(m.size(), a.size());
    // Two tones at 26 % against one at 80 % scale each sample by 52 / 80 = 0.65. The tolerance of
    // 2 absorbs the rounding of the separate tones.
    for (qsizetype k = 0; k < a.size(); ++k)
        ASSERT_NEAR(m[k], a[k] * 2 * 26 / 80.0, 2) << "sample " << k;

    // Eight active slots share 80 % as 10 % each.
    TSoundsArray eight;
    for (int e = 1; e <= 8; ++e)
        eight[e] = {{440, 10}};
    ASSERT_TRUE(MusicToWave(mixed, &eight, 0, wfSawtooth, false));
    // A sawtooth starts at its lowest point, here 10 % of 32767, rounded to 3277. Rounding happens
    // per slot before adding, so the sum is -26216 and not the -26214 of a single slot at 80 %.
    EXPECT_EQ(Samples(ReadAll(mixed)).first(), 8 * -3277);
}

TEST(MusicWaveTest, NothingToRenderWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.wav"));
    TSoundsArray sounds = OneTone(3, 440, 500);
    EXPECT_FALSE(MusicToWave(path, &sounds, 1, wfSinus, false)); // slot 1 is empty
    TSoundsArray silent;
    EXPECT_FALSE(MusicToWave(path, &silent, 0, wfSinus, false));
    // Slots run from 1 to 8, so 9 is refused like an empty slot, without a message.
    EXPECT_FALSE(MusicToWave(path, &sounds, 9, wfSinus, false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// A write that fails (here: the disk takes only 4 KiB) is reported, and the
// file from the last playback stays as it was.
TEST(MusicWaveTest, FailedWriteIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MusicTest.wav"));
    {
        // The inner scope closes the file, which flushes its content to disk before the render
        // tries to replace it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TSoundsArray sounds = OneTone(1, 440, 500);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the size limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error instead, and that is the case under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored. Both apply
    // to the whole process, so they would otherwise affect later tests and the test output itself.
    const bool written = MusicToWave(path, &sounds, 1, wfSinus, false);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    // The full WAV would take 48 + 44100 bytes, far above 4096, so the write breaks off midway;
    // the old content shows that no partial data reached the final path.
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
    EXPECT_FALSE(MusicToWave(dir.filePath(QStringLiteral("missing/MusicTest.wav")), &sounds, 1, wfSinus, false));
}

} // namespace
