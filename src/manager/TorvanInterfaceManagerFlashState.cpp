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
    const TFlashStateAsk ask = FlashStateAskFor(FTargetFlashState, GetESCNumStr(), TorvanStored());
    switch (ask.Kind) {
    case TFlashStateAsk::None:
        return false;
    case TFlashStateAsk::Warning:
        ShowWarning(ask.Text);
        return false;
    case TFlashStateAsk::Error:
        ShowError(ask.Text);
        return false;
    case TFlashStateAsk::WarningYesNo:
        break;
    }
    const bool yes = WarningYesNo(ask.Text);
    if (yes && ask.UpdateCheckOnYes)
        CheckSeverAndUpdate(_MANUAL_CHECK, FLastServerTime, 0);
    return yes && ask.FlashOnYes;
}
