#pragma once
// The "ESC overview" page: the settings of every ESC found, side by side.
// For now a placeholder with the members the main window calls.

#include <QFrame>

class TTorvanInterfaceManager;

class TfraESCTable : public QFrame {
    Q_OBJECT
public:
    explicit TfraESCTable(QWidget* owner = nullptr);

    void Init(TTorvanInterfaceManager* ifm);
    void UpdateWorkspace();

    TTorvanInterfaceManager* Fifm = nullptr;
    // Set while the manager holds back control updates.
    bool FUpdateLocked = false;
    int UpdateWorkspaceCalls = 0;
};
