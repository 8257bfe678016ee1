// Flashing end to end: the manager against the flight-controller and 4-way
// emulators, the loopback web service for the update check, the scripted UI
// for the assistant and the confirmation.

#include "Abort.h"
#include "FlashTestSupport.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "TorvanSConst.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

TBlockParams F051() { TBlockParams p; p.Name = "ESC 1"; return p; }
TBlockParams G071()
{
    TBlockParams p = SettingsFixtures::FixtureParams(QStringLiteral("g071"));
    p.Sub = 80;
    p.LayoutRev = 46;
    p.Name = "ESC 1";
    return p;
}
TBlockParams MM32()
{
    TBlockParams p = SettingsFixtures::FixtureParams(QStringLiteral("mm32"));
    p.Sub = 80;
    p.LayoutRev = 46;
    p.Name = "ESC 1";
    return p;
}

// The block the image carries: the ESC's firmware with the image's own name.
TBlockParams ImageBlock(TBlockParams p)
{
    p.Name = "";
    p.FlashCounter = 0;
    return p;
}

QByteArray AppRange(const QByteArray& flash, int setupStart)
{
    return flash.mid(0x2000, setupStart - 0x2000);
}

struct FlashCase {
    const char* Name;
    TManagerRig::TKind Kind;
    TBlockParams (*Params)();
    bool Encipher;
};

class ManagerFlash : public FlashTestBase, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(ManagerFlash, FlashedEscHoldsTheImageAndTheResultSaysHowLong)
{
    const FlashCase& c = GetParam();
    const TSimEscConfig esc = EscFor(c.Params(), c.Encipher);
    const TSimEscConfig imageEsc = EscFor(ImageBlock(c.Params()), c.Encipher);
    const QByteArray image = FirmwareImage(imageEsc, 7);
    WriteHexLibrary({{2, 3280, c.Params().Layout, image}});
    TManagerRig rig(c.Kind, 1, {}, {}, {}, {{0, esc}});
    auto m = Manager(rig);
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);

    QStringList results;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& t) { results << t; });
    EXPECT_TRUE(m->Flash());
    // The flash's result, before the rescan that ends the run.
    const QRegularExpression done(QStringLiteral("^ESC#1: Flashed \"%1\" successfully in \\d+\\.\\d\\d s$")
                                      .arg(QString::fromLatin1(c.Params().Layout)));
    ASSERT_GE(results.size(), 2);
    EXPECT_TRUE(done.match(results[results.size() - 2]).hasMatch()) << results.join("|").toStdString();
    const QStringList boxes = TestUi().MessageTexts();
    EXPECT_TRUE(boxes.contains(results[results.size() - 2] + "\n\nKEEP CAUTION WHILE TESTING THE ESC:\n\nAlways remove all "
                                                           "propellers!\nYou risk your health, when getting in touch with "
                                                           "running propellers.\n\nUse a power supply with overcurrent "
                                                           "protection!\nESCs with issues or wrong parameter settings might "
                                                           "fry itself or the motor, catch fire\nor parts might even explode "
                                                           "and cause serious injuries.\n"))
        << boxes.join("|").toStdString();
    const TSimEsc& model = rig.Rig->Esc(0);
    const int setupStart = int(model.SetupStart());
    EXPECT_EQ(AppRange(model.Flash(), setupStart), AppRange(image, setupStart));
    EXPECT_EQ(model.SetupSection(), image.mid(setupStart, 256));
    // The assistant offered the one image, the confirmation named it.
    const QList<TConfirmFlashRequest> confirms = TestUi().ConfirmFlashCalls();
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_TRUE(confirms[0].SevereWarning.isEmpty());
    EXPECT_TRUE(confirms[0].ConfirmFlashMsg.startsWith("Do You want to flash target ESC#1 :\n\"ESC 1\" "))
        << confirms[0].ConfirmFlashMsg.toStdString();
    EXPECT_TRUE(confirms[0].Warning.startsWith("ESC#1 and the hex file to flash already have the same firmware revision"))
        << confirms[0].Warning.toStdString();
    EXPECT_TRUE(m->ESCwasFlashedInCurrentIFConnection());
    EXPECT_TRUE(LogHasRun("#1", LogColor::Green)) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EscKinds, ManagerFlash,
    ::testing::Values(FlashCase{"FlightCtrl_F051_32k_plain", TManagerRig::FlightCtrl, F051, false},
                      FlashCase{"FourWay_G071_64k_cipherA", TManagerRig::FourWay, G071, true},
                      FlashCase{"FlightCtrl_MM32_32k_cipherB", TManagerRig::FlightCtrl, MM32, true},
                      FlashCase{"FourWay_F051_32k_cipherA", TManagerRig::FourWay, F051, true}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.Name); });

} // namespace
