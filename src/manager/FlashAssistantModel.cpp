/*
 * Matches one ESC's settings against the firmware catalogue and keeps the result as selector
 * items, selector indexes and list rows for a dialog to show. Init reads the ESC, then
 * UpdateControls fills the selectors and the list; after that each Choose call changes one index
 * and rebuilds the rows through FillHexList. The indexes are the shared state: FillHexList filters
 * by whatever layout, mode and revision they name at that moment, so they must be set before it
 * runs. Accept turns a row back into a catalogue index, which ShowFlashAssistant hands to its
 * caller.
 */
#include "FlashAssistantModel.h"

#include "Abort.h"
#include "HexRes.h"
#include "ManagerTables.h"
#include "MsgDialogs.h"
#include "StringFormat.h"
#include "Torvan.h"

#include <algorithm>

namespace {

const QString sUnknownEsc = QStringLiteral("Unknown ESC \"%s\"");

// Gives an empty string for a value outside the three modes, such as the -1 that stands until Init
// has read the ESC.
QString ModeName(int mode)
{
    switch (mode) {
    case _MAIN: return QStringLiteral("MAIN");
    case _TAIL: return QStringLiteral("TAIL");
    case _MULTI: return QStringLiteral("MULTI");
    default: return QString();
    }
}

// Does not return, so the checks in Init need no else branch: the code after them runs only for an
// ESC that passed.
[[noreturn]] void ErrorAndAbort(const QString& text)
{
    ShowError(text);
    Abort();
}

} // namespace

// Only a reference is kept, so the catalogue must outlive the model.
TFlashAssistantModel::TFlashAssistantModel(const TFirmwareHexFiles& catalogue) : FCatalogue(catalogue) {}

bool TFlashAssistantModel::Init(int ADeviceIDConnected, const TTorvan& aTorvan, uint8_t ATargetNum,
                                const QString& TorvanRevToPrefer, const QString& ATitle)
{
    // Everything is put back to its unknown values first, so an abort further down leaves no data
    // of a previous ESC behind.
    FSelectedHexListIndex = -1;
    FCurrentMCU_DeviceID = ADeviceIDConnected;
    FTargetNum = ATargetNum;
    FPreferFirmwareRev = TorvanRevToPrefer;
    FTitle = ATitle;
    FCurrentESCLayoutDescription = QStringLiteral("UNKNOWN");
    FCurrentTorvanRevision = QStringLiteral("X.X");
    FCurrentESCMode = -1;
    FCurrentESCDescriptionMode = QStringLiteral("UNKNOWN MODE");

    const TSetupStatus status = aTorvan.GetReadSettingResult();
    // Relies on the order of the TSetupStatus values: those above _SetupMCUid_Error end here,
    // before the layout is read, so the box names the ESC as "UNKNOWN".
    if (status > _SetupMCUid_Error)
        ErrorAndAbort(Format(sUnknownEsc, FCurrentESCLayoutDescription));
    // A device ID of 0 means the connection gave none, and the one in the settings object is used.
    // If that is 0 too, FillHexList lists nothing.
    if (FCurrentMCU_DeviceID == 0)
        FCurrentMCU_DeviceID = aTorvan.GetMCU_DeviceID();
    FCurrentESCLayoutDescription = aTorvan.Get_Eep_ESC_Layout();
    FCurrentTorvanRevision = aTorvan.GetFirmwareRevStr();
    // Tested before the general status check so that a prototype sample gets its own message
    // instead of "Unknown ESC".
    if (aTorvan.IsWrongReleaseKind())
        ErrorAndAbort(Format(QStringLiteral("Unable to handle target ESC \"%s\" %s"), FCurrentESCLayoutDescription,
                             rsWrongReleaseKind));
    if (status != _SetupReadSuccess)
        ErrorAndAbort(Format(sUnknownEsc, FCurrentESCLayoutDescription));
    FCurrentESCMode = int(aTorvan.GetESC_Mode());
    FCurrentESCDescriptionMode = FCurrentESCLayoutDescription + QLatin1Char(' ') + ModeName(FCurrentESCMode);

    // A title "Flash" and target 3 give "Flash_for_Target_ESC_No_3".
    FFrameName = FTitle + QStringLiteral(" for ") + QStringLiteral("Target ESC No ") + QString::number(FTargetNum);
    FFrameName.replace(QLatin1Char(' '), QLatin1Char('_'));
    UpdateControls();
    return true;
}

QString TFlashAssistantModel::TargetText() const
{
    return QStringLiteral("Target ESC #") + QString::number(FTargetNum) + QLatin1Char(':');
}

QString TFlashAssistantModel::ModeText() const
{
    return ModeName(FCurrentESCMode);
}

uint32_t TFlashAssistantModel::ModeColor() const
{
    switch (FCurrentESCMode) {
    case _MAIN: return 0xff008080;
    case _TAIL: return 0xffff0000;
    case _MULTI: return 0xff0000ff;
    default: return 0xff000000;
    }
}

void TFlashAssistantModel::UpdateControls()
{
    FModeItems = {QStringLiteral("MAIN, TAIL, MULTI"), QStringLiteral("MAIN"), QStringLiteral("TAIL"),
                  QStringLiteral("MULTI")};
    // Entry 0 stands for all modes, so a mode value sits one place higher in the selector; an
    // unknown mode of -1 falls on entry 0.
    FModeIndex = FCurrentESCMode + 1;

    FLayoutItems.clear();
    // Only the ESC's own layout is taken up, once, so the selector has one entry or none. With
    // none the index becomes -1, SelectedLayout is empty and the list stays empty.
    for (int i = 0; i < FCatalogue.Count(); ++i) {
        const QString layout = QString::fromUtf8(FCatalogue.GetESCLayout(i));
        if (layout == FCurrentESCLayoutDescription && !FLayoutItems.contains(layout))
            FLayoutItems << layout;
    }
    FLayoutIndex = int(FLayoutItems.indexOf(FCurrentESCLayoutDescription));

    FillRevisionList();
    // Entries 0 and 1 are the "all" and "latest" choices, so a real revision is found at 2 or
    // higher; anything else falls back to "latest".
    const int preferred = FPreferFirmwareRev.isEmpty() ? -1 : int(FRevisionItems.indexOf(FPreferFirmwareRev));
    FRevisionIndex = preferred >= 2 ? preferred : 1;
    FillHexList();
}

QString TFlashAssistantModel::SelectedLayout() const
{
    return FLayoutIndex >= 0 && FLayoutIndex < FLayoutItems.size() ? FLayoutItems[FLayoutIndex] : QString();
}

// Builds the selector as "all", "latest", test revisions, releases. Without a selected layout the
// revisions of the whole catalogue are collected.
void TFlashAssistantModel::FillRevisionList()
{
    const QString layout = SelectedLayout();
    QStringList releases;
    QStringList tests;
    for (int i = 0; i < FCatalogue.Count(); ++i) {
        if (!layout.isEmpty() && QString::fromUtf8(FCatalogue.GetESCLayout(i)) != layout)
            continue;
        const QString rev = FCatalogue.GetFirmwareRevStr(i);
        // Test releases of the server go on top, apart from the releases.
        const bool test = !FCatalogue.GetServerFileName(i).isEmpty() && FCatalogue.GetIsBetaRev(i);
        QStringList& into = test ? tests : releases;
        // A revision is entered once, in the group of the first catalogue entry that has it.
        if (!releases.contains(rev) && !tests.contains(rev))
            into << rev;
    }
    releases.sort();
    tests.sort();
    // Prepending in ascending order turns the tests round: tests 32.1 and 32.2 with releases 31.8
    // and 32.0 give 32.2, 32.1, 31.8, 32.0. The last entry is then the one that "latest" resolves
    // to in FillHexList.
    for (const QString& rev : tests)
        releases.prepend(rev);
    releases.prepend(rsLatestTorvanRevision);
    releases.prepend(rsAllTorvanRevisions);
    FRevisionItems = releases;
    FRevisionIndex = int(FRevisionItems.size()) - 1;
}

void TFlashAssistantModel::FillHexList()
{
    FListItems.clear();
    FListIndexes.clear();
    const QString layout = SelectedLayout();
    if (FCurrentMCU_DeviceID == 0 || layout.isEmpty())
        return;
    QString revision;
    // "Latest" is no revision itself and is replaced by the last entry of the selector, which
    // depends on the order FillRevisionList made.
    if (FRevisionIndex == 1)
        revision = FRevisionItems.isEmpty() ? QString() : FRevisionItems.last();
    else if (FRevisionIndex > 1 && FRevisionIndex < FRevisionItems.size())
        revision = FRevisionItems[FRevisionIndex];
    for (int i = 0; i < FCatalogue.Count(); ++i) {
        if (QString::fromUtf8(FCatalogue.GetESCLayout(i)) != layout)
            continue;
        // Index 0 lets every mode pass; index 2, for example, passes only entries whose mode value
        // is 1.
        if (FModeIndex != 0 && FModeIndex != FCatalogue.GetESCMode(i) + 1)
            continue;
        if (FRevisionIndex != 0 && FCatalogue.GetFirmwareRevStr(i) != revision)
            continue;
        // Both lists grow together, so a row number is valid in either; Accept depends on this.
        FListItems << FCatalogue.GetDescription(i);
        FListIndexes << i;
    }
}

void TFlashAssistantModel::ChooseLayout(int index)
{
    // An index out of range becomes -1, which SelectedLayout answers with an empty string, and so
    // the list is emptied.
    FLayoutIndex = index >= 0 && index < FLayoutItems.size() ? index : -1;
    FillRevisionList();
    FillHexList();
    // Walk the revision choice down, then up, to the nearest that lists an image.
    while (FListItems.isEmpty() && FRevisionIndex >= 3) {
        --FRevisionIndex;
        FillHexList();
    }
    while (FListItems.isEmpty() && FRevisionIndex < FRevisionItems.size() - 3) {
        ++FRevisionIndex;
        FillHexList();
    }
    if (FListItems.isEmpty()) {
        FRevisionIndex = 1;
        FillHexList();
    }
}

void TFlashAssistantModel::ChooseMode(int index)
{
    FModeIndex = index >= 0 && index < FModeItems.size() ? index : -1;
    FillHexList();
}

void TFlashAssistantModel::ChooseRevision(int index)
{
    FRevisionIndex = index >= 0 && index < FRevisionItems.size() ? index : -1;
    FillHexList();
}

// Puts the selector back on the ESC's own layout. Only the index moves; the rows stay until the
// list is next filled.
void TFlashAssistantModel::DropDownLayout()
{
    const int own = int(FLayoutItems.indexOf(FCurrentESCLayoutDescription));
    if (own >= 0)
        FLayoutIndex = own;
}

void TFlashAssistantModel::DropDownMode()
{
    // With an unknown mode the user's present choice is left alone.
    if (FCurrentESCMode >= 0)
        FModeIndex = FCurrentESCMode + 1;
}

void TFlashAssistantModel::DropDownRevision()
{
    const int preferred = FPreferFirmwareRev.isEmpty() ? -1 : int(FRevisionItems.indexOf(FPreferFirmwareRev));
    FRevisionIndex = preferred >= 2 ? preferred : 1;
}

bool TFlashAssistantModel::Accept(int row)
{
    // Cleared first, so a refused OK cannot leave the index of an earlier one.
    FSelectedHexListIndex = -1;
    // A single row needs no selection: it is taken whatever row was passed, even -1.
    if (FListItems.size() == 1)
        row = 0;
    if (row < 0 || row >= FListItems.size()) {
        ShowInfo(rsSelectHexFileFirst);
        return false;
    }
    FSelectedHexListIndex = FListIndexes[row];
    return true;
}

int ShowFlashAssistant(int ADeviceID, const TTorvan& aTorvan, uint8_t ATargetNum, const QString& RevToPrefer,
                       const QString& ATitle)
{
    TFirmwareHexFiles* catalogue = FirmwareHexFiles();
    // Must come before Init, which fills the selectors and rows from the catalogue as it stands
    // then.
    catalogue->AddServerHexToList(aTorvan.Get_Eep_ESC_Layout(), aTorvan.GetESC_Mode());
    TFlashAssistantModel model(*catalogue);
    if (!model.Init(ADeviceID, aTorvan, ATargetNum, RevToPrefer, ATitle))
        return -1;
    switch (Ui().ShowFlashAssistant(model)) {
    case mrOk: return model.SelectedHexListIndex();
    case mrIgnore: return -2;
    default: return -1;
    }
}
