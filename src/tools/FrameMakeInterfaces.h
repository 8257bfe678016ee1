#pragma once
// The "Make interfaces" page: flashes Arduino boards into programming
// interfaces. For now a placeholder with the members the main window calls.

#include <QFrame>
#include <QString>

class TfraMakeInterfaces : public QFrame {
    Q_OBJECT
public:
    explicit TfraMakeInterfaces(QWidget* owner = nullptr);

    // Called each time the tab is entered, with the main window's port.
    void Init(const QString& comPort, bool testPortOnEnum);

    QString FComPort;
    bool FTestPortOnEnum = false;
    int InitCalls = 0;
};
