#pragma once
// The erase-pages dialog: the user picks the first and the last flash page
// and sees the address at which each of them starts. The caller's page
// numbers change only when the dialog ends with OK.

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;

class TfraErasePage : public QWidget {
    Q_OBJECT
public:
    explicit TfraErasePage(QWidget* owner = nullptr);

    // Takes the caller's page numbers (written back on OK), the bytes per
    // flash page and the number of pages in the flash; the boxes offer
    // 0..min(255, pageCount - 1), so a page number always fits its byte.
    // False when the dialog has nothing sensible to show.
    bool Init(quint8* ApFirstPage, quint8* ApLastPage, int AFlashPageSize, int APageCount);

    int ModalResult() const { return FModalResult; }
    // Stores the result and ends the hosting window's modal run.
    void SetModalResult(int result);

    QFrame* Bevel1;
    QLabel* lblFirstPage;
    QLabel* lblLastPage;
    QSpinBox* speFirstPage;
    QSpinBox* speLastPage;
    QLabel* lblFirstAddress;
    QLabel* lblLastAddress;
    QPushButton* btnOK;
    QPushButton* btnAbort;
    QPushButton* bntSaveScreenshot;

private:
    void speFirstPageChange();
    void speLastPageChange();
    void btnOKClick();
    void btnAbortClick();
    void bntSaveScreenshotClick();
    QString AddressText(int page) const;

    int FFlashPageSize = 0;
    quint8* FpFirstPage = nullptr;
    quint8* FpLastPage = nullptr;
    int FModalResult = 0;
};

// Shows the erase-pages dialog modally; firstPage and lastPage change only
// when it ends with OK. Returns the modal result (0 when the dialog could
// not be shown: no page size or no pages).
int ShowErasePages(QWidget* owner, quint8& firstPage, quint8& lastPage, int flashPageSize, int pageCount);
