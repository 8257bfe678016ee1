#pragma once
// The flash assistant without its widgets: which images of the firmware
// catalogue fit an ESC (its layout, a mode and a revision choice), the
// items of the three selectors and the list, and what OK gives back. The
// dialog (the window layer's TfraFlashAssistant, or the scripted UI in
// tests) only shows this and reports the user's choices.
//
// Each list row keeps the catalogue index it was made from, so OK returns
// that entry even where two entries share a description (one layout and
// revision in two modes).

#include "TorvanSConst.h"
#include "UiService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class TFirmwareHexFiles;
class TTorvan;

inline const QString rsAllTorvanRevisions = QStringLiteral("All Torvan_32 Revisions");
inline const QString rsLatestTorvanRevision = QStringLiteral("Latest Torvan_32 Revision");
inline const QString rsSelectHexFileFirst = QStringLiteral("Please select a Hex File from the List first.");

class TFlashAssistantModel : public TFlashAssistantView {
public:
    explicit TFlashAssistantModel(const TFirmwareHexFiles& catalogue);

    // Takes the ESC and fills selectors and list. An ESC without usable
    // settings (or a prototype sample) gets an error box and the silent abort.
    bool Init(int ADeviceIDConnected, const TTorvan& aTorvan, uint8_t ATargetNum, const QString& TorvanRevToPrefer,
              const QString& ATitle);
    // Refills selectors and list from the catalogue.
    void UpdateControls();

    // The catalogue index OK chose; -1 before.
    int SelectedHexListIndex() const { return FSelectedHexListIndex; }
    // The catalogue index of each list row.
    QList<int> ListIndexes() const { return FListIndexes; }
    QString ListHint() const { return QStringLiteral(" LEFT to select a specific firmware."); }
    QString Title() const { return FTitle; }
    int CurrentMCU_DeviceID() const { return FCurrentMCU_DeviceID; }

    // TFlashAssistantView
    QString FrameName() const override { return FFrameName; }
    QString TargetText() const override;
    QString LayoutText() const override { return FCurrentESCLayoutDescription; }
    QString RevisionText() const override { return FCurrentTorvanRevision; }
    QString ModeText() const override;
    uint32_t ModeColor() const override;
    QStringList LayoutItems() const override { return FLayoutItems; }
    int LayoutIndex() const override { return FLayoutIndex; }
    QStringList ModeItems() const override { return FModeItems; }
    int ModeIndex() const override { return FModeIndex; }
    QStringList RevisionItems() const override { return FRevisionItems; }
    int RevisionIndex() const override { return FRevisionIndex; }
    QStringList ListItems() const override { return FListItems; }
    void ChooseLayout(int index) override;
    void ChooseMode(int index) override;
    void ChooseRevision(int index) override;
    void DropDownLayout() override;
    void DropDownMode() override;
    void DropDownRevision() override;
    bool Accept(int row) override;

private:
    void FillRevisionList();
    void FillHexList();
    QString SelectedLayout() const;

    const TFirmwareHexFiles& FCatalogue;
    int FCurrentESCMode = -1;
    QString FCurrentTorvanRevision = QStringLiteral("X.X");
    QString FCurrentESCLayoutDescription = QStringLiteral("UNKNOWN");
    QString FCurrentESCDescriptionMode = QStringLiteral("UNKNOWN MODE");
    QString FPreferFirmwareRev;
    uint8_t FTargetNum = 0;
    QString FTitle;
    QString FFrameName;
    int FCurrentMCU_DeviceID = 0;
    int FSelectedHexListIndex = -1;

    QStringList FLayoutItems;
    int FLayoutIndex = -1;
    QStringList FModeItems;
    int FModeIndex = -1;
    QStringList FRevisionItems;
    int FRevisionIndex = -1;
    QStringList FListItems;
    QList<int> FListIndexes;
};

// Asks the catalogue for the server's images of the ESC, shows the assistant
// through the UI service and returns the chosen catalogue index, -2 for
// Ignore (the caller offers a file instead) or -1 for Cancel.
int ShowFlashAssistant(int ADeviceID, const TTorvan& aTorvan, uint8_t ATargetNum, const QString& RevToPrefer,
                       const QString& ATitle);
