#pragma once
// The "ESC overview" page: the stored settings of every ESC the manager
// knows side by side, one column per ESC and one row per parameter, with
// every value that differs from the master ESC's marked. Read-only: the
// model answers the colours, the weight and the hints by role, and the view
// allows no selection and no editor.

#include <QAbstractTableModel>
#include <QFrame>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QSlider;
class QTableView;
class TTorvan;
class TTorvanInterfaceManager;
class TfraESCTable;

// One row of the table: a parameter (ID) or a text row (ID 0).
struct TESCTableRow {
    int ID = 0;
    QString Caption;
};

class TESCTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TESCTableModel(TfraESCTable* page);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Reset(const std::function<void()>& rebuild);

private:
    TfraESCTable* FPage;
};

class TfraESCTable : public QFrame {
    Q_OBJECT
public:
    static constexpr uint32_t GreyColor = 0xFFD3D3D3;
    static constexpr uint32_t ValueColor = 0xFFFFFFE0;  // light yellow
    static constexpr uint32_t DiffColor = 0xFFE0FFFF;   // light cyan
    static constexpr int RowHeight = 18;

    explicit TfraESCTable(QWidget* owner = nullptr);

    void Init(TTorvanInterfaceManager* ifm);
    void UpdateWorkspace();
    QSize sizeHint() const override;

    // Cell text of column col (0 = captions, 1.. = ESCs) and row.
    QString grdMainGetValue(int col, int row) const;
    // The background of a value cell; the text is bold where bold is set.
    uint32_t CellColor(int col, int row, bool* bold = nullptr) const;
    QString HeaderText(int col) const;
    uint32_t HeaderColor(int col) const;
    QString CellHint(int col, int row) const;

    TTorvanInterfaceManager* Fifm = nullptr;
    // Set while the manager holds back control updates.
    bool FUpdateLocked = false;
    int UpdateWorkspaceCalls = 0;
    QList<TESCTableRow> ParamArr;
    uint8_t FMaxEscNum = 0;
    uint8_t FMasterNum = 0;

    QTableView* grdMain = nullptr;
    TESCTableModel* Model = nullptr;
    QFrame* pnlTrackBar = nullptr;
    QSlider* tbrParamSet = nullptr;

protected:
    // The number of ESC columns: what the interface reports.
    virtual int ESCCountToShow() const;
    void resizeEvent(QResizeEvent* event) override;

private:
    // ESC slot col's stored settings when they were read, else nullptr.
    const TTorvan* ReadESC(int col) const;
    void AddRow(int id, const QString& caption);
    void UpdateColumnWidths();

    int FPageHeight = 432;
};
