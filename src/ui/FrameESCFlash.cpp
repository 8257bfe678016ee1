/*
 * Builds and runs the page that flashes firmware to the connected ESCs or verifies it. Each ESC
 * slot has one row, numbered from 1, whose drop-down items run parallel to a list of indexes into
 * the firmware hex list. Init must supply the manager first; UpdateWorkspace then refills the rows
 * from the stored ESC data, or refreshes only the label texts while a run is active. The two
 * buttons pass through a chain of checks that can each end the action, and then share one loop
 * that handles the ESCs in turn and stops at the first failure. The in-progress flags tie this
 * together: they lock the buttons and keep a refresh from resetting the rows the loop is still
 * reading.
 */
#include "FrameESCFlash.h"

#include "Abort.h"
#include "HexRes.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Runs f when the scope ends, however it ends.
template <class F>
struct TOnExit {
    F f;
    // Runs during stack unwinding too. Destructors are noexcept by default, so an exception
    // leaving f would end the program.
    ~TOnExit() { f(); }
};
// The guide lets a declaration deduce F from a lambda, whose type cannot be written out; before
// C++20 an aggregate like this gets no such deduction by itself.
template <class F>
TOnExit(F) -> TOnExit<F>;

} // namespace

// Creates every row up front and hides it; later code only shows, hides and refills rows. There is
// no manager yet, so handlers that can run before Init have to cope with a null Fifm.
TfraESCFlash::TfraESCFlash(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraESCFlash1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);

    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addSpacing(70);
    auto* lblCurrent = new QLabel(QStringLiteral("Current ESC:"), pnlTop);
    lblCurrent->setFixedWidth(400);
    top->addWidget(lblCurrent);
    top->addWidget(new QLabel(QStringLiteral("Flash to:"), pnlTop));
    top->addStretch(1);
    layout->addWidget(pnlTop);

    for (int i = 1; i <= MaxRows; ++i) {
        TESCFlashRec& r = FFlashESCAr[i];
        r.Panel = new QFrame(this);
        r.Panel->setObjectName(QStringLiteral("pnlESC%1").arg(i));
        r.Panel->setFixedHeight(30);
        auto* row = new QHBoxLayout(r.Panel);
        row->setContentsMargins(0, 0, 0, 0);
        r.CheckFlash = new QCheckBox(QStringLiteral("ESC#%1").arg(i), r.Panel);
        r.CheckFlash->setObjectName(QStringLiteral("cbxESC%1").arg(i));
        r.CheckFlash->setFixedWidth(70);
        r.CurrentESC = new QLabel(r.Panel);
        r.CurrentESC->setObjectName(QStringLiteral("lblESCCurrent%1").arg(i));
        r.CurrentESC->setFixedWidth(400);
        r.FlashTo = new QComboBox(r.Panel);
        r.FlashTo->setObjectName(QStringLiteral("ccbFlashFirmware%1").arg(i));
        r.FlashTo->setFixedWidth(160);
        r.FlashTo->setMaxVisibleItems(20);
        r.CheckKeepSettings = new QCheckBox(QStringLiteral("Keep settings"), r.Panel);
        r.CheckKeepSettings->setObjectName(QStringLiteral("cbxKeepSettings%1").arg(i));
        r.CheckKeepSettings->setChecked(false);
        row->addWidget(r.CheckFlash);
        row->addWidget(r.CurrentESC);
        row->addWidget(r.FlashTo);
        row->addWidget(r.CheckKeepSettings);
        row->addStretch(1);
        layout->addWidget(r.Panel);
        r.Panel->hide();
        // Needs the CurrentESC label created above, because the colour is applied to it at once.
        SetLabelColor(i, ColorFailed);

        // toggled fires for changes made by code as well as by the user, but only when the state
        // really changes. FillRow therefore triggers this handler too, and still calls
        // cbxESCChange itself for the case where nothing toggled.
        connect(r.CheckFlash, &QCheckBox::toggled, this, [this, i] {
            cbxESCChange(i);
            aclESCFlashUpdate();
        });
        // A user's pick in the drop-down (the combo has no close-up event of its own).
        connect(r.FlashTo, &QComboBox::activated, this, [this, i] {
            ccbFlashFirmwareClosePopup(i);
            aclESCFlashUpdate();
        });
    }
    layout->addStretch(1);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    actFlashSelectedESC = new QAction(QStringLiteral("Flash Selected ESC"), this);
    actFlashSelectedESC->setObjectName(QStringLiteral("actFlashSelectedESC"));
    actVerifySelectedESC = new QAction(QStringLiteral("Verify Selected ESC"), this);
    actVerifySelectedESC->setObjectName(QStringLiteral("actVerifySelectedESC"));
    // The tool buttons take text and enabled state from their actions, so aclESCFlashUpdate only
    // has to switch the actions.
    for (QAction* a : {actFlashSelectedESC, actVerifySelectedESC}) {
        auto* b = new QToolButton(pnlBottom);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bottom->addWidget(b);
    }
    bottom->addStretch(1);
    layout->addWidget(pnlBottom);
    connect(actFlashSelectedESC, &QAction::triggered, this, [this] { CatchAbort([this] { FlashSelectedESC(); }); });
    connect(actVerifySelectedESC, &QAction::triggered, this, [this] { CatchAbort([this] { VerifySelectedESC(); }); });
    aclESCFlashUpdate();
}

// Starts a visit to the page with every valid ESC selected. It does not fill the rows itself; that
// is the work of UpdateWorkspace.
void TfraESCFlash::Init(TTorvanInterfaceManager* ifm)
{
    Fifm = ifm;
    ++InitCalls;
    if (!Fifm)
        return;
    // Read before the selection is cleared, so that it can be compared with the master found
    // afterwards; the flag passed to SetCurrentESCNum is true only when the two differ.
    const int oldMaster = Fifm->GetESCSelectedMasterOrFirstTarget();
    Fifm->DeSelectESCAll();
    Fifm->SelectESCAllValid();
    if (TFirmwareHexFiles* hex = FirmwareHexFiles())
        hex->ClearServerTimoutList();
    const int master = Fifm->GetESCSelectedMasterOrFirstTarget();
    Fifm->SetCurrentESCNum(uint8_t(master), master != oldMaster);
    Fifm->UpdateMultiESCInfo();
    Fifm->UpdateInterfaceConnectionState();
    aclESCFlashUpdate();
}

void TfraESCFlash::UpdateWorkspace()
{
    ++UpdateWorkspaceCalls;
    if (!Fifm)
        return;
    // During a run FillRow must not be called: it would reset the check boxes and drop-downs that
    // RunSelected reads again for each ESC.
    if (IsFlashInProgress || IsVerifyInProgress)
        UpdateWorkspaceWhileFlashing();
    else
        UpdateWorkspaceNoFlashing();
    aclESCFlashUpdate();
}

void TfraESCFlash::SetLabelColor(int row, uint32_t color)
{
    // Keeps the full value, while the style sheet gets only the low 24 bits, padded to six digits.
    // For example 0xFF0000FF is stored as it is and shown as #0000ff.
    FLabelColors[row] = color;
    FFlashESCAr[row].CurrentESC->setStyleSheet(
        QStringLiteral("color: #%1;").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')));
}

// Needs a manager and a slot with stored data; neither is checked here. The name is added only for
// an ESC with a failed flash or restored settings.
QString TfraESCFlash::LabelText(int row) const
{
    const TTorvan& t = Fifm->Torvan_stored()[row];
    QString text = Format(QStringLiteral("%s Rev %s"), t.Get_Eep_ESC_Layout(), t.GetFirmwareRevStr());
    if (t.IsFlashFailed() || t.IsSettingsRestored())
        text += QLatin1Char(' ') + t.Get_Eep_Name();
    return text;
}

void TfraESCFlash::UpdateWorkspaceNoFlashing()
{
    // The interface may report more ESCs than there are slots.
    const int n = qBound(0, int(Fifm->GetMaxESCNumToCheck()), MaxRows);
    // Panels are hidden and shown only when the count changes, so an ordinary refresh leaves their
    // visibility alone. A negative count has been clamped to 0, which hides them all.
    if (n != FMaxESCNumToCheck) {
        for (int i = 1; i <= MaxRows; ++i)
            FFlashESCAr[i].Panel->hide();
        FMaxESCNumToCheck = n;
        for (int i = n; i >= 1; --i)
            FFlashESCAr[i].Panel->show();
    }
    for (int i = 1; i <= FMaxESCNumToCheck; ++i)
        FillRow(i);
}

// Resets the row first and then fills it as far as the ESC's state allows. Each early return thus
// leaves a row that is unchecked, cannot be checked and has an empty firmware list.
void TfraESCFlash::FillRow(int i)
{
    TESCFlashRec& r = FFlashESCAr[i];
    r.CheckFlash->setChecked(false);
    r.CheckFlash->setEnabled(false);
    r.CheckKeepSettings->setChecked(false);
    r.CheckKeepSettings->setEnabled(false);
    r.CurrentESC->setToolTip(QString());
    r.CurrentESC->setText(QString());
    r.FlashTo->clear();
    // Must be cleared together with the drop-down: item n of FlashTo stands for hex list entry
    // FirmwareIdxs[n].
    r.FirmwareIdxs.clear();
    SetLabelColor(i, ColorFailed);
    if (!Fifm->ESCs_stored()[i].TargetFound)
        return;
    const TTorvan& t = Fifm->Torvan_stored()[i];
    // Three of the failed results still show layout and revision, and the rest show only a generic
    // text. Both kinds return before firmware is listed, so such an ESC cannot be chosen.
    switch (t.GetReadSettingResult()) {
    case _SetupReadSuccess: break;
    case _SetupAlternateKey:
    case _SetupUnsupportedRevision:
    case _SetupMCUid_Error: {
        r.CurrentESC->setToolTip(Fifm->ESCs_stored()[i].ButtonHint);
        QString text = Format(QStringLiteral("%s Rev %s"), t.Get_Eep_ESC_Layout(), t.GetFirmwareRevStr());
        if (t.IsWrongReleaseKind())
            text += QStringLiteral(" *PROTOTYPE*");
        r.CurrentESC->setText(text);
        return;
    }
    default:
        r.CurrentESC->setToolTip(Fifm->ESCs_stored()[i].ButtonHint);
        r.CurrentESC->setText(QStringLiteral("UNKNOWN ESC"));
        return;
    }

    r.CurrentESC->setToolTip(t.GetInfoString());
    r.CurrentESC->setText(LabelText(i));
    // An ESC with a failed flash or restored settings keeps the failed colour but goes on to get
    // its firmware list, so it can be flashed again.
    if (!t.IsFlashFailed() && !t.IsSettingsRestored())
        SetLabelColor(i, ColorHealthy);
    TFirmwareHexFiles* hex = FirmwareHexFiles();
    if (!hex)
        return;
    const QString layout = t.Get_Eep_ESC_Layout();
    // Has to come before the loop, so that any entries it adds are listed as well.
    hex->AddServerHexToList(layout, t.GetESC_Mode());
    QStringList revs;
    for (int k = 0; k < hex->Count(); ++k) {
        if (QString::fromUtf8(hex->GetESCLayout(k)) != layout)
            continue;
        const QString rev = hex->GetFirmwareRevStr(k);
        // The first entry of a revision wins and later ones are dropped, whatever their source. If
        // entries 1 and 2 share one revision and entry 3 has another, all of this layout, the
        // drop-down gets two items and FirmwareIdxs becomes 1, 3.
        if (revs.contains(rev))
            continue;
        revs << rev;
        // revs holds the bare revision for the duplicate test; only the shown text gets the marks,
        // which can add up, as in "<rev> (Test ver.) (sv)".
        QString text = rev;
        if (hex->GetIsBetaRev(k))
            text = Format(QStringLiteral("%s (%s)"), text, QStringLiteral("Test ver."));
        if (!hex->GetLocalFileName(k).isEmpty())
            text = Format(QStringLiteral("%s (%s)"), text, QStringLiteral("ext. file"));
        if (!hex->GetServerFileName(k).isEmpty())
            text = Format(QStringLiteral("%s (%s)"), text, QStringLiteral("sv"));
        r.FlashTo->addItem(text);
        r.FirmwareIdxs.append(k);
    }
    // Needed even though Qt makes the first item added to an empty combo box current: that item
    // may be a test release from the server. If nothing qualifies the index becomes -1 and the row
    // stays unchecked.
    SelectLatestFW_ID(i);
    if (r.FlashTo->currentIndex() >= 0) {
        r.CheckFlash->setEnabled(true);
        r.CheckFlash->setChecked(true);
        if (!t.IsSettingsRestored()) {
            r.CheckKeepSettings->setEnabled(true);
            r.CheckKeepSettings->setChecked(true);
        }
    }
    // If the box was unchecked before and stays so, no toggled signal came, and this call is what
    // disables the drop-down.
    cbxESCChange(i);
}

// Leaves colours, check boxes and drop-downs alone, since they belong to the run. An ESC whose
// stored read result is not a success keeps its previous text.
void TfraESCFlash::UpdateWorkspaceWhileFlashing()
{
    for (int i = 1; i <= FMaxESCNumToCheck; ++i) {
        const TTorvan& t = Fifm->Torvan_stored()[i];
        if (t.GetReadSettingResult() != _SetupReadSuccess)
            continue;
        FFlashESCAr[i].CurrentESC->setToolTip(t.GetInfoString());
        FFlashESCAr[i].CurrentESC->setText(LabelText(i));
    }
}

// Takes the first item that qualifies and compares no revisions, so the result is the latest only
// as far as the hex list is ordered newest first. With a server test release at item 0 and a
// normal release at item 1, it picks 1.
void TfraESCFlash::SelectLatestFW_ID(int row)
{
    TESCFlashRec& r = FFlashESCAr[row];
    TFirmwareHexFiles* hex = FirmwareHexFiles();
    int pick = -1;
    if (hex)
        for (int k = 0; k < r.FirmwareIdxs.size(); ++k) {
            const int idx = r.FirmwareIdxs[k];
            // A test release from the server is offered, never preselected.
            if (hex->GetIsBetaRev(idx) && !hex->GetServerFileName(idx).isEmpty())
                continue;
            pick = k;
            break;
        }
    r.FlashTo->setCurrentIndex(pick);
}

void TfraESCFlash::cbxESCChange(int row)
{
    TESCFlashRec& r = FFlashESCAr[row];
    const bool on = r.CheckFlash->isChecked();
    // The order of the tests matters: the manager and the slot are checked before the stored ESC
    // data is read, since this handler can run without a manager.
    r.FlashTo->setEnabled(on);
    // A restored ESC holds only the reserved failure settings: nothing to keep.
    const bool restored = Fifm && row <= FMaxESCNumToCheck && Fifm->ESCs_stored()[row].TargetFound
                          && Fifm->Torvan_stored()[row].IsSettingsRestored();
    r.CheckKeepSettings->setEnabled(on && !restored);
}

// A pick in the first checked row is copied to the later checked rows of the same layout; a pick
// in another row stays there. With rows 1 to 3 checked and 1 and 3 of one layout, choosing item 2
// in row 1 also sets row 3 but not row 2.
void TfraESCFlash::ccbFlashFirmwareClosePopup(int row)
{
    if (!Fifm)
        return;
    int first = 0;
    for (int i = 1; i <= MaxRows && first == 0; ++i)
        if (FFlashESCAr[i].CheckFlash->isChecked())
            first = i;
    TESCFlashRec& r = FFlashESCAr[row];
    const int item = r.FlashTo->currentIndex();
    if (item < 0)
        return;
    if (!r.CheckFlash->isEnabled()) {
        r.CheckFlash->setEnabled(true);
        r.CheckFlash->setChecked(true);
        if (!Fifm->Torvan_stored()[row].IsSettingsRestored())
            r.CheckKeepSettings->setChecked(true);
    }
    if (row != first)
        return;
    const QString layout = Fifm->Torvan_stored()[row].Get_Eep_ESC_Layout();
    for (int i = row + 1; i <= FMaxESCNumToCheck; ++i) {
        TESCFlashRec& o = FFlashESCAr[i];
        // The item position is copied, not the revision, so a row with a shorter list is left as
        // it is. setCurrentIndex does not emit activated, so this handler is not entered again.
        if (Fifm->ESCs_stored()[i].TargetFound && Fifm->Torvan_stored()[i].Get_Eep_ESC_Layout() == layout
            && o.CheckFlash->isChecked() && item < o.FlashTo->count())
            o.FlashTo->setCurrentIndex(item);
    }
}

bool TfraESCFlash::AnyFlashChecked() const
{
    for (int i = 1; i <= MaxRows; ++i)
        if (FFlashESCAr[i].CheckFlash->isChecked())
            return true;
    return false;
}

// Must be called after each change to the check boxes, the in-progress flags or the connection,
// because nothing here watches them by itself.
void TfraESCFlash::aclESCFlashUpdate()
{
    const bool enable =
        !IsFlashInProgress && !IsVerifyInProgress && AnyFlashChecked() && Fifm && Fifm->InterfaceConnected();
    actFlashSelectedESC->setEnabled(enable);
    actVerifySelectedESC->setEnabled(enable);
}

// True means the user chose to stop, and the caller then flashes nothing. With no matching
// revision it returns false without asking.
bool TfraESCFlash::CheckSelectedESCtoFlashSameVersion()
{
    TFirmwareHexFiles* hex = FirmwareHexFiles();
    if (!Fifm || !hex)
        return false;
    QString list;
    for (int i = 1; i <= MaxRows; ++i) {
        const TESCFlashRec& r = FFlashESCAr[i];
        const int item = r.FlashTo->currentIndex();
        if (!r.CheckFlash->isChecked() || item < 0 || item >= r.FirmwareIdxs.size())
            continue;
        const TTorvan& t = Fifm->Torvan_stored()[i];
        // An ESC with a failed flash is left out of the question, so the same revision can be
        // flashed again without a warning, unless its settings were restored.
        if (t.IsFlashFailed() && !t.IsSettingsRestored())
            continue;
        if (hex->GetFirmwareRev(r.FirmwareIdxs[item]) == t.GetFirmwareRev())
            list = list.isEmpty() ? QString::number(i) : Format(QStringLiteral("%s, %d"), list, i);
    }
    if (list.isEmpty())
        return false;
    return WarningAbortIgnore(Format(QStringLiteral("ESC %s and the hex file to flash already have the same firmware "
                                                    "revision!\nPlease consider a VERIFY of the ESC before doing an\n"
                                                    "unnecessary reflashing.\n"),
                                     list));
}

// Each check can end the action before any ESC is touched. The questions to the user come first
// and the manager's prepare step last, directly before the run.
void TfraESCFlash::FlashSelectedESC()
{
    if (!Fifm || IsFlashInProgress || IsVerifyInProgress)
        return;
    // Every ESC is read again after the flash.
    if (!AnyFlashChecked()
        || !Fifm->MayDropUnwrittenChanges(
            QStringLiteral("After the flash the settings are read again from the ESCs"),
            QStringLiteral("nothing is flashed; on \"ESC Setup\", Write Setup writes them to %s")))
        return;
    if (Fifm->BLEselected() && Fifm->AbortConfirmBLEFlashWarning())
        return;
    if (CheckSelectedESCtoFlashSameVersion())
        return;
    if (!Fifm->FlashTorvan_BinStringTorvan32_New_Prepare())
        return;
    RunSelected(false);
}

void TfraESCFlash::VerifySelectedESC()
{
    if (!Fifm || IsFlashInProgress || IsVerifyInProgress)
        return;
    if (Fifm->GetESCTargetsCount() <= 0 || !AnyFlashChecked())
        return;
    // The verify reads each chosen ESC's settings again, not the working
    // object: an edit on the setup page stays, a file's settings not yet
    // written to these ESCs go.
    QList<int> chosen;
    for (int slot = 1; slot <= MaxRows; ++slot)
        if (FFlashESCAr[slot].CheckFlash->isChecked() && Fifm->ESCs_stored()[slot].TargetFound)
            chosen << slot;
    if (!Fifm->MayDropUnwrittenChanges(
            QStringLiteral("The verify reads the settings of the chosen ESCs again"),
            QStringLiteral("nothing is verified; on \"ESC Setup\", Write Setup writes them to %s"), chosen, false))
        return;
    if (!Fifm->VerifyFlashMemoryArm_Prepare())
        return;
    RunSelected(true);
}

// Handles the found ESCs one by one: make the slot current, read its settings, choose the image,
// then flash or verify. The callers must have done the matching prepare step; the finish step is
// called here.
void TfraESCFlash::RunSelected(bool verify)
{
    const QString verb = verify ? QStringLiteral("Verify") : QStringLiteral("Flash");
    LogWriteBlue(verb);
    LogWriteLnFuchsia(QStringLiteral(" Torvan"));

    // A reference to the member, so the same flag is set here and cleared by the exit handler,
    // whichever action runs.
    bool& inProgress = verify ? IsVerifyInProgress : IsFlashInProgress;
    inProgress = true;
    aclESCFlashUpdate();
    Fifm->EnableControls(false);
    // Whatever ends the run, the controls come back.
    TOnExit restore{[this, &inProgress] {
        inProgress = false;
        Fifm->EnableControls(true);
        aclESCFlashUpdate();
    }};

    TFirmwareHexFiles* hex = FirmwareHexFiles();
    int successCount = 0;
    int errorCount = 0;
    bool userAborted = false;
    {
        // The inner scope closes this log level before the overall result is written below, so
        // that result belongs to the heading line.
        TLogChildGuard child;
        auto isChosen = [&](int slot) {
            const TESCFlashRec& r = FFlashESCAr[slot];
            // Flashing needs a firmware item, but a verify does not, since it normally looks up
            // the image from the revision the ESC reports.
            return r.CheckFlash->isChecked() && (verify || r.FlashTo->currentIndex() >= 0);
        };
        // The ESCs found now are the run: a connect that fails on the way
        // clears the manager's slots, and the report still names each.
        QList<int> found;
        for (int slot = 1; slot <= MaxRows; ++slot)
            if (Fifm->ESCs_stored()[slot].TargetFound)
                found << slot;
        for (qsizetype k = 0; k < found.size(); ++k) {
            const int slot = found[k];
            TESCFlashRec& r = FFlashESCAr[slot];
            // The manager calls below take no slot number and work on the current ESC, so this
            // must come first.
            Fifm->SetCurrentESCNum(uint8_t(slot), false);
            LogWriteLnBlue(verb + QLatin1Char(' ') + Fifm->GetESCNumStr());
            const int item = r.FlashTo->currentIndex();
            const bool chosen = isChosen(slot);
            // Becomes true only through the flash or verify call itself; a failed read, an
            // unreadable file or an abort on the way leaves the ESC counted as failed.
            bool ok = false;
            if (chosen) {
                TLogChildGuard slotChild;
                bool read = false;
                CatchAbort([&] { read = Fifm->ReadDeviceSetupSection(true); });
                if (!read) {
                    Fifm->NoteRunSetupReadFailed(slot, verify);
                } else {
                    SetLabelColor(slot, ColorRunning);
                    // -1 stands for no usable pick. The range test also covers an empty list.
                    const int chosenIdx = item >= 0 && item < r.FirmwareIdxs.size() ? r.FirmwareIdxs[item] : -1;
                    int idx = chosenIdx;
                    // A verify compares with the firmware the ESC reports, not with the drop-down:
                    // an ESC on one revision is checked against that one even if a newer one is
                    // picked. Only an ESC with restored settings uses the pick.
                    if (verify && hex && !Fifm->TorvanStored().IsSettingsRestored()) {
                        const TTorvan& t = Fifm->TorvanStored();
                        idx = hex->FindHexListIndexByFWRev(t.GetFirmwareRev(), t.Get_Eep_ESC_Layout().toUtf8(),
                                                           t.GetESC_Mode());
                    }
                    // A file that does not read has said why in its box; the
                    // report names the ESC it was for.
                    QByteArray image;
                    // False only when loading was aborted. A missing hex list or a negative index
                    // gives an empty image, which is still passed on to the flash or verify call.
                    const bool loaded = CatchAbort(
                        [&] { image = hex && idx >= 0 ? hex->LoadTorvanHexResAsBinString(idx) : QByteArray(); });
                    if (!loaded)
                        Fifm->NoteRunHexFileUnreadable(slot, verify);
                    // A refusal inside ends this ESC as failed, not the run unseen.
                    if (loaded)
                        CatchAbort([&] {
                            if (verify) {
                                bool aborted = false;
                                ok = Fifm->VerifyFlashMemoryArm(image, aborted);
                                // Collected over all ESCs, because the finish step is told once
                                // for the whole run.
                                userAborted = userAborted || aborted;
                            } else {
                                ok = Fifm->FlashTorvan_BinStringTorvan32_New(image, r.CheckKeepSettings->isChecked());
                            }
                        });
                }
                // A failed read counts as a failed ESC too.
                SetLabelColor(slot, ok ? ColorDone : ColorFailed);
                ok ? ++successCount : ++errorCount;
            }
            if (chosen)
                LogResult(ok);
            else
                LogAppend(QStringLiteral("Skipped"), LogColor::Blue);
            LogEndEntry();
            // Steps out one log level to put the coloured slot number there, then opens the level
            // again so that the guard of the loop still has one to close.
            if (chosen) {
                LogEndChild();
                LogAppend(Format(QStringLiteral("#%d"), slot), ok ? LogColor::Green : LogColor::Red);
                LogBeginChild();
            }
            // The first failure ends the run. If slots 1 to 4 are found, 1, 2 and 4 are chosen and
            // 2 fails, slot 4 is noted as not reached, slot 3 is not mentioned, and the counts are
            // one success and one error.
            if (chosen && !ok) {
                // The report at the end names the ESCs the run did not get to.
                for (const int later : found.mid(k + 1))
                    if (isChosen(later))
                        Fifm->NoteRunNotReached(later, verify);
                break;
            }
        }
    }
    LogResult(errorCount == 0);
    LogEndEntry();
    // Skipped when no ESC was handled. The in-progress flag is still set here, so a refresh caused
    // by the finish step changes only label texts. Catching an abort lets the counts below be
    // stored in any case.
    if (successCount + errorCount > 0)
        CatchAbort([&] {
            if (verify)
                Fifm->VerifyFlashMemoryArm_Finish(errorCount == 0, userAborted);
            else
                Fifm->FlashTorvan_BinStringTorvan32_New_Finish(errorCount == 0);
        });
    LastSuccessCount = successCount;
    LastErrorCount = errorCount;
}
