/*
 * Runs the program: it installs the user interface service, prepares the settings, builds the main
 * forms and enters the event loop. A failed step ends the process with exit code 1.
 */
#include "Abort.h"
#include "FrameFlashAssistant.h"
#include "FrameMusicEditorAll.h"
#include "MsgDialogs.h"
#include "Startup.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"
#include "VersionInfo.h"
#include "WidgetUiService.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // PrepareStartup builds the settings file's name from this.
    SetProductName(QString::fromLatin1(TorvanProductName));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(TorvanProductName));
    // Before anything can ask or tell the user something.
    TWidgetUiService widgetUi;
    SetUiService(&widgetUi);
    InstallFlashDialogs();
    // The manager opens the multi-ESC music editor, which lives above it.
    TTorvanInterfaceManager::SetShowMusicEditorAll(ShowMusicEditorAll);
    // Declared after widgetUi and so destroyed before it: the service pointer is cleared while its
    // object still exists.
    struct TUiRestore {
        ~TUiRestore() { SetUiService(nullptr); }
    } uiRestore;

    QString error;
    bool ready = false;
    CatchAbort([&] { ready = PrepareStartup(error); });
    if (!ready) {
        // Empty when an abort unwound before a message was set.
        if (!error.isEmpty())
            ShowError(error);
        return 1;
    }

    // Declared last, so its widgets are destroyed first, while app still exists.
    TMainForms forms;
    if (!CatchAbort([&] { forms = CreateMainForms(); }))
        return 1;
    forms.Window->show();
    return app.exec();
}
