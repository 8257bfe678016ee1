#pragma once
// The "Log" page: shows the message log as a tree of coloured rows, fills the
// tree a top-level entry per timer tick, and saves and loads "*.xlg" files.

#include "MsgLog.h"

#include <QFrame>

class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QTreeView;
class TLogItemModel;
class TLogItemDelegate;

class TfraMsgLog : public QFrame, public TLogView {
    Q_OBJECT
public:
    // Takes over the log's view and starts it afresh: level 1, off, empty.
    explicit TfraMsgLog(QWidget* parent = nullptr);
    ~TfraMsgLog() override;

    // Save and open dialogs through the UI service; false when cancelled or
    // failed (a failure is shown in a box). A failed load keeps the log.
    bool SaveToFile();
    bool LoadFromFile();

    QTreeView* trvMain = nullptr;
    QTimer* UpdateLogTimer = nullptr;
    QMenu* pmnLog = nullptr;
    QActionGroup* actLog = nullptr;
    QAction* actSaveToFile = nullptr;
    QAction* actLoadFromFile = nullptr;
    QAction* actClear = nullptr;
    QAction* actLevel1 = nullptr;
    QAction* actLevel2 = nullptr;
    QAction* actLevel3 = nullptr;
    QAction* actLevel4 = nullptr;

    // Checks the level action that equals LogLevel.
    void actLogUpdate();

    // TLogView
    void LogAboutToClear() override;
    void LogCleared() override;
    void LogChildAboutToBeAdded(TColTreeViewItem* parent) override;
    void LogChildAdded(TColTreeViewItem* parent) override;
    void LogRunsChanged(TColTreeViewItem* entry) override;
    void LogRefresh() override;

private:
    void actSaveToFileExecute();
    void actLoadFromFileExecute();
    void actClearExecute();
    void UpdateLogTimerTimer();
    void EndViewUpdate();
    void MeasureRows(const TColTreeViewItem& entry);
    void UpdateColumnWidth();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TLogItemModel* FModel = nullptr;
    TLogItemDelegate* FDelegate = nullptr;
    bool FInViewUpdate = false;
    bool FRefreshing = false;
    bool FAddingShownChild = false;
    int FWidestRow = 0;
};
