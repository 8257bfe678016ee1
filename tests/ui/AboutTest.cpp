// The About box in the dialog host, closed with its own OK button.

#include "FrameAbout.h"

#include "FormModalDlg.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "UiService.h"
#include "VersionInfo.h"
#include "core/DialogTestDriver.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The text colour as 0xAARRGGBB, alpha included: opaque blue is 0xFF0000FF and opaque red
// 0xFFFF0000.
uint32_t Colour(const QLabel* l)
{
    return l->palette().color(QPalette::WindowText).rgba();
}

TEST(About, ShowsNameVersionPurposeAndTermsAndOkClosesAFreshBoxEachTime)
{
    TTestFolders folders;
    // Only the number of entries is used at the end; the pointers are not followed after their box
    // has closed.
    QList<TfraAbout*> seen;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Set up before ShowAbout, which holds this thread until the box is answered; the checks
        // therefore run while the box is open, and the click on OK at their end lets it return.
        OnNextModal([&](QWidget* dialog) {
            auto* about = dialog->findChild<TfraAbout*>();
            ASSERT_NE(about, nullptr);
            seen << about;
            EXPECT_EQ(about->size(), QSize(591, 227));
            EXPECT_EQ(about->lblProductNameBig->text(), GetProductName());
            EXPECT_EQ(about->lblVersion->text(), GetProductVersion());
            EXPECT_FALSE(about->lbPurpose->text().isEmpty());
            EXPECT_TRUE(about->lblFreeOfCharge->text().contains(QStringLiteral("free of charge")));
            EXPECT_TRUE(about->lblNoWarranty->text().contains(QStringLiteral("without any warranty")));
            EXPECT_TRUE(about->lblUseOwnRisk->text().contains(QStringLiteral("own risk")));
            EXPECT_EQ(Colour(about->lblNoWarranty), 0xFF0000FFu);
            EXPECT_EQ(Colour(about->lblUseOwnRisk), 0xFFFF0000u);
            EXPECT_EQ(Colour(about->lblProductNameBig), 0xFFB22222u);
            EXPECT_FALSE(about->pnlBottom->isVisible());
            EXPECT_TRUE(about->btnOK->isDefault());
            ClickButton(dialog, QStringLiteral("OK"));
        });
        EXPECT_EQ(ShowAbout(nullptr), int(mrOk));
    }
    // One entry for each run shows that the handler found the frame both times; addresses aren't
    // compared, since a new box may reuse the old one's memory.
    EXPECT_EQ(seen.size(), 2);
}

} // namespace
