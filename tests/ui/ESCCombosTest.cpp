// The ESC setup page on a manager without an interface: settings blocks
// made by the fixtures, decoded by the data model into the current ESC's
// stored and working objects, edited through the page's real controls.

#include "FrameESCCombos.h"

#include "Abort.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

using SettingsFixtures::TBlockParams;

// A layout revision with a firmware revision that supports it.
TBlockParams LayoutParams(int layoutRev)
{
    // Starts from the fixture's default block parameters and changes only the two revisions, so
    // all other settings are the same for layouts 41 to 46.
    TBlockParams p;
    p.LayoutRev = uint8_t(layoutRev);
    switch (layoutRev) {
    case 41: p.Sub = 40; break;
    case 42: p.Sub = 50; break;
    case 44: p.Sub = 70; break;
    case 46: p.Sub = 80; break;
    // This replaces the whole struct, including the LayoutRev written above, so the g071 fixture
    // has to bring layout revision 48 itself. The layout test asserts the decoded revision to
    // catch a mismatch.
    case 48: p = SettingsFixtures::FixtureParams(QStringLiteral("g071")); break;  // 64 KiB
    default: break;
    }
    return p;
}

// Gives each test its own manager and a page bound to it, with nothing decoded yet. A test calls
// Load to fill the stored and working objects and then acts on the page's controls; the scripted
// UI records any message raised on the way.
class ESCCombos : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripted UI is shared by all tests, so messages left by an earlier one would spoil
        // the checks for an empty call list.
        TestUi().Clear();
        Manager = std::make_unique<TTorvanInterfaceManager>();
        Page = std::make_unique<TfraESCCombos>();
        Page->Init(Manager.get());
    }

    // Decodes block as the current ESC's stored settings and copies it into the working object.
    void Load(const QByteArray& block)
    {
        // Working and stored settings are equal after the copy, which is why undo starts disabled.
        // UpdateWorkspace then fills the controls and runs the sanity checks, and these may change
        // the working object again. A failing ASSERT leaves only this helper, not the test that
        // called it.
        TTorvan& stored = Manager->TorvanStored();
        ASSERT_EQ(stored.ReadSetupFromBinString(block, false), _SetupReadSuccess);
        Manager->TorvanWork() = stored;
        Page->UpdateWorkspace();
    }
    // Builds a plain settings block and lets the caller patch raw bytes in it before decoding.
    // This is how tests produce hardware variants and inconsistent values that the page's own
    // controls would not let through.
    void Load(const TBlockParams& params, const std::function<void(QByteArray&)>& change = {})
    {
        QByteArray b = SettingsFixtures::MakePlainBlock(params);
        // The default argument is an empty std::function, and calling that would throw.
        if (change)
            change(b);
        Load(b);
    }

    TTorvan& Work() { return Manager->TorvanWork(); }
    // The page keeps its control groups in an array indexed by parameter ID, so a lookup needs no
    // search.
    const TTorvanParameterControlGroup& Group(TTorvanParameterID id) { return Page->ParamGroupAr[size_t(id)]; }
    QSlider* Bar(TTorvanParameterID id) { return Group(id).scBar; }
    // Moves a track bar as the user does.
    void Move(TTorvanParameterID id, int value)
    {
        // Not each group has a track bar; the LED group, for one, is edited through its lamps.
        // QSlider::setValue signals only a real change, so moving a bar to the value it already
        // has edits nothing.
        ASSERT_NE(Bar(id), nullptr);
        Bar(id)->setValue(value);
    }
    QPoint Cell(int col, int row) const
    {
        // The matrix coordinates are rounded to whole pixels. Columns and rows count from 1, as in
        // PlaceGroupAtCell, and are used as indexes without an offset.
        return QPoint(qRound(SetupMatrixColX[size_t(col)]), qRound(SetupMatrixRowY[size_t(row)]));
    }

    // Members are destroyed in reverse order, so the page goes before the manager it points to,
    // and the folders go last. Keep this order when adding members.
    TTestFolders Folders;
    std::unique_ptr<TTorvanInterfaceManager> Manager;
    std::unique_ptr<TfraESCCombos> Page;
};

// -- groups, ranges, values, placement ---------------------------------------------------------

class ESCCombosLayouts : public ESCCombos, public ::testing::WithParamInterface<int> {};

// Walks the page's own cell table and compares each parameter group with what the data model says
// about the same parameter. Ranges, captions and value texts come from the model and are not
// repeated here, so a new parameter in the table is covered without a change to the test.
TEST_P(ESCCombosLayouts, EveryValidParameterHasItsGroupAtItsCellWithRangeValueAndDefault)
{
    const int layoutRev = GetParam();
    Load(LayoutParams(layoutRev));
    // Stops early if the fixture did not decode as the requested layout, since the checks below
    // would then describe another one.
    ASSERT_EQ(Work().Get_Eep_Layout_Revision(), layoutRev);
    EXPECT_EQ(Work().Is_64k(), layoutRev == 48);
    EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();

    int shown = 0;
    for (const TGroupCell& cell : SetupGroupCells) {
        // The other kinds of cell have no parameter group behind them; their boxes are checked
        // after the loop.
        if (cell.Kind != TGroupKind::Value && cell.Kind != TGroupKind::Led && cell.Kind != TGroupKind::Music)
            continue;
        const TTorvanParameterID id = cell.ID;
        SCOPED_TRACE(GetParameterName(id).toStdString());
        const TTorvanParameterControlGroup& g = Group(id);
        // Bound by name from the table.
        ASSERT_NE(g.GroupBox, nullptr);
        // The binding relies on a naming scheme: the box is called grb_ plus the parameter name,
        // and its tag property carries the ID.
        EXPECT_EQ(g.GroupBox->objectName(), QStringLiteral("grb_") + GetParameterName(id));
        EXPECT_EQ(g.GroupBox->property("tag").toInt(), int(id));
        ASSERT_NE(g.btnUndo, nullptr);
        ASSERT_NE(g.btnDef, nullptr);

        const bool valid = Work().IsParameterValid(id);
        // The page is never shown here, so isVisible would be false for everything. isVisibleTo
        // asks whether the box would appear if the page did.
        EXPECT_EQ(g.GroupBox->isVisibleTo(Page.get()), valid);
        if (!valid)
            continue;
        // Counted so that the loop cannot pass by skipping nearly everything; the check after it
        // wants at least 20 groups.
        ++shown;
        EXPECT_EQ(g.GroupBox->title(), GetParameterCaption(id));
        const uint16_t value = Work().GetParameterValue(id);
        // The LED group shows its value in its lamps.
        if (cell.Kind != TGroupKind::Led) {
            ASSERT_NE(g.lbl, nullptr);
            EXPECT_EQ(g.lbl->text(), Work().GetParameterValueDesc(id, value));
        }
        if (cell.Kind == TGroupKind::Value) {
            ASSERT_NE(g.scBar, nullptr);
            EXPECT_EQ(g.scBar->minimum(), Work().GetParameterMin(id));
            EXPECT_EQ(g.scBar->maximum(), Work().GetParameterMax(id));
            EXPECT_EQ(g.scBar->value(), value);
        }
        // Default button exactly while the value is not the factory default.
        EXPECT_EQ(g.btnDef->isEnabled(), !Work().IsParameterValueDefault(id));
        EXPECT_EQ(g.btnDef->isVisibleTo(Page.get()), g.btnDef->isEnabled());
        // Nothing has been edited since Load copied the stored settings, so there is nothing to
        // undo.
        EXPECT_FALSE(g.btnUndo->isEnabled());
        // Only the music group moves up when there is no high PWM frequency.
        QPoint cellPos = Cell(cell.Col, cell.Row);
        // Layouts without the high PWM frequency leave a gap in the matrix, and the music group
        // moves to column 4, row 6. All other valid groups must stand at the cell given in the
        // table.
        if (id == Eep_Note_Config_ID && !Work().IsParameterValid(Eep_Pgm_Pwm_Frequency_Hi_ID))
            cellPos = Cell(4, 6);
        EXPECT_EQ(g.GroupBox->pos(), cellPos);
    }
    EXPECT_GE(shown, 20);
    // The boxes without a parameter group of their own.
    EXPECT_EQ(Page->grb_Eep_Name->pos(), Cell(1, 1));
    EXPECT_EQ(Page->grb_ESC_Description->pos(), Cell(2, 1));
    EXPECT_EQ(Page->grb_Misc->pos(), Cell(3, 1));
    EXPECT_EQ(Page->edt_Eep_Name->text(), Work().Get_Eep_Name());
    EXPECT_EQ(Page->lblFirmwareRevision->text(), Work().GetFirmwareRevStr());
}

// Each revision listed here needs a matching case in LayoutParams, so that its block carries a
// firmware revision that supports the layout.
INSTANTIATE_TEST_SUITE_P(LayoutRevisions, ESCCombosLayouts, ::testing::Values(41, 42, 44, 46, 48));

TEST_F(ESCCombos, ParametersTheLayoutLacksAreHidden)
{
    struct TCase {
        int Layout;
        TTorvanParameterID ID;
        bool Shown;
    } cases[] = {
        {41, Eep_Pgm_Sine_Mode_ID, false},       {41, Eep_Pgm_Stall_Prot_ID, false},
        {41, Eep_Pgm_Pwm_Frequency_ID, true},    {41, Eep_Pgm_Nondamped_Mode_ID, true},
        {44, Eep_Pgm_SBUS_Channel_ID, false},    {46, Eep_Pgm_SBUS_Channel_ID, true},
        {46, Eep_Pgm_Pwm_Frequency_ID, false},   {46, Eep_Pgm_Pwm_Frequency_Lo_ID, true},
        {44, Eep_Pgm_Pwm_Frequency_Hi_ID, false}, {48, Eep_Pgm_Pwm_Frequency_Hi_ID, true},
    };
    // All cases load into the same page, so the order also tests switching: the SBUS channel is
    // hidden by layout 44 and must come back with 46, while the single PWM frequency shown by 41
    // must disappear.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Layout);
        SCOPED_TRACE(GetParameterName(c.ID).toStdString());
        Load(LayoutParams(c.Layout));
        EXPECT_EQ(Group(c.ID).GroupBox->isVisibleTo(Page.get()), c.Shown);
    }
    // Hardware without current sensing: no current protection, no calibration.
    Load(LayoutParams(46), [](QByteArray& b) { b[49] = char(0xFF); });
    EXPECT_FALSE(Group(Eep_Pgm_Curr_Prot_ID).GroupBox->isVisibleTo(Page.get()));
    EXPECT_FALSE(Group(Eep_Pgm_Curr_Sense_Cal_ID).GroupBox->isVisibleTo(Page.get()));
}

TEST_F(ESCCombos, SecondPassMovesGroupsIntoTheCellsOfMissingProtections)
{
    // Voltage sensing only.
    Load(LayoutParams(46), [](QByteArray& b) { b[49] = char(0xFF); });
    // With current protection missing, the groups of the lower rows close up: the sine mode stands
    // at column 1, row 6, and the others follow it from left to right and on into row 7.
    EXPECT_EQ(Group(Eep_Pgm_Sine_Mode_ID).GroupBox->pos(), Cell(1, 6));
    EXPECT_EQ(Group(Eep_Pgm_Auto_Tlm_Mode_ID).GroupBox->pos(), Cell(2, 6));
    EXPECT_EQ(Group(Eep_Pgm_Stall_Prot_ID).GroupBox->pos(), Cell(1, 7));
    EXPECT_EQ(Group(Eep_Pgm_SBUS_Channel_ID).GroupBox->pos(), Cell(2, 7));
    EXPECT_EQ(Group(Eep_Pgm_SPORT_Physical_ID_ID).GroupBox->pos(), Cell(3, 7));

    // Neither: the sine mode takes column 1, row 5.
    Load(LayoutParams(46), [](QByteArray& b) { b[48] = char(0xFF); b[49] = char(0xFF); });
    // With one more free cell each group moves one place further than in the case above. Stall
    // protection, for example, goes from column 1, row 7 to column 2, row 6, and the SBUS channel
    // from column 2, row 7 to column 1, row 7.
    EXPECT_EQ(Group(Eep_Pgm_Sine_Mode_ID).GroupBox->pos(), Cell(1, 5));
    EXPECT_EQ(Group(Eep_Pgm_Auto_Tlm_Mode_ID).GroupBox->pos(), Cell(1, 6));
    EXPECT_EQ(Group(Eep_Pgm_Stall_Prot_ID).GroupBox->pos(), Cell(2, 6));
    EXPECT_EQ(Group(Eep_Pgm_SBUS_Channel_ID).GroupBox->pos(), Cell(1, 7));
    EXPECT_EQ(Group(Eep_Pgm_SPORT_Physical_ID_ID).GroupBox->pos(), Cell(2, 7));
    // Without the non-damped mode the SBUS channel goes to its cell instead.
    Load(LayoutParams(46), [](QByteArray& b) { b[48] = char(0xFF); b[49] = char(0xFF); b[63] = 0; });
    EXPECT_EQ(Group(Eep_Pgm_SBUS_Channel_ID).GroupBox->pos(), Cell(3, 6));
    // None of these moves lands on a group that is shown.
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ESCCombos, PlacingOutsideTheMatrixIsAnErrorAndOnAnOccupiedCellAWarning)
{
    Load(LayoutParams(46));
    QGroupBox* box = Group(Eep_Pgm_Stall_Prot_ID).GroupBox;
    // Remembered to show that a refused placement leaves the box where it was.
    const QPoint before = box->pos();
    // One step beyond each edge: valid columns are 1 to 4 and valid rows 1 to 9.
    for (const QPoint& bad : {QPoint(0, 1), QPoint(5, 1), QPoint(1, 0), QPoint(1, 10)}) {
        TestUi().Clear();
        // The error is reported first and then EAbort ends the call, so the position check has to
        // come before the move.
        EXPECT_THROW(Page->PlaceGroupAtCell(bad.x(), bad.y(), box, false), EAbort);
        // An ASSERT, because the lines below take the first call and must not do so on an empty
        // list.
        ASSERT_EQ(TestUi().Calls().size(), 1);
        EXPECT_TRUE(TestUi().Calls().first().Text.startsWith(QStringLiteral("Col/Row exceed matrix")));
        EXPECT_EQ(TestUi().Calls().first().Type, mtError);
        EXPECT_EQ(box->pos(), before);
    }
    // The ramp-up power's cell: a warning, and the box is placed all the same.
    TestUi().Clear();
    // The last argument switches the check for occupied cells on. It only warns and does not stop
    // the placement, unlike coordinates outside the matrix.
    Page->PlaceGroupAtCell(1, 2, box, true);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Col/Row occupied in matrix")});
    EXPECT_EQ(box->pos(), Cell(1, 2));
    // Without the check: silent.
    TestUi().Clear();
    Page->PlaceGroupAtCell(3, 7, box, false);
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// -- description ------------------------------------------------------------------------------

TEST_F(ESCCombos, DescriptionOfAnUnreadAndOfAReadSetup)
{
    // Nothing has been loaded, so the page must cope with an undecoded object and show
    // placeholders instead of values.
    Page->UpdateWorkspace();
    EXPECT_EQ(Page->lblESC->text(), QStringLiteral("Unknown ESC"));
    EXPECT_EQ(TextColor(Page->lblESC), 0xFF808080u);
    EXPECT_EQ(Page->lblESCMode->text(), QStringLiteral("???"));
    EXPECT_EQ(Page->lblFirmwareRevision->text(), QStringLiteral("xx.x"));
    EXPECT_EQ(Page->lblTorvan_Revsion->text(), QStringLiteral("Revision:"));
    EXPECT_EQ(Page->grb_ESC_Description->toolTip(), QStringLiteral("Setup data still invalid.\nPlease Read a valid ESC Setup"));
    // Nothing decoded: no throttle to judge, so no warning either.
    EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Page->lblESC_InfoTitle->text(), QStringLiteral("ESC 1"));

    // Sub revision 81 is shown as 32.81, and the label in front of it changes from Revision to
    // Beta and turns red.
    TBlockParams beta = LayoutParams(46);
    beta.Sub = 81;
    beta.Layout = "MY_FIXTURE_ESC";
    Load(beta);
    // The label shows the layout name with its underscores turned into spaces, while the tooltip
    // below keeps the name as it is stored.
    EXPECT_EQ(Page->lblESC->text(), QStringLiteral("MY FIXTURE ESC"));
    EXPECT_EQ(TextColor(Page->lblESC), 0xFF000080u);
    EXPECT_EQ(Page->lblESCMode->text(), QStringLiteral("Multicopter"));
    EXPECT_EQ(Page->lblFirmwareRevision->text(), QStringLiteral("32.81"));
    EXPECT_EQ(Page->lblTorvan_Revsion->text(), QStringLiteral("Beta:"));
    EXPECT_EQ(TextColor(Page->lblTorvan_Revsion), 0xFFFF0000u);
    const QString hint = Page->grb_ESC_Description->toolTip();
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Valid ESC Setup loaded for ESC# 1:\n\n       MY_FIXTURE_ESC\n\n"
                                               "       with Torvan_32 rev: 32.81\n       (Eep_Layout_Rev 46)\n")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("to be used for Multicopter motors")));
    EXPECT_TRUE(hint.contains(QStringLiteral("- supports \"Damped\" mode (switchable to \"Non Damped Mode\")")));
    EXPECT_TRUE(hint.contains(QStringLiteral("- supports \"Low Voltage Protection\"")));
    EXPECT_TRUE(hint.contains(QStringLiteral("- supports \"S.PORT\"")));
    EXPECT_EQ(Page->grb_Eep_Name->toolTip(),
              QStringLiteral("ESC# 1 - Name:\nName of the individual ESC.\nMay help to avoid confusion."));
}

// -- edits, undo, default -------------------------------------------------------------------

TEST_F(ESCCombos, TrackBarEditsSetTheWorkingObjectAndUndoAndDefaultRestore)
{
    // Takes each case through the full cycle of edit, undo and default, checking the model, the
    // track bar and the buttons together.
    Load(LayoutParams(46));
    const TTorvan& stored = Manager->TorvanStored();
    struct TCase {
        TTorvanParameterID ID;
        int Value;
    } cases[] = {
        {Eep_Pgm_Rampup_Pwr_ID, 77},  {Eep_Pgm_Comm_Timing_ID, 20}, {Eep_Pgm_Temp_Prot_ID, 0},
        {Eep_Pgm_Beacon_Delay_ID, 1200}, {Eep_Pgm_Direction_ID, 3}, {Eep_Pgm_SBUS_Channel_ID, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(GetParameterName(c.ID).toStdString());
        const TTorvanParameterControlGroup& g = Group(c.ID);
        const uint16_t before = stored.GetParameterValue(c.ID);
        // An equal value would make the slider stay silent, and the checks after the move would
        // prove nothing.
        ASSERT_NE(before, c.Value);
        Move(c.ID, c.Value);
        EXPECT_EQ(Work().GetParameterValue(c.ID), c.Value);
        EXPECT_EQ(g.lbl->text(), Work().GetParameterValueDesc(c.ID, uint16_t(c.Value)));
        EXPECT_TRUE(g.btnUndo->isEnabled());
        // Edits go to the working object only. The stored one must stay untouched, because undo
        // takes its value from there.
        EXPECT_EQ(stored.GetParameterValue(c.ID), before);

        QTest::mouseClick(g.btnUndo, Qt::LeftButton);
        EXPECT_EQ(Work().GetParameterValue(c.ID), before);
        EXPECT_EQ(g.scBar->value(), before);
        EXPECT_FALSE(g.btnUndo->isEnabled());

        // If the stored value is already the factory default, undo has just disabled the default
        // button, so the value is moved away again to have something to reset.
        if (Work().IsParameterValueDefault(c.ID))
            Move(c.ID, c.Value);
        ASSERT_TRUE(g.btnDef->isEnabled());
        QTest::mouseClick(g.btnDef, Qt::LeftButton);
        EXPECT_EQ(Work().GetParameterValue(c.ID), Work().GetParameterValueDefault(c.ID));
        EXPECT_EQ(g.scBar->value(), Work().GetParameterValueDefault(c.ID));
        EXPECT_FALSE(g.btnDef->isEnabled());
        // Returns to the stored value, so that the next case does not start from an edited setup.
        Move(c.ID, before);
    }
    // Keys on a focused track bar edit as well, and so does a click beside its handle.
    QSlider* bar = Bar(Eep_Pgm_Rampup_Pwr_ID);
    const int v = bar->value();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(Work().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), v + 1);
    // The click is aimed by pixel, so the page needs a real size and a finished layout, which it
    // gets by being shown.
    Page->resize(Page->minimumSize());
    Page->show();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    // Only the direction is checked, since how far a click beside the handle moves the bar depends
    // on the slider's step and style.
    EXPECT_GT(Work().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), v + 1);
    EXPECT_EQ(Work().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), bar->value());
    Page->hide();
    EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ESCCombos, DirectionChangeSwitchesWhichThrottleControlsAreEnabled)
{
    Load(LayoutParams(46));
    const uint32_t grey = 0xFF808080;
    // The fixture is not bidirectional, so the center throttle does not apply and its group is
    // greyed out.
    EXPECT_EQ(TextColor(Group(Eep_Pgm_Center_Throttle_ID).GroupBox), grey);
    EXPECT_TRUE(Page->cbx_Eep_Pgm_Enable_Throttle_Cal->isEnabled());
    Move(Eep_Pgm_Direction_ID, 3);  // bidirectional
    EXPECT_EQ(TextColor(Group(Eep_Pgm_Center_Throttle_ID).GroupBox), 0xFF000000u);
    EXPECT_EQ(Group(Eep_Pgm_Center_Throttle_ID).Rect->Fill(), 0xFFFF895Eu);
    // The two settings exclude each other: bidirectional mode brings the center throttle into use
    // and locks the throttle calibration box, and the tooltip gives the reason.
    EXPECT_FALSE(Page->cbx_Eep_Pgm_Enable_Throttle_Cal->isEnabled());
    EXPECT_EQ(Page->grb_Misc->toolTip(),
              QStringLiteral("Programming by TX is ignored when Motor Direction is set to Bidirectional."));
}

TEST_F(ESCCombos, NameAndThrottleCalibrationEditUndoAndDefault)
{
    Load(LayoutParams(46));
    const QString storedName = Manager->TorvanStored().Get_Eep_Name();
    // The default name is empty, so undo and default could not be told apart if the stored name
    // were empty too.
    ASSERT_FALSE(storedName.isEmpty());
    Page->edt_Eep_Name->selectAll();
    // The trailing space is typed on purpose: the name read back from the working object no longer
    // has it.
    QTest::keyClicks(Page->edt_Eep_Name, QStringLiteral("Front left "));
    EXPECT_EQ(Work().Get_Eep_Name(), QStringLiteral("Front left"));
    EXPECT_TRUE(Page->sbtnUNDO_Eep_Name->isEnabled());
    QTest::mouseClick(Page->sbtnUNDO_Eep_Name, Qt::LeftButton);
    EXPECT_EQ(Work().Get_Eep_Name(), storedName);
    EXPECT_FALSE(Page->sbtnUNDO_Eep_Name->isEnabled());
    QTest::mouseClick(Page->sbtnDEFAULT_Eep_Name, Qt::LeftButton);
    EXPECT_EQ(Work().Get_Eep_Name(), QString());
    EXPECT_FALSE(Page->sbtnDEFAULT_Eep_Name->isEnabled());

    // The click below toggles the box, so the expected 0 holds only if it starts checked.
    ASSERT_TRUE(Page->cbx_Eep_Pgm_Enable_Throttle_Cal->isChecked());
    Page->cbx_Eep_Pgm_Enable_Throttle_Cal->click();
    EXPECT_EQ(Work().Get_Eep_Pgm_Enable_Throttle_Cal(), 0);
    ASSERT_TRUE(Page->sbtnUNDO_Misc->isEnabled());
    QTest::mouseClick(Page->sbtnUNDO_Misc, Qt::LeftButton);
    EXPECT_EQ(Work().Get_Eep_Pgm_Enable_Throttle_Cal(), 1);
    EXPECT_TRUE(Page->cbx_Eep_Pgm_Enable_Throttle_Cal->isChecked());
}

TEST_F(ESCCombos, MisconfiguredUndoAndDefaultButtonsReportAnInternalError)
{
    Load(LayoutParams(46));
    // A button that does not belong to the page, handed straight to the click handlers. Its tag is
    // a real parameter ID, so the first two errors come from the name, which marks neither an undo
    // nor a default button.
    QToolButton stray;
    stray.setObjectName(QStringLiteral("sbtnOther"));
    SetTag(&stray, Eep_Pgm_Rampup_Pwr_ID);
    Page->sbtnUNDO_Click(&stray);
    Page->sbtnDEFAULT_Click(&stray);
    stray.setObjectName(QStringLiteral("sbtnUNDO_x"));
    // Now the name has the undo form, and the handler must still refuse to act on tag 49.
    SetTag(&stray, 49);
    Page->sbtnUNDO_Click(&stray);
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{QStringLiteral("Internal Error: sbtnUNDO_Click"),
                                                     QStringLiteral("Internal Error: sbtnDEFAULT_Click"),
                                                     QStringLiteral("Internal Error: sbtnUNDO_Click")}));
}

// -- clamps and sanity checks -----------------------------------------------------------------

TEST_F(ESCCombos, ThrottleAndPwmEditsAreClampedToKeepTheirGaps)
{
    // Moved is the position the user drags to and Expected the value that must remain. With max at
    // 1960, a min of 1900 leaves a gap of only 60 and falls back to 1960 - 140 = 1820; with min at
    // 1040, a max of 1100 is pushed up to 1180. The center must lie strictly between the two.
    struct TCase {
        const char* Name;
        TTorvanParameterID ID;
        int Moved;
        int Expected;
    } cases[] = {
        // Fixture: min 1040, center 1500, max 1960; PWM low 24, high 48.
        {"min within 139 of max snaps to max - 140", Eep_Pgm_Min_Throttle_ID, 1900, 1820},
        {"min exactly 140 below max stays", Eep_Pgm_Min_Throttle_ID, 1820, 1820},
        {"max within 139 of min snaps to min + 140", Eep_Pgm_Max_Throttle_ID, 1100, 1180},
        {"center at min is raised to min + 1", Eep_Pgm_Center_Throttle_ID, 1040, 1041},
        {"center below min is raised to min + 1", Eep_Pgm_Center_Throttle_ID, 950, 1041},
        {"center at max is lowered to max - 1", Eep_Pgm_Center_Throttle_ID, 1960, 1959},
        {"PWM low above high snaps to high", Eep_Pgm_Pwm_Frequency_Lo_ID, 40, 36},
        {"PWM high below low snaps to low", Eep_Pgm_Pwm_Frequency_Hi_ID, 16, 24},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Loading again for each case keeps a clamp from shifting the limits of the next one. High
        // PWM is lowered to 36 so that moving the low one to 40 goes past it and has to come back
        // to 36.
        Load(LayoutParams(46), [](QByteArray& b) { b[34] = char(36); });  // PWM high 36
        Move(c.ID, c.Moved);
        EXPECT_EQ(Work().GetParameterValue(c.ID), c.Expected);
        // The bar has to follow the corrected value, or it would show a position that the settings
        // do not hold.
        EXPECT_EQ(Bar(c.ID)->value(), c.Expected);
        // Clamping an edit is silent; warnings are kept for settings that are already
        // inconsistent, as the next test shows.
        EXPECT_TRUE(TestUi().Calls().isEmpty());
    }
}

TEST_F(ESCCombos, SanityChecksRepairInconsistentSettingsToDefaultsWithAWarning)
{
    using SettingsFixtures::PutWord;
    const QString minMax = QStringLiteral(
        "Invalid Min/Max Throttle parameter value combination was found\nParameters will be set to default.");
    const QString center =
        QStringLiteral("Invalid PPM Center Throttle parameter value was found\nParameter will be set to default.");
    const QString pwm = QStringLiteral(
        "Invalid Low/High PWM Frequency value combination was found\nParameters will be set to default.");
    // Change patches the raw block, Warnings lists the exact messages in order, and Reset names
    // the parameters that must end at their defaults. Min, center and max throttle are words at
    // offsets 8, 10 and 12, and low and high PWM are the bytes at 5 and 34. The pair 1980 and 2000
    // is in order but only 20 apart, less than the required 140.
    struct TCase {
        const char* Name;
        std::function<void(QByteArray&)> Change;
        QStringList Warnings;
        std::vector<TTorvanParameterID> Reset;
    } cases[] = {
        {"min above max", [](QByteArray& b) { PutWord(b, 8, 1900); PutWord(b, 12, 1800); }, {minMax},
         {Eep_Pgm_Min_Throttle_ID, Eep_Pgm_Max_Throttle_ID}},
        {"min too close to the top", [](QByteArray& b) { PutWord(b, 8, 1980); PutWord(b, 12, 2000); },
         {minMax}, {Eep_Pgm_Min_Throttle_ID, Eep_Pgm_Max_Throttle_ID}},
        {"center at min", [](QByteArray& b) { PutWord(b, 10, 1040); }, {center}, {Eep_Pgm_Center_Throttle_ID}},
        {"center above max", [](QByteArray& b) { PutWord(b, 10, 2000); }, {center}, {Eep_Pgm_Center_Throttle_ID}},
        {"PWM high below low", [](QByteArray& b) { b[5] = char(40); b[34] = char(30); }, {pwm},
         {Eep_Pgm_Pwm_Frequency_Lo_ID, Eep_Pgm_Pwm_Frequency_Hi_ID}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The message list grows with each load, so it is emptied to compare this case's warnings
        // alone.
        TestUi().Clear();
        Load(LayoutParams(46), c.Change);
        // A bad pair gives one warning, not one for each of its two parameters.
        EXPECT_EQ(TestUi().MessageTexts(), c.Warnings);
        for (const TUiCall& call : TestUi().Calls())
            EXPECT_EQ(call.Type, mtWarning);
        for (TTorvanParameterID id : c.Reset) {
            EXPECT_TRUE(Work().IsParameterValueDefault(id)) << GetParameterName(id).toStdString();
            // The repair must reach the track bars as well as the working object.
            EXPECT_EQ(Bar(id)->value(), Work().GetParameterValue(id));
        }
        // The stored settings keep what the ESC holds, so undo can bring it back.
        EXPECT_TRUE(Group(c.Reset.front()).btnUndo->isEnabled());
    }

    // An edit that finds the pair inconsistent repairs it instead of writing.
    Load(LayoutParams(46));
    TestUi().Clear();
    // Written past the page, so no clamp runs: min is now 1990, above the fixture's max of 1960.
    // Moving max to 2000 then meets a broken pair, and both values go to default, so the 2000 is
    // dropped.
    Work().SetParameterValue(Eep_Pgm_Min_Throttle_ID, 1990);
    Move(Eep_Pgm_Max_Throttle_ID, 2000);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{minMax});
    EXPECT_TRUE(Work().IsParameterValueDefault(Eep_Pgm_Max_Throttle_ID));
    EXPECT_TRUE(Work().IsParameterValueDefault(Eep_Pgm_Min_Throttle_ID));
}

// -- LEDs -------------------------------------------------------------------------------------

TEST_F(ESCCombos, LedTogglesFlipTheBitPairOfTheLampEvenWithoutAKnownColour)
{
    // Each lamp owns two bits of the control byte, lamp 1 the lowest pair. 0x0F therefore means
    // lamps 1 and 2 are on; switching lamp 2 off clears 0x0C and leaves 0x03, and switching lamp 3
    // on adds 0x30 and gives 0x3F. A pair with one bit set counts as off, so a click on 0x01
    // completes it to 0x03.
    struct TCase {
        const char* Name;
        std::array<uint8_t, 4> Capable;
        uint8_t Before;
        int Lamp;
        bool ByLabel;
        uint8_t After;
    } cases[] = {
        {"LED 2 on is switched off", {1, 2, 3, 0}, 0x0F, 2, false, 0x03},
        {"LED 3 off is switched on", {1, 2, 3, 0}, 0x0F, 3, false, 0x3F},
        {"the label toggles as well", {1, 2, 3, 0}, 0x0F, 1, true, 0x0C},
        {"a half-set pair counts as off", {1, 2, 3, 0}, 0x01, 1, false, 0x03},
        {"capability 0 lit is switched off", {1, 0, 2, 0}, 0x0F, 2, false, 0x03},
        {"capability 0 lit, by its label", {1, 0, 2, 0}, 0x0C, 2, true, 0x00},
        {"capability above 4 lit is switched off", {7, 2, 0, 0}, 0x03, 1, false, 0x00},
        {"capability above 4 off is switched on", {7, 2, 0, 0}, 0x00, 1, false, 0x03},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(LayoutParams(46), [&c](QByteArray& b) {
            // Byte 24 of the block holds the lamp states, and the four bytes from 50 on hold the
            // capability of each LED.
            b[24] = char(c.Before);
            for (int i = 0; i < 4; ++i)
                b[50 + i] = char(c.Capable[size_t(i)]);
        });
        ASSERT_TRUE(Page->grb_Eep_Pgm_LED_Control->isVisibleTo(Page.get()));
        TLEDrec& led = Page->ArLed[size_t(c.Lamp)];
        // A lamp with capability 0 that stands before a usable one is still shown, and the cases
        // with 1, 0, 2, 0 depend on that to have something to click.
        ASSERT_TRUE(led.Shape->isVisibleTo(Page.get()));
        if (c.ByLabel)
            QTest::mouseClick(Page->ArLedLbl[size_t(c.Lamp)], Qt::LeftButton);
        else
            QTest::mouseClick(led.Shape, Qt::LeftButton);
        EXPECT_EQ(Work().Get_Eep_Pgm_LED_Control(), c.After);
        // The shift finds the lamp's pair: for lamp 3 it is 2 * 3 - 2 = 4, which gives the mask
        // 0x30. Both bits must be set for the lamp to count as on.
        const int mask = 3 << (2 * c.Lamp - 2);
        const bool on = (c.After & mask) == mask;
        EXPECT_EQ(led.IsOn, on);
        EXPECT_EQ(Page->ArLedLbl[size_t(c.Lamp)]->text(), on ? QStringLiteral("On") : QStringLiteral("Off"));
        EXPECT_EQ(led.Shape->Fill(), on ? led.ColorOn : led.ColorOff);
        EXPECT_TRUE(Group(Eep_Pgm_LED_Control_ID).btnUndo->isEnabled());
    }
}

TEST_F(ESCCombos, LampsShowTheirColoursAndLedUndoAndDefaultRestore)
{
    Load(LayoutParams(46));  // red, green, blue; 0x0F: the first two on
    EXPECT_EQ(Work().Get_HW_LED_Count(), 3);
    EXPECT_EQ(Page->ArLed[1].Shape->Fill(), 0xFFFF0000u);
    EXPECT_EQ(Page->ArLed[2].Shape->Fill(), 0xFF00FF00u);
    // A lamp that is off is drawn grey whatever its colour; the blue it would light up in is kept
    // in ColorOn.
    EXPECT_EQ(Page->ArLed[3].Shape->Fill(), 0xFF808080u);
    EXPECT_EQ(Page->ArLed[3].ColorOn, 0xFF0000FFu);
    // The fixture has three LEDs, so the fourth lamp is hidden.
    EXPECT_FALSE(Page->ArLed[4].Shape->isVisibleTo(Page.get()));
    EXPECT_EQ(Page->ArLedLbl[2]->toolTip(), Work().GetParameterHint(Eep_Pgm_LED_Control_ID));

    QTest::mouseClick(Page->ArLed[3].Shape, Qt::LeftButton);
    EXPECT_EQ(Work().Get_Eep_Pgm_LED_Control(), 0x3F);
    // Undo must redraw the lamp as well as restore the byte, so the fill is checked next to the
    // value.
    QTest::mouseClick(Group(Eep_Pgm_LED_Control_ID).btnUndo, Qt::LeftButton);
    EXPECT_EQ(Work().Get_Eep_Pgm_LED_Control(), 0x0F);
    EXPECT_EQ(Page->ArLed[3].Shape->Fill(), 0xFF808080u);
    QTest::mouseClick(Group(Eep_Pgm_LED_Control_ID).btnDef, Qt::LeftButton);
    EXPECT_EQ(Work().Get_Eep_Pgm_LED_Control(), Work().GetParameterValueDefault(Eep_Pgm_LED_Control_ID));
    EXPECT_EQ(Page->ArLedLbl[1]->text(), QStringLiteral("Off"));
}

// -- music ------------------------------------------------------------------------------------

TEST_F(ESCCombos, MusicEditorRunsThroughTheManagerAndTheValueIsShownAfterwards)
{
    Load(LayoutParams(46));
    const TTorvanParameterControlGroup& g = Group(Eep_Note_Config_ID);
    int runs = 0;
    bool valueHiddenMeanwhile = false;
    TTorvanInterfaceManager::SetShowMusicEditorAll(
        [&](TESCArray*, TTorvan* work, TTorvanArray*, TTorvanMusicAr*, uint8_t, bool, bool*, bool*, bool*) {
            ++runs;
            // Has to be sampled while the editor runs, because the page shows the value and the
            // undo button again once it returns.
            valueHiddenMeanwhile = g.Rect->isHidden() && g.btnUndo->isHidden();
            // Changes the working object as an editor would, so that the page has a new value to
            // show and to undo.
            work->Set_Eep_Note_Config(0x55);
            return true;
        });
    QTest::mouseClick(Page->btnShowMusicEditor, Qt::LeftButton);
    TTorvanInterfaceManager::SetShowMusicEditorAll({});
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(valueHiddenMeanwhile);
    EXPECT_FALSE(g.Rect->isHidden());
    EXPECT_EQ(g.lbl->text(), Work().GetParameterValueDesc(Eep_Note_Config_ID, 0x55));
    EXPECT_TRUE(g.btnUndo->isEnabled());
}

TEST_F(ESCCombos, KeepsTheMembersTheWindowUses)
{
    EXPECT_EQ(Page->Fifm, Manager.get());
    EXPECT_EQ(Page->objectName(), QStringLiteral("fraESCCombos1"));
    // Compared with the count before the call, since setting up the page may already have updated
    // it.
    const int calls = Page->UpdateWorkspaceCalls;
    Page->UpdateWorkspace();
    EXPECT_EQ(Page->UpdateWorkspaceCalls, calls + 1);
    Page->ApplyStyleToControls();
    // The page must not get narrower than four times FRowLen, room for the four columns of the
    // matrix.
    EXPECT_GT(Page->minimumSize().width(), 4 * Page->FRowLen - 1);
}

} // namespace
