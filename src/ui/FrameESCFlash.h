#pragma once
// The "ESC Flash" page: flashes and verifies the ESCs found. For now a
// placeholder with the members the main window calls.

#include <QFrame>

class TTorvanInterfaceManager;

class TfraESCFlash : public QFrame {
    Q_OBJECT
public:
    explicit TfraESCFlash(QWidget* owner = nullptr);

    // Called each time the tab is entered.
    void Init(TTorvanInterfaceManager* ifm);
    void UpdateWorkspace();

    TTorvanInterfaceManager* Fifm = nullptr;
    int InitCalls = 0;
    int UpdateWorkspaceCalls = 0;
};
