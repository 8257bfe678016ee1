// Flash or Verify clicked while no ESC answers (the battery not plugged in,
// the most common slip on the bench): the user is told once that no ESC was
// found, not by the scan twice and then by the read that follows the action,
// and the status line says so.
// The manager against the flight-controller and 4-way adapter emulators.

#include "FlashTestSupport.h"
#include "ScriptedUi.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class ManagerNoEscToldOnce : public FlashTestBase {};

TEST_F(ManagerNoEscToldOnce, FlashOrVerifyWithNoEscAnsweringShowsOneFailureBox)
{
    const struct {
        const char* name;
        TManagerRig::TKind kind;
    } links[] = {{"flight controller", TManagerRig::FlightCtrl}, {"4-way adapter", TManagerRig::FourWay}};
    for (const auto& l : links) {
        for (const bool verify : {true, false}) {
            SCOPED_TRACE(std::string(l.name) + (verify ? ", Verify" : ", Flash"));
            TManagerRig rig(l.kind, 2, QSet<int>{0, 1}); // two ESCs, neither powered
            auto m = Manager(rig);
            ASSERT_TRUE(m->DoConnectInterface(true));
            TestUi().Clear();
            LogClear();
            TestUi().SetFlashAssistantDefault(AssistantOk());

            verify ? m->DoVerifyTorvan() : m->DoFlashTorvan();
            QTest::qWait(50);

            QStringList failures;
            for (const TUiCall& c : TestUi().Calls())
                if (c.kind == TUiCall::Message && (c.Type == mtError || c.Type == mtWarning))
                    failures << c.Text;
            EXPECT_EQ(failures.size(), 1) << failures.join("\n----\n").toStdString();
            EXPECT_EQ(TestUi().MessageTexts().removeDuplicates(), 0)
                << TestUi().MessageTexts().join("\n----\n").toStdString();
            // The status line says what the scan found, and no ESC that was
            // not found is read.
            EXPECT_EQ(m->LastResultMsg().toStdString(),
                      "Found no ESC.\nPlease check the power and the connections of the ESCs, then try again.");
            EXPECT_FALSE(LogText().contains(QStringLiteral("Reading Setup for"))) << LogText().toStdString();
        }
    }
}

} // namespace
