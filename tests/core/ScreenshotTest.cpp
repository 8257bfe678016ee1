#include "MainIniStorage.h"
#include "ScreenShotHelper.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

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
    const auto& call = TestUi().Calls().first();
    EXPECT_EQ(call.File.FileName, QStringLiteral("Main"));
    EXPECT_EQ(call.File.DefaultExt, QStringLiteral("png"));
    EXPECT_EQ(MainIni->ScreenshotDir(), folders.DocumentsDir());
}

TEST(ScreenshotTest, AFormatThatCannotBeWrittenIsRefusedWithAMessage)
{
    TTestFolders folders;
    QLabel w(QStringLiteral("x"));
    w.resize(20, 20);
    const QString path = folders.DocumentsDir() + QStringLiteral("shot.gif");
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
    EXPECT_FALSE(SaveScreenshot(&w, QString(), QStringLiteral("a")));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

} // namespace
