#pragma once
// The memory view: one image as a hex dump (offset, 16 bytes, ASCII), or two
// images as a list of the 16-byte blocks in which they differ; saves them as
// binary or Intel HEX files. The grid is a view over a model that builds
// each cell when it is drawn, so a large image opens at once.

#include <QByteArray>
#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class TMemoViewModel;

class TfraMemoView : public QWidget {
    Q_OBJECT
public:
    explicit TfraMemoView(QWidget* owner = nullptr);

    // The left (or only) image.
    QByteArray MemA() const { return FMemA; }
    void SetMemA(const QByteArray& mem) { FMemA = mem; }
    // The right image; empty when there is nothing to compare.
    QByteArray MemB() const { return FMemB; }
    void SetMemB(const QByteArray& mem) { FMemB = mem; }
    // Address of the first byte of both images.
    int StartAddress() const { return FStartAddress; }
    void SetStartAddress(int address) { FStartAddress = address; }
    bool CompareMode() const { return FCompareMode; }

    void SetMemATitle(const QString& title);
    void SetMemBTitle(const QString& title);
    void SetMemAHint(const QString& hint);
    void SetMemBHint(const QString& hint);

    int ModalResult() const { return FModalResult; }
    // Stores the result and ends the hosting window's modal run.
    void SetModalResult(int result);

    // The window's show hook: sizes the view for one or two images and builds it.
    void DoOnShow(QWidget* sender);
    // Builds the single or the compare view; false when MemA is empty.
    bool ShowMem();

    // Save dialogs through the UI service; true when every file was written.
    // A file that cannot be written is reported and aborts the save.
    bool SaveToBinFile();
    bool SaveToHexFile();

    QWidget* pnlMemoViewTop;
    QLabel* lblLeftTitle;
    QLabel* lblRightTitle;
    QTableView* sgdMemo;
    QMenu* pmnuGrid;
    // Checked: 0xFF bytes are left out of the single view. It is also the
    // grid menu's entry.
    QAction* actHideShowFF;
    QAction* actSaveToBinFile;
    QAction* actSaveToHexFile;
    QWidget* pnlBottom;
    QPushButton* btnOK;
    QPushButton* btnSaveToBinaryFile;
    QPushButton* btnSaveToHexFile;
    QPushButton* bntSaveScreenshot;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void actHideShowFFExecute();
    void actSaveToBinFileExecute();
    void actSaveToHexFileExecute();
    void btnOKClick();
    void bntSaveScreenshotClick();
    void sgdMemoMouseMove(const QPoint& pos);
    QString CellHint(int row, int col) const;

    QByteArray FMemA;
    QByteArray FMemB;
    int FStartAddress = 0;
    bool FCompareMode = false;
    int FModalResult = 0;
    TMemoViewModel* FModel;
};

// Shows the memory view of memA (and, when memB is not empty, the compare
// view of both) modally; returns the modal result. Nothing is shown for an
// empty memA (result 0).
int ShowMemoView(QWidget* owner, const QByteArray& memA, const QByteArray& memB = QByteArray(), int startAddress = 0);
