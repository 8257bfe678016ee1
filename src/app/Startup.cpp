#include "Startup.h"

#include "DataModulMain.h"
#include "FormModalDlg.h"
#include "MainIniStorage.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"
#include "VersionInfo.h"

#include <QGuiApplication>

namespace {

QStringList& Steps()
{
    static QStringList steps;
    return steps;
}

} // namespace

const QStringList& StartupSteps()
{
    return Steps();
}

void ClearStartupSteps()
{
    Steps().clear();
}

bool PrepareStartup(QString& errorMessage)
{
    if (!InitGlobalPaths(&errorMessage))
        return false;
    if (!OpenMainIni()) {
        errorMessage = QStringLiteral("Unable to create the settings file \"%1\".")
                           .arg(SettingsDir + GetProductName() + QStringLiteral(".ini"));
        return false;
    }
    Steps() << QStringLiteral("OpenMainIni");
    MainIni->ReadStyle();
    Steps() << QStringLiteral("ReadStyle");
    // The application's title is the product title, and every caption of
    // the main window begins with it. The desktop platforms append the
    // display name to each window title, which would name the product a
    // second time: the display name stays empty, so a title reads as set.
    QGuiApplication::setApplicationDisplayName(QString());
    Steps() << QStringLiteral("ApplicationTitle");
    return true;
}

TMainForms::TMainForms() = default;
TMainForms::~TMainForms()
{
    // The window goes first: its pages may use the data module's icons.
    if (Window)
        SetDialogMainWindow(nullptr);
    Window.reset();
    if (DmMain == DataModule.get())
        DmMain = nullptr;
    DataModule.reset();
}
TMainForms::TMainForms(TMainForms&&) noexcept = default;
TMainForms& TMainForms::operator=(TMainForms&&) noexcept = default;

TMainForms CreateMainForms()
{
    TMainForms forms;
    forms.Window = std::make_unique<TfrmTorvanSuiteMain>();
    SetDialogMainWindow(forms.Window.get());
    Steps() << QStringLiteral("MainWindow");
    forms.DataModule = std::make_unique<TDmMain>();
    DmMain = forms.DataModule.get();
    Steps() << QStringLiteral("DataModule");
    return forms;
}
