/*
 * Keeps the pointer to the installed user interface service and a built-in default that answers
 * without waiting. Ui falls back to the default, so callers never have to test for null.
 */
#include "UiService.h"

#include <QDebug>

namespace {

class TNullUiService final : public TUiService {
public:
    int MessageDlg(const QString& msg, TMsgDlgType, TMsgDlgButtons buttons, TMsgDlgBtn) override
    {
        qWarning().noquote() << "Message:" << msg;
        // The most cautious button offered wins: Yes with No gives mrNo, while a lone OK gives
        // mrOk.
        if (buttons.Contains(mbCancel))
            return mrCancel;
        if (buttons.Contains(mbNo))
            return mrNo;
        if (buttons.Contains(mbIgnore))
            return mrIgnore;
        return mrOk;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    bool OpenFileDialog(const TFileDialogRequest&, QString&) override { return false; }
    bool SaveFileDialog(const TFileDialogRequest&, QString&) override { return false; }
    bool ShowInfoPanel(const TInfoPanelRequest&) override { return false; }
    void SetInfoPanelProgress(int) override {}
    void SetInfoPanelText(const QString&) override {}
    void CloseInfoPanel() override {}
};

TNullUiService gNullUi;
TUiService* gUi = nullptr;

} // namespace

TUiService& Ui()
{
    return gUi ? *gUi : gNullUi;
}

void SetUiService(TUiService* service)
{
    // Only the pointer is kept, so the service must outlive its installation.
    gUi = service;
}
