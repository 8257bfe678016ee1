#pragma once
// The building blocks of the ESC setup page: the controls of one parameter,
// the LED lamps, and the table from which the page builds its groups.

#include "TorvanParameters.h"

#include <QFrame>
#include <QLabel>
#include <array>
#include <cstdint>

class QGroupBox;
class QSlider;
class QToolButton;

// A filled rectangle with a frame: the box around a value text, or (with
// round corners) an LED lamp. Colours are 32-bit ARGB; alpha 0 draws nothing.
class TValueBox : public QFrame {
    Q_OBJECT
public:
    explicit TValueBox(QWidget* owner = nullptr, bool round = false);
    uint32_t Fill() const { return FFill; }
    uint32_t Stroke() const { return FStroke; }
    void SetFill(uint32_t argb);
    void SetStroke(uint32_t argb);

signals:
    // The left mouse button was released over the box.
    void Released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FRound;
    uint32_t FFill = 0;
    uint32_t FStroke = 0;
};

// A label that reports a click.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The controls of one parameter; a member is null when the group lacks it.
struct TTorvanParameterControlGroup {
    QGroupBox* GroupBox = nullptr;  // its tag holds the parameter id
    QLabel* lbl = nullptr;          // the value text
    QSlider* scBar = nullptr;       // the value, min..max of the parameter
    TValueBox* Rect = nullptr;      // the box around the value text
    QToolButton* btnUndo = nullptr;
    QToolButton* btnDef = nullptr;
};
using TTorvanParameterControlGroupArray = std::array<TTorvanParameterControlGroup, TorvanParameterCount>;

struct TLEDrec {
    TValueBox* Shape = nullptr;
    uint32_t ColorOn = 0;
    uint32_t ColorOff = 0;
    bool IsOn = false;
};

// The lamp colour of a capability value (TLedColor).
uint32_t LedColorValue(TLedColor colour);

// The groups of the page and their cells in the first placement pass.
enum class TGroupKind { Value, Name, Description, Misc, Led, Music };
struct TGroupCell {
    TTorvanParameterID ID;  // Eep_Invalid_ID for the description, 12 for Misc
    TGroupKind Kind;
    int Col;
    int Row;
};
constexpr int SetupGroupCount = 31;
extern const std::array<TGroupCell, SetupGroupCount> SetupGroupCells;
// "grb_" + the catalogue name; "grb_ESC_Description" and "grb_Misc" for the two boxes without a parameter of their own.
QString GroupObjectName(const TGroupCell& cell);

// An object's tag (the parameter id it belongs to), kept as a property.
int Tag(const QObject* o);
void SetTag(QObject* o, int tag);

// Text colour and weight of a label or group box caption.
void SetTextColor(QWidget* w, uint32_t argb);
uint32_t TextColor(const QWidget* w);
void SetBold(QWidget* w, bool bold);
