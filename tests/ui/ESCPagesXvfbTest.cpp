// The setup page and the overview of eight ESCs on a real X server (Xvfb,
// the xcb platform), read through the flight-controller emulator, saved as
// PNG files under the build folder's "screenshots" for a person to look at.
// Runs only on xcb; ctest starts it under xvfb-run (tests/CMakeLists.txt).

#include "FrameESCCombos.h"
#include "FrameESCTable.h"
#include "MainWindowTestRig.h"
#include "SettingsFixtures.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAction>
#include <QBrush>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using ESCPagesXvfb = TXvfbWindowFixture;

TEST_F(ESCPagesXvfb, SetupPageAndOverviewOfEightEscs)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 8);
    // ESCs 3 and 6 differ from the master: reversed, more ramp-up power, a lower maximum throttle.
    for (int index : {2, 5}) {
        SettingsFixtures::TBlockParams params;
        params.Name = QByteArray("ESC ") + QByteArray::number(index + 1);
        QByteArray block = SettingsFixtures::MakePlainBlock(params);
        block[3] = 2;
        block[4] = char(index == 2 ? 60 : 50);
        SettingsFixtures::PutWord(block, 12, 1900);
        TSimEsc& esc = rig.Rig->Esc(index);
        esc.Load(esc.SetupStart(), block);
    }

    auto w = NewWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 5000));
    // Before any read.
    EXPECT_EQ(w->fraESCCombos1->lblESC->text(), QStringLiteral("Unknown ESC"));
    SaveScreenshotForPeople(w.get(), QStringLiteral("esc-setup-unread.png"));
    w->act_M_Torvan32_TVB_CF_Intf->trigger();
    ConnectThroughWindow(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    w->actReadSetup->trigger();
    TTorvanInterfaceManager& m = *w->Fifm;
    ASSERT_EQ(m.GetESCTargetsCount(), 8);
    ASSERT_EQ(m.TorvanWork().GetReadSettingResult(), _SetupReadSuccess);

    // The setup page of the master.
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    TfraESCCombos* page = w->fraESCCombos1;
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->ParamGroupAr[Eep_Pgm_Rampup_Pwr_ID].GroupBox->isVisible());
    // Every shown group lies inside the window.
    for (const TTorvanParameterControlGroup& g : page->ParamGroupAr)
        if (g.GroupBox && g.GroupBox->isVisible()) {
            const QRect r(g.GroupBox->mapTo(w.get(), QPoint(0, 0)), g.GroupBox->size());
            EXPECT_TRUE(w->rect().contains(r)) << g.GroupBox->objectName().toStdString();
        }
    // One edit, so that its undo button shows as well.
    page->ParamGroupAr[Eep_Pgm_Rampup_Pwr_ID].scBar->setValue(75);
    EXPECT_TRUE(page->ParamGroupAr[Eep_Pgm_Rampup_Pwr_ID].btnUndo->isVisible());
    SaveScreenshotForPeople(w.get(), QStringLiteral("esc-setup.png"));

    // The overview: eight columns, ESCs 3 and 6 marked where they differ.
    w->pgcMain->setCurrentIndex(tabESCTable);
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCTable);
    TfraESCTable* table = w->fraESCTable1;
    table->UpdateWorkspace();
    QAbstractItemModel* model = table->grdMain->model();
    ASSERT_EQ(model->columnCount(), 9);
    int dirRow = -1;
    for (int r = 0; r < table->ParamArr.size(); ++r)
        if (table->ParamArr[r].ID == Eep_Pgm_Direction_ID)
            dirRow = r;
    ASSERT_GE(dirRow, 0);
    for (int c = 1; c <= 8; ++c) {
        const uint32_t bg = model->data(model->index(dirRow, c), Qt::BackgroundRole).value<QBrush>().color().rgba();
        EXPECT_EQ(bg, (c == 3 || c == 6) ? TfraESCTable::DiffColor : TfraESCTable::ValueColor) << c;
    }
    // All rows fit: no vertical scrolling needed.
    EXPECT_GE(table->grdMain->height(), table->ParamArr.size() * TfraESCTable::RowHeight);
    SaveScreenshotForPeople(w.get(), QStringLiteral("esc-overview-8.png"));

    w->pgcMain->setCurrentIndex(tabESCSetup);
    w->actConnect->trigger();
    EXPECT_FALSE(m.InterfaceConnected());
}

} // namespace
