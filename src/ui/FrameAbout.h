#pragma once
// The About box: product name and version, what the program is for, and
// that it is free of charge, comes without warranty and is used at the
// user's own risk. Shown modally in the dialog host.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfraAbout : public QWidget {
    Q_OBJECT
public:
    explicit TfraAbout(QWidget* owner = nullptr);

    int ModalResult() const { return FModalResult; }
    void btnOKClick();

    QWidget* pnlTop = nullptr;
    QLabel* lblProductNameBig = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lbPurpose = nullptr;
    QLabel* lblTorvan_32based = nullptr;
    QLabel* lblEmptyline = nullptr;
    QLabel* lblFreeOfCharge = nullptr;
    QLabel* lblNoWarranty = nullptr;
    QLabel* lblUseOwnRisk = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* lblVersion = nullptr;
    QPushButton* btnOK = nullptr;
    QWidget* pnlBottom = nullptr;
    QPlainTextEdit* memInfoABout = nullptr;

private:
    int FModalResult = 0;
};

// The "About..." action: a fresh About box, shown modally, then freed.
// Returns the modal result.
int ShowAbout(QWidget* owner);
