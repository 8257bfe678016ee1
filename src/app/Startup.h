#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class TDmMain;
class TfrmTorvanSuiteMain;

inline constexpr const char* TorvanProductName = "TorvanSuite32xm";

// The start-up steps after the GUI application exists: folders, settings
// file, style and application title. False, with the message to show, when
// the program cannot run from where it is.
bool PrepareStartup(QString& errorMessage);

// What the event loop starts with: the main window first (it becomes the
// dialogs' main window), then the data module.
struct TMainForms {
    std::unique_ptr<TfrmTorvanSuiteMain> Window;
    std::unique_ptr<TDmMain> DataModule;
    TMainForms();
    ~TMainForms();
    TMainForms(TMainForms&&) noexcept;
    TMainForms& operator=(TMainForms&&) noexcept;
};
TMainForms CreateMainForms();

// The start-up steps in the order they ran (settings file, style, title,
// main window, data module), for the start-up test.
const QStringList& StartupSteps();
void ClearStartupSteps();
