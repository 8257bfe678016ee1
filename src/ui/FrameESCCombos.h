#pragma once
// The "ESC Setup" page: the editor of the current ESC's settings. For now a
// placeholder with the members the main window calls.

#include <QFrame>

class TTorvanInterfaceManager;

class TfraESCCombos : public QFrame {
    Q_OBJECT
public:
    explicit TfraESCCombos(QWidget* owner = nullptr);

    void Init(TTorvanInterfaceManager* ifm);
    void UpdateWorkspace();
    void ApplyStyleToControls();

    TTorvanInterfaceManager* Fifm = nullptr;
    int UpdateWorkspaceCalls = 0;
};
