/*
 * Saves a widget as a picture file, with the file dialog and the message boxes answered by a
 * script. A test queues the file name to be chosen, calls SaveScreenshot() and then reads the file
 * or the recorded calls. The test of a write that fails goes straight to WriteScreenshotFile() and
 * lowers the file size limit of the whole process meanwhile.
 */
#include "MainIniStorage.h"
#include "ScreenShotHelper.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

TEST(ScreenshotTest, SavesInTheFormatOfTheExtensionAndRemembersTheFolder)
{
    TTestFolders folders;
    ASSERT_TRUE(OpenMainIni());
    QLabel w(QStringLiteral("hello"));
    w.resize(120, 40);
    for (const char* ext : {"png", "jpg", "bmp"}) {
        const QString path = folders.DocumentsDir() + QStringLiteral("shot.") + QLatin1String(ext);
        TestUi().QueueFile(path);
        ASSERT_TRUE(SaveScreenshot(&w, QString(), QStringLiteral("Main"))) << ext;
        QImage img(path);
        EXPECT_EQ(img.size(), QSize(120, 40)) << ext;
    }
    // The first call is the one made before a file was saved: it must suggest the given name and
    // png.
    const auto& call = TestUi().Calls().first();
    EXPECT_EQ(call.File.FileName, QStringLiteral("Main"));
    EXPECT_EQ(call.File.DefaultExt, QStringLiteral("png"));
    EXPECT_EQ(MainIni->ScreenshotDir(), folders.DocumentsDir());
}

// The dialog offers only what can be written here, with the usual texts; the
// system's extra image formats bring TIFF. GIF has no writer.
TEST(ScreenshotTest, OffersOnlyFormatsThatCanBeWrittenAndEachOneWrites)
{
    TTestFolders folders;
    ASSERT_TRUE(OpenMainIni());
    QLabel w(QStringLiteral("hello"));
    w.resize(64, 32);
    // An empty answer cancels the dialog; this call is made just to get at the filter it was
    // given.
    TestUi().QueueFile(std::nullopt);
    EXPECT_FALSE(SaveScreenshot(&w, QString(), QStringLiteral("Main")));
    ASSERT_EQ(TestUi().Calls().size(), 1);
    const QString filter = TestUi().Calls().first().File.Filter;
    EXPECT_EQ(filter.toStdString(), std::string("Portable Network Graphics file (*.png)|*.png|JPEG file (*.jpg)|*.jpg|"
                                  "Bitmap file (*.bmp)|*.bmp|Tagged Image File Format file (*.tiff)|*.tiff"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Texts and patterns alternate in the filter, so the patterns stand at 1, 3, 5 and 7. mid(2)
    // cuts "*." off, leaving "png" from "*.png".
    for (int i = 1; i < parts.size(); i += 2) {
        const QString ext = parts[i].mid(2);
        const QString path = folders.DocumentsDir() + QStringLiteral("shot.") + ext;
        TestUi().QueueFile(path);
        ASSERT_TRUE(SaveScreenshot(&w, QString(), QStringLiteral("Main"))) << ext.toStdString();
        EXPECT_EQ(QImage(path).size(), QSize(64, 32)) << ext.toStdString();
    }
}

TEST(ScreenshotTest, AWriteCutShortKeepsTheOldFile)
{
    TTestFolders folders;
    QLabel w(QStringLiteral("x"));
    w.resize(64, 32); // about 8 KiB as bmp
    const QString path = folders.DocumentsDir() + QStringLiteral("shot.bmp");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Half of the 64 * 32 * 4 = 8192 bytes the picture needs. Just the soft limit is lowered, so
    // it can be raised again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = WriteScreenshotFile(&w, path, &error);
    // Put back before the first check, as the limit would also hit the test's own output when that
    // goes to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The new picture must not be written over the old file until it is complete.
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

TEST(ScreenshotTest, AFormatThatCannotBeWrittenIsRefusedWithAMessage)
{
    TTestFolders folders;
    QLabel w(QStringLiteral("x"));
    w.resize(20, 20);
    const QString path = folders.DocumentsDir() + QStringLiteral("shot.gif");
    // The scripted user picks a name the filter does not offer. It must be refused before a file
    // is created, with a message naming the format.
    TestUi().QueueFile(path);
    EXPECT_FALSE(SaveScreenshot(&w, QStringLiteral("Log"), QString()));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().contains(QStringLiteral("gif")));
}

TEST(ScreenshotTest, CancellingTheDialogWritesNothing)
{
    TTestFolders folders;
    QLabel w(QStringLiteral("x"));
    // Nothing was queued, which acts as a cancel. That is no error, so no message may appear.
    EXPECT_FALSE(SaveScreenshot(&w, QString(), QStringLiteral("a")));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

} // namespace
