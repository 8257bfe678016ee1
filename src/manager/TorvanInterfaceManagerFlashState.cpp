// The firmware state of the current ESC and the message or question it leads to.

#include "TorvanInterfaceManager.h"

#include "MsgDialogs.h"
#include "web_intf.h"

bool TTorvanInterfaceManager::CheckInTargetFlashState()
{
    FTargetFlashState = FlashStateOf(TorvanStored());
    return FTargetFlashState != _FlashStateTorvan;
}

bool TTorvanInterfaceManager::CheckOnFlashStateAndAsk()
{
    return AskOnFlashState() == TFlashStateAnswer::FlashWanted;
}

TTorvanInterfaceManager::TFlashStateAnswer TTorvanInterfaceManager::AskOnFlashState()
{
    const TFlashStateAsk ask = FlashStateAskFor(FTargetFlashState, GetESCNumStr(), TorvanStored());
    switch (ask.Kind) {
    case TFlashStateAsk::None:
        return TFlashStateAnswer::NothingShown;
    case TFlashStateAsk::Warning:
        ShowWarning(ask.Text);
        return TFlashStateAnswer::Told;
    case TFlashStateAsk::Error:
        ShowError(ask.Text);
        return TFlashStateAnswer::Told;
    case TFlashStateAsk::WarningYesNo:
        break;
    }
    const bool yes = WarningYesNo(ask.Text);
    if (yes && ask.UpdateCheckOnYes)
        CheckSeverAndUpdate(_MANUAL_CHECK, FLastServerTime, 0);
    // Whatever the answer to the update check, the ESC stays as it is.
    if (!ask.FlashOnYes)
        return TFlashStateAnswer::Told;
    return yes ? TFlashStateAnswer::FlashWanted : TFlashStateAnswer::FlashDeclined;
}
