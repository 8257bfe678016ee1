// The flash confirmation dialog headless: its looks and its answers.

#include "../core/DialogTestDriver.h"
#include "FrameDlgConfirmFlash.h"
#include "FrameFlashAssistant.h"
#include "ScriptedUi.h"
#include "WidgetUiService.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Checks the flash confirmation dialog at three levels: the form filled through Init and inspected
// without being shown, the blocking ConfirmFlash call, and the same dialog reached through the
// widget UI service. The blocking tests must register their answer with OnNextModal first, because
// the call returns only after the dialog is answered. The last test replaces the global UI service
// and has to put the scripted one back before it ends.
QRgb TitleColor(const TfraConfirmFlash& f)
{
    return f.lblWarningTitle->palette().color(QPalette::WindowText).rgba();
}

TEST(ConfirmFlashDialog, LooksFollowTheTexts)
{
    const struct {
        const char* name;
        const char* severe;
        const char* warning;
        const char* detail;
        bool title;
        QRgb titleColor;
        bool yes;
    } cases[] = {
        {"question only", "", "", "", false, 0xff000000, true},
        {"warning", "", "same revision", "", true, 0xff000000, true},
        {"severe", "other layout", "", "", true, 0xffff0000, false},
        {"severe with warning and source", "other layout", "other mode", "(file.hex)", true, 0xffff0000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfraConfirmFlash f;
        f.Init(c.severe, c.warning, "Do You want to flash target ESC#1 :", "\"ESC\" A (Multi) Torvan Rev: 32.8", c.detail);
        EXPECT_EQ(f.objectName(), "Confirm_Flash");
        EXPECT_EQ(!f.lblWarningTitle->isHidden(), c.title);
        if (c.title) {
            EXPECT_EQ(TitleColor(f), c.titleColor);
        }
        // An empty C string starts with its terminator, so the first character tells whether a
        // text was given; each optional label is shown only with a text.
        EXPECT_EQ(!f.lbSevereWarning->isHidden(), *c.severe != 0);
        EXPECT_EQ(!f.lblWarning->isHidden(), *c.warning != 0);
        EXPECT_EQ(!f.lblFlashTo2->isHidden(), *c.detail != 0);
        // A severe warning takes Yes away, which leaves No as the only button to answer with.
        EXPECT_EQ(!f.btnYes->isHidden(), c.yes);
        EXPECT_FALSE(f.btnNo->isHidden());
        EXPECT_FALSE(f.lblInfo->isHidden());
        EXPECT_EQ(f.lblInfo->text(), "Do You want to flash target ESC#1 :");
        EXPECT_EQ(f.lbSevereWarning->text(), QString::fromUtf8(c.severe));
    }
}

TEST(ConfirmFlashDialog, YesConfirmsNoAndClosingDoNot)
{
    OnNextModal([](QWidget* modal) { ClickButton(modal, "Yes"); });
    EXPECT_TRUE(ConfirmFlash("", "", "Do You want to flash?", "A", ""));
    OnNextModal([](QWidget* modal) { ClickButton(modal, "No"); });
    EXPECT_FALSE(ConfirmFlash("", "", "Do You want to flash?", "A", ""));
    // Closing the window without pressing a button must count as a refusal.
    OnNextModal([](QWidget* modal) { modal->close(); });
    EXPECT_FALSE(ConfirmFlash("", "warning", "Do You want to flash?", "A", ""));
}

TEST(ConfirmFlashDialog, TheWidgetServiceShowsItOnceInstalled)
{
    TWidgetUiService widgets;
    SetUiService(&widgets);
    TConfirmFlashRequest r;
    r.ConfirmFlashMsg = QStringLiteral("Do You want to flash?");
    InstallFlashDialogs();
    OnNextModal([](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Confirm Flash");
        ClickButton(modal, "Yes");
    });
    EXPECT_TRUE(Ui().ConfirmFlash(r));
    // With the dialog hooks emptied the service has nothing to show and answers false, so no modal
    // answer is queued here.
    TWidgetUiService::SetConfirmFlashDialog({});
    TWidgetUiService::SetFlashAssistantDialog({});
    EXPECT_FALSE(Ui().ConfirmFlash(r));
    // The service is a local object, so the global pointer must leave it before the scope ends.
    SetUiService(&TestUi());
}

} // namespace
