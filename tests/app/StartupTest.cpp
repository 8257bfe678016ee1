#include "MainIniStorage.h"
#include "Startup.h"
#include "TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

TEST(StartupTest, FirstStartInAnEmptyProgramFolder)
{
    TTestFolders folders(false);
    QString error;
    ASSERT_TRUE(PrepareStartup(error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(folders.AppDir() + QStringLiteral("Settings/TorvanSuite32xm.ini")));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("TorvanSuite32xm 64 1.0.3.2 "));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

TEST(StartupTest, AnUnwritableProgramFolderStopsBeforeAnyWindow)
{
    TTestFolders folders(false);
    QFile blocker(folders.AppDir() + QStringLiteral("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("TORVAN_APP_DIR", blocker.fileName().toLocal8Bit());
    QString error;
    EXPECT_FALSE(PrepareStartup(error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Please copy the TorvanSuite32xm")));
    EXPECT_EQ(MainIni, nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

} // namespace
