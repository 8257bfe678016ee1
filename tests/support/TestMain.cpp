// Test main: a QApplication on the offscreen platform, the scripted UI
// service, and program/documents folders in a temporary place.

#include "MsgDialogs.h"
#include "ScriptedUi.h"
#include "VersionInfo.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TScriptedUi gUi;

class TUiReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        gUi.Clear();
        SetUiService(&gUi);
        // A box an earlier test left waiting is not this test's.
        DiscardDeferredErrors();
    }
};

} // namespace

TScriptedUi& TestUi()
{
    return gUi;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the real home: tests that need folders make their own.
    QTemporaryDir home;
    qputenv("TORVAN_APP_DIR", (home.path() + QStringLiteral("/app")).toLocal8Bit());
    qputenv("TORVAN_DOCUMENTS_DIR", (home.path() + QStringLiteral("/documents")).toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());

    SetProductName(QStringLiteral("TorvanSuite32xm"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TUiReset);
    SetUiService(&gUi);
    return RUN_ALL_TESTS();
}
