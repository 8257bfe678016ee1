/*
 * Draws the value boxes and LED lamps of the ESC setup page, turns mouse releases on them and on
 * labels into signals, and holds the table that places the page's groups. The colour setters only
 * store a value and schedule a repaint; paintEvent reads it later. The helpers at the end keep
 * tag, text colour and weight on the Qt objects themselves.
 */
#include "ParameterControlGroup.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

TValueBox::TValueBox(QWidget* owner, bool round) : QFrame(owner), FRound(round) {}

void TValueBox::SetFill(uint32_t argb)
{
    // An unchanged colour costs no repaint, so callers may set it as often as they like.
    if (FFill == argb)
        return;
    FFill = argb;
    update();
}

void TValueBox::SetStroke(uint32_t argb)
{
    if (FStroke == argb)
        return;
    FStroke = argb;
    update();
}

void TValueBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, FRound);
    // Half a pixel inwards keeps the one-pixel frame inside the widget: a box 20 wide is drawn
    // from 0.5 to 19.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The top byte is alpha: 0x00FF0000 shifts to 0 and gives no pen, 0x80FF0000 a
    // half-transparent one.
    p.setPen(FStroke >> 24 ? QPen(QColor::fromRgba(FStroke)) : QPen(Qt::NoPen));
    p.setBrush(FFill >> 24 ? QBrush(QColor::fromRgba(FFill)) : QBrush(Qt::NoBrush));
    if (FRound)
        p.drawRoundedRect(r, 5, 5);
    else
        p.drawRect(r);
}

void TValueBox::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Qt sends the release to the widget that took the press, even with the pointer elsewhere; the
    // rect test drops a press dragged off the box.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Released();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

uint32_t LedColorValue(TLedColor colour)
{
    switch (colour) {
    case _LedRed: return 0xFFFF0000;
    case _LedGreen: return 0xFF00FF00;
    case _LedBlue: return 0xFF0000FF;
    case _LedYellow: return 0xFFFFFF00;
    // Any other value gives an opaque grey, so the lamp stays visible.
    default: return 0xFF808080;
    }
}

// Columns and rows count from 1. The entries must number SetupGroupCount: one too many does not
// compile, a missing one becomes a zeroed cell at 0, 0.
const std::array<TGroupCell, SetupGroupCount> SetupGroupCells = {{
    {Eep_Name_ID, TGroupKind::Name, 1, 1},
    {Eep_Pgm_Rampup_Pwr_ID, TGroupKind::Value, 1, 2},
    {Eep_Pgm_Temp_Prot_ID, TGroupKind::Value, 1, 3},
    {Eep_Pgm_Enable_Power_Prot_ID, TGroupKind::Value, 1, 4},
    {Eep_Pgm_Volt_Prot_ID, TGroupKind::Value, 1, 5},
    {Eep_Pgm_Curr_Prot_ID, TGroupKind::Value, 1, 6},
    {Eep_Pgm_Sine_Mode_ID, TGroupKind::Value, 1, 7},
    {Eep_Pgm_SBUS_Channel_ID, TGroupKind::Value, 1, 8},

    {Eep_Invalid_ID, TGroupKind::Description, 2, 1},
    {Eep_Pgm_Direction_ID, TGroupKind::Value, 2, 2},
    {Eep_Pgm_Demag_Comp_ID, TGroupKind::Value, 2, 3},
    {Eep_Pgm_Comm_Timing_ID, TGroupKind::Value, 2, 4},
    {Eep_Pgm_Max_Acceleration_ID, TGroupKind::Value, 2, 5},
    {Eep_Pgm_Curr_Sense_Cal_ID, TGroupKind::Value, 2, 6},
    {Eep_Pgm_Auto_Tlm_Mode_ID, TGroupKind::Value, 2, 7},
    {Eep_Pgm_SPORT_Physical_ID_ID, TGroupKind::Value, 2, 8},

    {Eep_Pgm_Enable_Throttle_Cal_ID, TGroupKind::Misc, 3, 1},
    {Eep_Pgm_Min_Throttle_ID, TGroupKind::Value, 3, 2},
    {Eep_Pgm_Max_Throttle_ID, TGroupKind::Value, 3, 3},
    {Eep_Pgm_Center_Throttle_ID, TGroupKind::Value, 3, 4},
    {Eep_Pgm_Brake_On_Stop_ID, TGroupKind::Value, 3, 5},
    {Eep_Pgm_Nondamped_Mode_ID, TGroupKind::Value, 3, 6},
    {Eep_Pgm_Stall_Prot_ID, TGroupKind::Value, 3, 7},

    {Eep_Pgm_LED_Control_ID, TGroupKind::Led, 4, 1},
    {Eep_Pgm_Beep_Strength_ID, TGroupKind::Value, 4, 2},
    {Eep_Pgm_Beacon_Strength_ID, TGroupKind::Value, 4, 3},
    {Eep_Pgm_Beacon_Delay_ID, TGroupKind::Value, 4, 4},
    {Eep_Pgm_Pwm_Frequency_Lo_ID, TGroupKind::Value, 4, 5},
    // Layouts have either this one or the low PWM frequency: one cell.
    {Eep_Pgm_Pwm_Frequency_ID, TGroupKind::Value, 4, 5},
    {Eep_Pgm_Pwm_Frequency_Hi_ID, TGroupKind::Value, 4, 6},
    {Eep_Note_Config_ID, TGroupKind::Music, 4, 7},
}};

QString GroupObjectName(const TGroupCell& cell)
{
    switch (cell.Kind) {
    case TGroupKind::Description: return QStringLiteral("grb_ESC_Description");
    case TGroupKind::Misc: return QStringLiteral("grb_Misc");
    default: return QStringLiteral("grb_") + GetParameterName(cell.ID);
    }
}

int Tag(const QObject* o)
{
    // A null object and one without a tag both give 0, the same as a stored 0.
    return o ? o->property("tag").toInt() : 0;
}

void SetTag(QObject* o, int tag)
{
    o->setProperty("tag", tag);
}

void SetTextColor(QWidget* w, uint32_t argb)
{
    QPalette p = w->palette();
    const QColor c = QColor::fromRgba(argb);
    // TextColor reads back WindowText only, so both roles must get the same colour.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

uint32_t TextColor(const QWidget* w)
{
    return w->palette().color(QPalette::WindowText).rgba();
}

void SetBold(QWidget* w, bool bold)
{
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}
