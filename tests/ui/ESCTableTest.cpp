// The ESC overview on a manager without an interface: stored settings of
// several ESCs decoded from fixture blocks, read back through the model's
// roles as the view draws them.

#include "FrameESCTable.h"

#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"

#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using SettingsFixtures::TBlockParams;

// The page with the ESC count an interface would report.
class TTestTable : public TfraESCTable {
public:
    int Count = 0;

protected:
    int ESCCountToShow() const override { return Count; }
};

class ESCTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestUi().Clear();
        Manager = std::make_unique<TTorvanInterfaceManager>();
        Table = std::make_unique<TTestTable>();
        Table->Init(Manager.get());
        Table->resize(788, 500);
    }

    // ESC slot's stored settings from a block; a found ESC with its button.
    void AddEsc(int slot, const std::function<void(QByteArray&)>& change = {}, TBlockParams params = {},
                uint32_t colour = 0xFF008000, const QString& caption = QString())
    {
        params.Name = QByteArray("ESC ") + QByteArray::number(slot);
        QByteArray b = SettingsFixtures::MakePlainBlock(params);
        if (change)
            change(b);
        ASSERT_EQ(Manager->Torvan_stored()[slot].ReadSetupFromBinString(b, false), _SetupReadSuccess);
        TESCrec& rec = Manager->ESCs_stored()[slot];
        rec.TargetFound = true;
        rec.ButtonCaption = caption.isEmpty() ? QString::number(slot) : caption;
        rec.ButtonFontColor = colour;
        rec.TableHint = QStringLiteral("table hint %1").arg(slot);
    }
    void Show(int count)
    {
        Table->Count = count;
        Table->UpdateWorkspace();
    }

    QAbstractItemModel* Model() { return Table->grdMain->model(); }
    QVariant Data(int col, int row, int role) { return Model()->data(Model()->index(row, col), role); }
    QString Text(int col, int row) { return Data(col, row, Qt::DisplayRole).toString(); }
    uint32_t Background(int col, int row) { return Data(col, row, Qt::BackgroundRole).value<QBrush>().color().rgba(); }
    bool Bold(int col, int row) { return Data(col, row, Qt::FontRole).value<QFont>().bold(); }
    int Row(TTorvanParameterID id)
    {
        for (int r = 0; r < Table->ParamArr.size(); ++r)
            if (Table->ParamArr[r].ID == id)
                return r;
        return -1;
    }

    TTestFolders Folders;
    std::unique_ptr<TTorvanInterfaceManager> Manager;
    std::unique_ptr<TTestTable> Table;
};

TEST_F(ESCTable, ThreeEscsOneDiffersFromTheMaster)
{
    AddEsc(1, {}, {}, 0xFF0000FF);
    Manager->ESCs_stored()[1].Selected = true;  // the master
    AddEsc(2, [](QByteArray& b) { b[3] = 2; b[4] = 60; });  // reversed, ramp-up 60 %
    AddEsc(3, {}, {}, 0xFFFFA500, QStringLiteral("M"));
    Show(3);
    const TTorvan& esc1 = Manager->Torvan_stored()[1];

    ASSERT_EQ(Model()->columnCount(), 4);
    // Rows follow the first readable ESC: name, layout, revision, mode, then its parameters in id order, music last.
    QStringList captions;
    for (const TESCTableRow& r : Table->ParamArr)
        captions << r.Caption;
    QStringList expected{GetParameterCaption(Eep_Name_ID), GetParameterCaption(Eep_ESC_Layout_ID),
                         QStringLiteral("Torvan Rev."), QStringLiteral("Mode")};
    for (int id = Eep_Pgm_Direction_ID; id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++id)
        if (esc1.IsParameterValid(TTorvanParameterID(id)))
            expected << GetParameterCaption(TTorvanParameterID(id));
    expected << GetParameterCaption(Eep_Note_Array_ID);
    EXPECT_EQ(captions, expected);
    for (int r = 0; r < captions.size(); ++r)
        EXPECT_EQ(Text(0, r), captions[r]);

    // Values.
    EXPECT_EQ(Text(2, 0), QStringLiteral("ESC 2"));
    EXPECT_EQ(Text(1, 1), esc1.Get_Eep_ESC_Layout());
    EXPECT_EQ(Text(1, 2), QStringLiteral("32.8"));
    EXPECT_EQ(Text(1, 3), QStringLiteral("Multi"));
    const int dir = Row(Eep_Pgm_Direction_ID);
    const int ramp = Row(Eep_Pgm_Rampup_Pwr_ID);
    const int timing = Row(Eep_Pgm_Comm_Timing_ID);
    EXPECT_EQ(Text(1, dir), QStringLiteral("Normal"));
    EXPECT_EQ(Text(2, dir), QStringLiteral("Reversed"));
    EXPECT_FALSE(Text(1, Row(Eep_Note_Array_ID)).isEmpty());

    // Colours: differing cells light cyan, others light yellow, captions grey; names never count.
    const uint32_t yellow = 0xFFFFFFE0, cyan = 0xFFE0FFFF, grey = 0xFFD3D3D3;
    EXPECT_EQ(Background(0, dir), grey);
    EXPECT_EQ(Background(1, dir), yellow);
    EXPECT_EQ(Background(2, dir), cyan);
    EXPECT_EQ(Background(3, dir), yellow);
    EXPECT_EQ(Background(2, ramp), cyan);
    EXPECT_EQ(Background(2, timing), yellow);
    EXPECT_EQ(Background(2, 0), yellow);
    EXPECT_EQ(Background(3, 1), yellow);
    EXPECT_EQ(Data(2, dir, Qt::ForegroundRole).value<QBrush>().color().rgba(), 0xFF000000u);
    // Bold: values away from their default, parameters 4 to 32 only.
    EXPECT_FALSE(Bold(1, ramp));
    EXPECT_TRUE(Bold(2, ramp));
    EXPECT_TRUE(Bold(2, dir) == !Manager->Torvan_stored()[2].IsParameterValueDefault(Eep_Pgm_Direction_ID));
    EXPECT_FALSE(Bold(2, 0));
    EXPECT_FALSE(Bold(1, Row(Eep_Note_Array_ID)));

    // Header: the ESC buttons' captions and colours.
    EXPECT_EQ(Model()->headerData(0, Qt::Horizontal).toString(), QString());
    EXPECT_EQ(Model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ESC#1"));
    EXPECT_EQ(Model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("M"));
    const auto headerColour = [&](int c) {
        return Model()->headerData(c, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color().rgba();
    };
    EXPECT_EQ(headerColour(1), 0xFF0000FFu);
    EXPECT_EQ(headerColour(2), 0xFF008000u);
    EXPECT_EQ(headerColour(3), 0xFFFFA500u);

    // Hints: the button's table hint on the first row, the parameter's hint with the value below it.
    EXPECT_EQ(Data(2, 0, Qt::ToolTipRole).toString(), QStringLiteral("table hint 2"));
    EXPECT_EQ(Data(2, dir, Qt::ToolTipRole).toString(),
              Manager->Torvan_stored()[2].GetParameterHint(Eep_Pgm_Direction_ID)
                  + QStringLiteral("\n______________________________\n\nCurrent value: Reversed"));
    EXPECT_FALSE(Data(2, 2, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(Data(0, dir, Qt::ToolTipRole).isValid());
}

TEST_F(ESCTable, ParametersOnlyALaterEscHasAreAppendedAndUnreadEscsShowEmptyColumns)
{
    TBlockParams old;
    old.Sub = 70;
    old.LayoutRev = 44;
    AddEsc(1, {}, old);
    AddEsc(2);  // layout 46: SBUS, S.PORT, PWM low and high on top
    Manager->ESCs_stored()[3].TargetFound = true;  // found, settings unreadable
    Show(3);

    const int music = Row(Eep_Note_Array_ID);
    const int sbus = Row(Eep_Pgm_SBUS_Channel_ID);
    ASSERT_GE(music, 0);
    ASSERT_GT(sbus, music);
    EXPECT_GT(Row(Eep_Pgm_Pwm_Frequency_Hi_ID), music);
    EXPECT_EQ(Text(1, sbus), QString());
    EXPECT_EQ(Text(2, sbus), QStringLiteral("Off"));
    // The master lacks it: the value differs from the master's empty cell.
    EXPECT_EQ(Background(2, sbus), 0xFFE0FFFFu);
    EXPECT_EQ(Background(1, sbus), 0xFFFFFFE0u);
    // The revision differs from the master's.
    EXPECT_EQ(Background(2, 2), 0xFFE0FFFFu);
    for (int r = 0; r < Model()->rowCount(); ++r) {
        EXPECT_EQ(Text(3, r), QString()) << r;
        EXPECT_EQ(Background(3, r), 0xFFFFFFE0u) << r;
    }
}

TEST_F(ESCTable, EscCountStaysWithinTheSlotsAndZeroShowsNoEscColumn)
{
    AddEsc(1);
    for (const auto& c : {std::pair{0, 1}, std::pair{1, 2}, std::pair{8, 9}, std::pair{9, 9}, std::pair{255, 9}}) {
        SCOPED_TRACE(c.first);
        Show(c.first);
        EXPECT_EQ(Model()->columnCount(), c.second);
        // Without an ESC column there is no readable ESC to take rows from.
        EXPECT_EQ(Model()->rowCount() > 0, c.first > 0);
    }
}

TEST_F(ESCTable, CellsCannotBeSelectedOrEditedAndSizesFollowTheRows)
{
    AddEsc(1);
    AddEsc(2);
    Show(2);
    Table->show();
    QTableView* grid = Table->grdMain;
    const QModelIndex cell = Model()->index(4, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    EXPECT_FALSE(grid->selectionModel()->hasSelection());
    EXPECT_EQ(grid->indexWidget(cell), nullptr);
    EXPECT_FALSE(Model()->flags(cell) & (Qt::ItemIsSelectable | Qt::ItemIsEditable));
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::NoSelection);

    EXPECT_EQ(grid->rowHeight(0), TfraESCTable::RowHeight);
    EXPECT_EQ(grid->minimumHeight(), Model()->rowCount() * 18 + 56);
    EXPECT_EQ(Table->sizeHint().height(), qMax(432, Model()->rowCount() * 18 + 56));
    // The caption column fits the widest caption; the ESC columns share the rest.
    const QFontMetrics fm(grid->font());
    int widest = 0;
    for (const TESCTableRow& r : Table->ParamArr)
        widest = qMax(widest, fm.horizontalAdvance(r.Caption));
    EXPECT_GE(grid->columnWidth(0), widest);
    EXPECT_EQ(grid->columnWidth(1), grid->columnWidth(2));
    EXPECT_LE(grid->columnWidth(0) + 2 * grid->columnWidth(1), grid->width());
    Table->hide();
}

TEST_F(ESCTable, NothingIsRebuiltWhileUpdatesAreLocked)
{
    AddEsc(1);
    Show(1);
    const int rows = Model()->rowCount();
    ASSERT_GT(rows, 0);
    const int calls = Table->UpdateWorkspaceCalls;
    Table->FUpdateLocked = true;
    Manager->Torvan_stored()[1].Init();
    Show(1);
    EXPECT_EQ(Model()->rowCount(), rows);
    EXPECT_EQ(Table->UpdateWorkspaceCalls, calls);
    Table->FUpdateLocked = false;
    Show(1);
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(Table->UpdateWorkspaceCalls, calls + 1);
}

} // namespace
