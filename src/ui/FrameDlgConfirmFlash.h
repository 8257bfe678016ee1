#pragma once
// The last question before an image is written into an ESC: what is on the
// ESC, what will be flashed, and any warning. A severe warning hides Yes.

#include "UiService.h"

#include <QWidget>

class QLabel;
class QPushButton;

class TfraConfirmFlash : public QWidget {
    Q_OBJECT
public:
    explicit TfraConfirmFlash(QWidget* owner = nullptr);

    void Init(const QString& ASevereWarning, const QString& AWarning, const QString& AConfirmFlashMsg,
              const QString& AFlashToInfo, const QString& AFlashToDetail);

    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Value);

    QLabel* lblWarningTitle;
    QLabel* lbSevereWarning;
    QLabel* lblWarning;
    QLabel* lblInfo;
    QLabel* lblFlashTo;
    QLabel* lblFlashTo2;
    QWidget* pnlBottomButtons;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* bntSaveScreenshot;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void btnYesClick();
    void btnNoClick();
    void bntSaveScreenshotClick();
    // Fits the window to the texts once they are laid out.
    void SizeToTexts();

    int FModalResult = mrNone;
    bool FPaintedOnce = false;
};

// Shows the confirmation modally; true only when Yes was chosen.
bool ConfirmFlash(const QString& ASevereWarning, const QString& AWarning, const QString& AConfirmFlashMsg,
                  const QString& AFlashToInfo, const QString& AFlashToDetail);
