/*
 * Shows the settings of one ESC as a grid of parameter groups and writes the user's edits back to
 * the working copy held by the interface manager. CreateGroup gives the controls systematic names,
 * and BuildControlGroups uses those names to bind them to parameter IDs, so names and binding must
 * change together. UpdateWorkspace carries data from the working copy to the controls, and
 * ValueChange carries it back within the limits between related parameters. Both set FUpdating, so
 * that changes made by the code are not taken for edits. Undo compares with the stored copy. Init
 * has to run before the page can show or change values.
 */
#include "FrameESCCombos.h"

#include "Abort.h"
#include "MsgDialogs.h"
#include "StringFormat.h"
#include "TorvanInterfaceManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

// Left edges of the columns, counted from 1; element 0 is a filler. These are starting values with
// a step of 190, and LayoutControlGroups replaces them with steps taken from the caption font.
std::array<float, 5> SetupMatrixColX = {0, 5, 195, 385, 575};
// Top edges of the rows, also counted from 1, with a starting step of 67. PlaceGroupAtCell and
// GroupIDAtCell both read these arrays, so a group is found again only while the values it was
// placed with still hold.
std::array<float, 10> SetupMatrixRowY = {0, 5, 72, 139, 206, 273, 340, 407, 474, 541};

namespace {

// Colours are written as 0xAARRGGBB. The leading FF makes them opaque, whereas the plain 0 used in
// UpdateEnableState has alpha 0.
constexpr uint32_t ValueBoxFill = 0xFFFF895E;
constexpr uint32_t Grey = 0xFF808080;
constexpr uint32_t Black = 0xFF000000;
constexpr uint32_t Navy = 0xFF000080;
constexpr uint32_t Red = 0xFFFF0000;
constexpr uint32_t Blue = 0xFF0000FF;
constexpr int SmallButton = 19;
constexpr int LedLabelWidth = 28;

const QString rsUndoChanges = QStringLiteral("Undo changes");
const QString rsRestoreDefault = QStringLiteral("Restore factory default value");

// Sets a flag for the lifetime of the guard and puts the old value back.
class TFlagGuard {
public:
    // Remembers the old value instead of clearing the flag at the end, so guards can be nested.
    // ParameterToControl sets its own guard inside ValueChange, and when the inner one ends the
    // flag stays true for the outer one.
    explicit TFlagGuard(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

QLabel* NewLabel(QWidget* owner, const char* name, const QString& text = QString())
{
    auto* l = new QLabel(text, owner);
    l->setObjectName(QLatin1String(name));
    return l;
}

int Round(double v)
{
    // Rounds to the nearest integer with halves away from zero, so 2.5 gives 3. Placement and cell
    // lookup both go through this function, which lets their positions be compared for equality.
    return int(std::lround(v));
}

// A 16 x 16 image of one character, for the undo and default buttons.
QIcon GlyphIcon(QChar glyph)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = QApplication::font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x4E, 0x79));
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString(glyph));
    // The painter has to let go of the pixmap before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace

TfraESCCombos::TfraESCCombos(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraESCCombos1"));
    // The design size of the page until the first layout gives the real one.
    setMinimumSize(788, 540);
    // Has to come first: the lines below look up the LED controls by name and use pointers that
    // CreateComponents fills.
    CreateComponents();

    cbxPositionRunTime->hide();
    const QString led = QStringLiteral("Eep_Pgm_LED_Control_%1");
    for (int i = 1; i <= 4; ++i) {
        // Lamps and labels are stored from index 1 so that the index equals the LED number. The
        // names searched for must match the ones CreateGroup builds, as findChild returns null for
        // an unknown name.
        ArLed[size_t(i)].Shape = findChild<TValueBox*>(QStringLiteral("lee_") + led.arg(i));
        ArLedLbl[size_t(i)] = findChild<QLabel*>(QStringLiteral("lbe_") + led.arg(i));
        ArLed[size_t(i)].ColorOff = LedColorValue(_LedOff);
    }
    btnShowMusicEditor->setToolTip(QStringLiteral("Click to enter the Music Editor"));
}

// Makes an undo (image 0) or default (image 1) button in its disabled look. SetButtonState later
// switches it on and picks the matching coloured icon.
QToolButton* TfraESCCombos::NewSmallButton(QWidget* owner, const QString& name, int image)
{
    auto* b = new QToolButton(owner);
    b->setObjectName(name);
    b->resize(23, 22);
    b->setEnabled(false);
    b->setIcon(imlESCCombos[size_t(image)]);
    // It shows only a glyph: a screen reader reads the name.
    b->setAccessibleName(image == 0 ? QStringLiteral("Undo") : QStringLiteral("Restore default"));
    b->setAutoRaise(true);
    return b;
}

void TfraESCCombos::CreateComponents()
{
    const QIcon undo = GlyphIcon(QChar(0x21B6));  // anticlockwise arrow
    const QIcon def = GlyphIcon(QChar(0x2302));   // house: the factory value
    // The order matters: 0 and 1 are the disabled undo and default icons, 2 and 3 their enabled
    // versions, so enabled is image + 2. The array must be filled before the groups are created,
    // because NewSmallButton reads it.
    imlESCCombos[0] = QIcon(undo.pixmap(16, 16, QIcon::Disabled));
    imlESCCombos[1] = QIcon(def.pixmap(16, 16, QIcon::Disabled));
    imlESCCombos[2] = undo;
    imlESCCombos[3] = def;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlSetupMain = new QWidget(this);
    pnlSetupMain->setObjectName(QStringLiteral("pnlSetupMain"));
    // The alignment keeps the layout from stretching the panel over the whole frame. Its size
    // comes from UpdatePageSize.
    layout->addWidget(pnlSetupMain, 0, Qt::AlignLeft | Qt::AlignTop);

    shp_ESC_Info = new TValueBox(pnlSetupMain);
    shp_ESC_Info->setObjectName(QStringLiteral("shp_ESC_Info"));
    shp_ESC_Info->setGeometry(0, 0, 788, 33);
    QFont big = font();
    big.setPointSize(16);
    lblESC = NewLabel(shp_ESC_Info, "lblESC");
    lblESC->setFont(big);
    lblESC->setGeometry(8, 2, 560, 29);
    lblESC_InfoTitle = NewLabel(shp_ESC_Info, "lblESC_InfoTitle");
    lblESC_InfoTitle->setFont(big);
    lblESC_InfoTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblESC_InfoTitle->setGeometry(600, 2, 180, 29);
    cbxPositionRunTime = new QCheckBox(shp_ESC_Info);
    cbxPositionRunTime->setObjectName(QStringLiteral("cbxPositionRunTime"));

    for (const TGroupCell& cell : SetupGroupCells)
        CreateGroup(cell);
}

// Creates the controls of one grid cell, without binding them or giving them their final geometry.
// The prefixes grb_, scb_, shp_, lbl_, sbtnUNDO_ and sbtnDEFAULT_ are what BuildControlGroups and
// LayoutControlGroups recognise controls by, so a renamed control would silently stay unbound.
QGroupBox* TfraESCCombos::CreateGroup(const TGroupCell& cell)
{
    auto* box = new QGroupBox(pnlSetupMain);
    box->setObjectName(GroupObjectName(cell));
    box->resize(185, 64);
    const QString n = GetParameterName(cell.ID);
    // The label is a child of the value box, not of the group. BuildControlGroups expects it to be
    // the first child widget of the box.
    auto valueBox = [&](QWidget* owner) {
        auto* shp = new TValueBox(owner);
        shp->setObjectName(QStringLiteral("shp_") + n);
        auto* l = new QLabel(shp);
        l->setObjectName(QStringLiteral("lbl_") + n);
        l->setAlignment(Qt::AlignCenter);
        return shp;
    };
    auto buttons = [&](const QString& suffix) {
        NewSmallButton(box, QStringLiteral("sbtnUNDO_") + suffix, 0);
        NewSmallButton(box, QStringLiteral("sbtnDEFAULT_") + suffix, 1);
    };

    switch (cell.Kind) {
    case TGroupKind::Value: {
        valueBox(box);
        auto* bar = new QSlider(Qt::Horizontal, box);
        bar->setObjectName(QStringLiteral("scb_") + n);
        // The slider takes focus by Tab or click, but not by turning the wheel over it.
        bar->setFocusPolicy(Qt::StrongFocus);
        buttons(n);
        break;
    }
    case TGroupKind::Name:
        grb_Eep_Name = box;
        edt_Eep_Name = new QLineEdit(box);
        edt_Eep_Name->setObjectName(QStringLiteral("edt_Eep_Name"));
        edt_Eep_Name->setMaxLength(16);
        buttons(n);
        // The lambda returns no pointers, so the two buttons are fetched back by name. They are
        // needed as members because the name group is bound separately from the parameter groups.
        sbtnUNDO_Eep_Name = box->findChild<QToolButton*>(QStringLiteral("sbtnUNDO_Eep_Name"));
        sbtnDEFAULT_Eep_Name = box->findChild<QToolButton*>(QStringLiteral("sbtnDEFAULT_Eep_Name"));
        break;
    case TGroupKind::Description: {
        grb_ESC_Description = box;
        lyt_ESC_Description1 = new QWidget(box);
        lyt_ESC_Description1->setObjectName(QStringLiteral("lyt_ESC_Description1"));
        lyt_ESC_Description2 = new QWidget(box);
        lyt_ESC_Description2->setObjectName(QStringLiteral("lyt_ESC_Description2"));
        lblConfigAs = NewLabel(lyt_ESC_Description1, "lblConfigAs", QStringLiteral("for"));
        lblESCMode = NewLabel(lyt_ESC_Description1, "lblESCMode");
        lblMotors = NewLabel(lyt_ESC_Description1, "lblMotors", QStringLiteral("Motors"));
        lblTorvan_header = NewLabel(lyt_ESC_Description2, "lblTorvan_header");
        lblTorvan_Revsion = NewLabel(lyt_ESC_Description2, "lblTorvan_Revsion");
        lblFirmwareRevision = NewLabel(lyt_ESC_Description2, "lblFirmwareRevision");
        break;
    }
    case TGroupKind::Misc:
        grb_Misc = box;
        box->setTitle(QStringLiteral("Misc"));
        lblWarnInfo = NewLabel(box, "lblWarnInfo");
        cbx_Eep_Pgm_Enable_Throttle_Cal = new QCheckBox(QStringLiteral("Throttle Cal Enable"), box);
        cbx_Eep_Pgm_Enable_Throttle_Cal->setObjectName(QStringLiteral("cbx_Eep_Pgm_Enable_Throttle_Cal"));
        // These two buttons carry the suffix Misc instead of a parameter name. They are bound
        // through their member pointers.
        sbtnUNDO_Misc = NewSmallButton(box, QStringLiteral("sbtnUNDO_Misc"), 0);
        sbtnDEFAULT_Misc = NewSmallButton(box, QStringLiteral("sbtnDEFAULT_Misc"), 1);
        break;
    case TGroupKind::Music:
        grb_Eep_Note_Config = box;
        btnShowMusicEditor = new QPushButton(QStringLiteral("Music Editor"), box);
        btnShowMusicEditor->setObjectName(QStringLiteral("btnShowMusicEditor"));
        btnShowMusicEditor->setAutoDefault(false);
        valueBox(box);
        buttons(n);
        break;
    case TGroupKind::Led: {
        grb_Eep_Pgm_LED_Control = box;
        // The LED box has the shp_ prefix too, so it is bound as the value box of its group. Its
        // children start with lee_ and lbe_, which means that no value label is found for it and
        // UpdateLEDs has to do the display.
        shp_Eep_Pgm_LED_Control = new TValueBox(box);
        shp_Eep_Pgm_LED_Control->setObjectName(QStringLiteral("shp_") + n);
        for (int i = 1; i <= 4; ++i) {
            auto* lamp = new TValueBox(shp_Eep_Pgm_LED_Control, true);
            lamp->setObjectName(QStringLiteral("lee_%1_%2").arg(n).arg(i));
            lamp->resize(20, 19);
            lamp->SetFill(Grey);
            lamp->SetStroke(Black);
            auto* l = new TClickLabel(QStringLiteral("OFF"), shp_Eep_Pgm_LED_Control);
            l->setObjectName(QStringLiteral("lbe_%1_%2").arg(n).arg(i));
            l->setAlignment(Qt::AlignCenter);
        }
        buttons(n);
        break;
    }
    }
    return box;
}

// Can be called again to switch to another interface manager. The controls are bound on the first
// call, since a second binding would connect the signals twice and run the handlers twice per
// click. The first call needs a non-null manager because binding already reads a parameter hint
// through it.
void TfraESCCombos::Init(TTorvanInterfaceManager* ifm)
{
    const bool first = Fifm == nullptr;
    Fifm = ifm;
    if (first)
        BuildControlGroups();
}

// -- binding ----------------------------------------------------------------------------------

void TfraESCCombos::BuildControlGroups()
{
    // The handlers connected in this method run inside CatchAbort, so an abort raised by a check
    // further down ends there and does not travel on through Qt's signal delivery.
    auto onUndo = [this](QToolButton* b) {
        b->setToolTip(rsUndoChanges);
        connect(b, &QToolButton::clicked, this, [this, b] { CatchAbort([this, b] { sbtnUNDO_Click(b); }); });
    };
    auto onDefault = [this](QToolButton* b) {
        b->setToolTip(rsRestoreDefault);
        connect(b, &QToolButton::clicked, this, [this, b] { CatchAbort([this, b] { sbtnDEFAULT_Click(b); }); });
    };
    auto onChange = [this](QObject* sender) { CatchAbort([this, sender] { ValueChange(sender); }); };

    // 1. The parameter groups, bound by the names of their controls.
    for (QGroupBox* box : pnlSetupMain->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Prefixes are compared in lower case, so the case of a control name makes no difference
        // to its binding.
        const QString name = box->objectName().toLower();
        if (!name.startsWith(QStringLiteral("grb_eep_")))
            continue;
        // Cuts off the four characters of "grb_": "grb_Eep_Pgm_Sine_Mode" is looked up as
        // "Eep_Pgm_Sine_Mode".
        const TTorvanParameterID id = GetParameterIDByName(box->objectName().mid(4));
        // The name group is skipped and bound in step 2. Its entry in ParamGroupAr therefore has
        // no GroupBox, and loops over that array that test GroupBox pass it by.
        if (id == Eep_Invalid_ID || id == Eep_Name_ID)
            continue;
        TTorvanParameterControlGroup& g = ParamGroupAr[size_t(id)];
        g.GroupBox = box;
        SetBold(box, true);
        SetTag(box, id);
        for (QObject* child : box->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w)
                continue;
            // The tag is how a handler learns which parameter its sender belongs to. ValueChange
            // and the button handlers read it back.
            SetTag(w, id);
            const QString cn = w->objectName().toLower();
            if (cn.startsWith(QStringLiteral("scb_")) && qobject_cast<QSlider*>(w)) {
                g.scBar = static_cast<QSlider*>(w);
                connect(g.scBar, &QSlider::valueChanged, this, [onChange, w] { onChange(w); });
            } else if (cn.startsWith(QStringLiteral("lbl_")) && qobject_cast<QLabel*>(w)) {
                g.lbl = static_cast<QLabel*>(w);
                SetBold(g.lbl, true);
            } else if (cn.startsWith(QStringLiteral("shp_")) && qobject_cast<TValueBox*>(w)) {
                g.Rect = static_cast<TValueBox*>(w);
                g.Rect->SetFill(ValueBoxFill);
                g.Rect->SetStroke(Grey);
                // The loop sees the direct children of the group, so the label nested in the value
                // box has to be picked up here, together with its tag.
                const QList<QWidget*> inner = w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
                if (!inner.isEmpty() && inner.first()->objectName().toLower().startsWith(QStringLiteral("lbl_"))
                    && qobject_cast<QLabel*>(inner.first())) {
                    g.lbl = static_cast<QLabel*>(inner.first());
                    SetTag(g.lbl, id);
                    SetBold(g.lbl, true);
                }
            } else if (cn.startsWith(QStringLiteral("sbtnundo")) && qobject_cast<QToolButton*>(w)) {
                g.btnUndo = static_cast<QToolButton*>(w);
                onUndo(g.btnUndo);
            } else if (cn.startsWith(QStringLiteral("sbtndefault")) && qobject_cast<QToolButton*>(w)) {
                g.btnDef = static_cast<QToolButton*>(w);
                onDefault(g.btnDef);
            }
        }
    }

    // 2. The name.
    for (QObject* o : {static_cast<QObject*>(grb_Eep_Name), static_cast<QObject*>(edt_Eep_Name),
                       static_cast<QObject*>(sbtnUNDO_Eep_Name), static_cast<QObject*>(sbtnDEFAULT_Eep_Name)})
        SetTag(o, Eep_Name_ID);
    SetBold(grb_Eep_Name, true);
    SetBold(edt_Eep_Name, false);
    // textChanged is also emitted for setText and clear. Undo and default rely on that to reach
    // ValueChange, while UpdateWorkspace relies on FUpdating to suppress it.
    connect(edt_Eep_Name, &QLineEdit::textChanged, this, [this, onChange] { onChange(edt_Eep_Name); });
    onUndo(sbtnUNDO_Eep_Name);
    onDefault(sbtnDEFAULT_Eep_Name);

    // 3. Misc: the throttle calibration.
    SetTag(grb_Misc, Eep_Pgm_Enable_Throttle_Cal_ID);
    SetTag(cbx_Eep_Pgm_Enable_Throttle_Cal, Eep_Pgm_Enable_Throttle_Cal_ID);
    SetTag(sbtnUNDO_Misc, Eep_Pgm_Enable_Throttle_Cal_ID);
    SetTag(sbtnDEFAULT_Misc, Eep_Pgm_Enable_Throttle_Cal_ID);
    SetBold(grb_Misc, true);
    SetBold(cbx_Eep_Pgm_Enable_Throttle_Cal, false);
    SetBold(lblWarnInfo, false);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setToolTip(Fifm->TorvanWork().GetParameterHint(Eep_Pgm_Enable_Throttle_Cal_ID));
    connect(cbx_Eep_Pgm_Enable_Throttle_Cal, &QCheckBox::toggled, this,
            [this] { CatchAbort([this] { cbx_Eep_Pgm_Enable_Throttle_CalChange(); }); });
    onUndo(sbtnUNDO_Misc);
    onDefault(sbtnDEFAULT_Misc);

    // 4. The LED lamps and their labels.
    for (int i = 1; i <= 4; ++i) {
        TValueBox* lamp = ArLed[size_t(i)].Shape;
        // The cast holds because CreateGroup makes the lbe_ labels as TClickLabel. ArLedLbl stores
        // them as plain QLabel pointers.
        auto* label = static_cast<TClickLabel*>(ArLedLbl[size_t(i)]);
        SetTag(lamp, Eep_Pgm_LED_Control_ID);
        SetTag(label, Eep_Pgm_LED_Control_ID);
        label->setToolTip(FormatEsc(QStringLiteral("LED%d"), i));
        connect(lamp, &TValueBox::Released, this, [onChange, lamp] { onChange(lamp); });
        connect(label, &TClickLabel::Clicked, this, [onChange, label] { onChange(label); });
    }
    shp_Eep_Pgm_LED_Control->SetFill(ValueBoxFill);
    shp_Eep_Pgm_LED_Control->SetStroke(Grey);

    // The music editor: its button, and a click on its group.
    connect(btnShowMusicEditor, &QPushButton::clicked, this, [this] { CatchAbort([this] { ShowMusicEditor(); }); });
    // A group box that is not checkable has no click signal, so the mouse release is caught in
    // eventFilter.
    grb_Eep_Note_Config->installEventFilter(this);

    // 5.
    LayoutControlGroups();
}

// Opens the music editor when the mouse is released over the music group. The event is then passed
// to the base class instead of being swallowed, so the group box still handles it as usual.
bool TfraESCCombos::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grb_Eep_Note_Config && event->type() == QEvent::MouseButtonRelease)
        CatchAbort([this] { ShowMusicEditor(); });
    return QFrame::eventFilter(watched, event);
}

// -- layout ---------------------------------------------------------------------------------

void TfraESCCombos::LayoutControlGroups()
{
    // 1. Every group has the size the caption font gives the widest caption.
    QFont captionFont = font();
    captionFont.setPixelSize(12);
    captionFont.setBold(true);
    const QFontMetricsF fm(captionFont);
    const double w = fm.horizontalAdvance(GetParameterCaption(Eep_Pgm_Curr_Sense_Cal_ID));
    const double h = fm.height();
    // The height of a capital X, which is less than the full line height. The value boxes are
    // sized by it to save space.
    const double t = QFontMetricsF(captionFont).boundingRect(QStringLiteral("X")).height();

    // 2.
    const int W = Round(1.38 * w) + 1;
    // The second term guarantees room for the caption above two stacked buttons. With w = 100 and
    // h = 14, W is 138 + 1 = 139, and H is the larger of 51 and 14 + 38 + 4 = 56, so 56.
    const int H = qMax(Round(3.625 * h), Round(h) + 2 * SmallButton + 4);

    // 3.
    FRowLenOffset = 10;
    FRowHeightOffset = 6;
    // One step is the group size plus a gap of 5 across and 3 down. With W = 139 and H = 56 the
    // steps are 144 and 59, and the columns start at 5, 149, 293 and 437.
    FRowLen = float(W + 5);
    FRowHeight = float(H + 3);
    SetupMatrixColX[1] = 5;
    for (int k = 2; k <= 4; ++k)
        SetupMatrixColX[size_t(k)] = SetupMatrixColX[size_t(k - 1)] + FRowLen;
    // The first row starts directly below the info bar. With a bar height of 33 and a step of 59,
    // the rows are at 33, 92, 151 and so on.
    SetupMatrixRowY[1] = float(shp_ESC_Info->height());
    for (int k = 2; k <= 9; ++k)
        SetupMatrixRowY[size_t(k)] = SetupMatrixRowY[size_t(k - 1)] + FRowHeight;
    // Stretches the info bar to the right end of the fourth column, then moves the title to keep
    // it 8 pixels from the new edge.
    shp_ESC_Info->resize(Round(SetupMatrixColX[4] + FRowLen), shp_ESC_Info->height());
    lblESC_InfoTitle->move(shp_ESC_Info->width() - lblESC_InfoTitle->width() - 8, lblESC_InfoTitle->y());

    // 4. Inside every group.
    const int valueH = Round(t) + 1;
    // Places the value box so that it ends 2 pixels above the slider, which starts at H - 24. With
    // H = 56 and t = 9, the box starts at 20, is 10 high and ends at 30, and the slider begins at
    // 32.
    const int valueY = H - 24 - Round(t) - 3;
    for (QGroupBox* box : pnlSetupMain->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        box->setFont(captionFont);
        box->resize(W, H);
        for (QToolButton* b : box->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString n = b->objectName().toLower();
            // The two buttons are stacked at the right edge with 2 pixels between them: undo
            // covers H - 42 to H - 23 and default H - 21 to H - 2. Sliders and value boxes end at
            // W - 26, which leaves the button column free.
            if (n.startsWith(QStringLiteral("sbtnundo")))
                b->setGeometry(W - 21, H - 42, SmallButton, SmallButton);
            else if (n.startsWith(QStringLiteral("sbtndefault")))
                b->setGeometry(W - 21, H - 21, SmallButton, SmallButton);
        }
        for (QSlider* s : box->findChildren<QSlider*>(QString(), Qt::FindDirectChildrenOnly))
            s->setGeometry(3, H - 24, W - 29, SmallButton);
        for (TValueBox* r : box->findChildren<TValueBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The LED box is taller than a value box and holds lamps as well as labels, so it gets
            // its own geometry further down.
            if (r == shp_Eep_Pgm_LED_Control)
                continue;
            r->setGeometry(3, valueY, W - 29, valueH);
            for (QLabel* l : r->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                l->setGeometry(0, 0, r->width(), r->height());
        }
    }
    QFont plain = captionFont;
    plain.setBold(false);
    const int editH = edt_Eep_Name->sizeHint().height();
    edt_Eep_Name->setFont(plain);
    edt_Eep_Name->setGeometry(3, H - 6 - editH, W - 29, editH);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setFont(plain);
    const int cbxH = cbx_Eep_Pgm_Enable_Throttle_Cal->sizeHint().height();
    cbx_Eep_Pgm_Enable_Throttle_Cal->setGeometry(3, H - 3 - cbxH, W - 29, cbxH);
    lblWarnInfo->setFont(plain);
    lblWarnInfo->setGeometry(3, Round(h) + 2, W - 29, Round(h));
    btnShowMusicEditor->setFont(plain);
    btnShowMusicEditor->setGeometry(3, H - 2 - 22, W - 29, 22);
    // The music value sits above its button.
    if (QWidget* r = ParamGroupAr[Eep_Note_Config_ID].Rect)
        r->move(3, H - 2 - 22 - valueH - 2);

    // The LED box takes the place of value box and track bar.
    shp_Eep_Pgm_LED_Control->setGeometry(3, valueY, shp_Eep_Pgm_LED_Control->width(), H - 5 - valueY);
    for (int i = 1; i <= 4; ++i) {
        // The LEDs are 32 pixels apart, so their labels start at 3, 35, 67 and 99. A lamp is 20
        // wide and is centred over its 28 wide label by an offset of 4, which puts the first lamp
        // at 7.
        const int x = 3 + (i - 1) * (LedLabelWidth + 4);
        ArLed[size_t(i)].Shape->setGeometry(x + (LedLabelWidth - 20) / 2, 1, 20, 19);
        ArLedLbl[size_t(i)]->setFont(plain);
        // The label sits below the lamp and takes what is left of the box height, but at least 12
        // pixels.
        ArLedLbl[size_t(i)]->setGeometry(x, 21, LedLabelWidth, qMax(12, shp_Eep_Pgm_LED_Control->height() - 22));
    }

    // The two description rows.
    const int rowH = Round(h) + 2;
    lyt_ESC_Description1->setGeometry(0, Round(h) + 2, W, rowH);
    lyt_ESC_Description2->setGeometry(0, 2 * Round(h) + 6, W, rowH);
    // This search is recursive on purpose: the labels are children of the two row widgets, not of
    // the group itself. Their widths are set later, when ShowESCDescription knows the texts.
    for (QLabel* l : grb_ESC_Description->findChildren<QLabel*>()) {
        l->setFont(plain);
        l->resize(l->width(), rowH);
    }
    lblConfigAs->move(6, 0);
}

// Moves a group to a grid cell. A column outside 1 to 4 or a row outside 1 to 9 is reported as an
// error before the arrays are indexed. A null box is accepted and ignored, so callers may pass the
// result of a lookup directly.
void TfraESCCombos::PlaceGroupAtCell(int col, int row, QWidget* box, bool checkOccupied)
{
    if (col < 1 || col > 4 || row < 1 || row > 9)
        ShowErrorAndAbort(QStringLiteral("Col/Row exceed matrix"));
    if (!box)
        return;
    if (checkOccupied) {
        const TTorvanParameterID other = GroupIDAtCell(col, row, box);
        // An occupant whose parameter is not valid for this ESC is hidden by ShowESCDescription,
        // so sharing its cell does no harm. With a valid occupant the user is warned, and the
        // group is moved all the same.
        if (other != Eep_Invalid_ID && Fifm->TorvanWork().IsParameterValid(other))
            ShowWarning(QStringLiteral("Col/Row occupied in matrix"));
    }
    box->move(Round(SetupMatrixColX[size_t(col)]), Round(SetupMatrixRowY[size_t(row)]));
}

// Finds a group by comparing its position with the cell's corner; no separate table of occupied
// cells is kept. Groups that are not in ParamGroupAr, such as the name group, are not found. The
// caller must have checked the column and row already.
TTorvanParameterID TfraESCCombos::GroupIDAtCell(int col, int row, const QWidget* except) const
{
    const QPoint cell(Round(SetupMatrixColX[size_t(col)]), Round(SetupMatrixRowY[size_t(row)]));
    for (int id = 0; id < TorvanParameterCount; ++id) {
        const QGroupBox* box = ParamGroupAr[size_t(id)].GroupBox;
        if (box && box != except && box->pos() == cell)
            return TTorvanParameterID(Tag(box));
    }
    return Eep_Invalid_ID;
}

// -- description ------------------------------------------------------------------------------

void TfraESCCombos::ShowESCDescription()
{
    TTorvan& work = Fifm->TorvanWork();
    const int escNum = Fifm->GetCurrentESCNum();
    auto valid = [&work](TTorvanParameterID id) { return work.IsParameterValid(id); };

    // 1.
    const QString layout = work.Get_Eep_ESC_Layout();
    if (layout.isEmpty()) {
        lblESC->setText(QStringLiteral("Unknown ESC"));
        SetTextColor(lblESC, Grey);
    } else {
        // The layout name is shown with spaces, but the underscores stay in the variable that the
        // tooltip uses below.
        lblESC->setText(QString(layout).replace(QLatin1Char('_'), QLatin1Char(' ')));
        SetTextColor(lblESC, Navy);
    }
    grb_ESC_Description->setTitle(QStringLiteral("Info"));
    lblESC_InfoTitle->setText(FormatEsc(QStringLiteral("ESC %d"), escNum));

    // 2. Both placement passes.
    for (const TGroupCell& cell : SetupGroupCells)
        PlaceGroupAtCell(cell.Col, cell.Row, pnlSetupMain->findChild<QGroupBox*>(GroupObjectName(cell)), false);
    auto box = [this](TTorvanParameterID id) { return ParamGroupAr[size_t(id)].GroupBox; };
    const bool volt = valid(Eep_Pgm_Volt_Prot_ID);
    const bool curr = valid(Eep_Pgm_Curr_Prot_ID);
    // This amounts to voltage protection without current protection. The groups of rows 6 and 7
    // are rearranged for that. When current protection is valid, neither branch runs and the
    // standard cells from the first pass remain.
    if ((volt || curr) && !curr) {
        PlaceGroupAtCell(1, 6, box(Eep_Pgm_Sine_Mode_ID), true);
        PlaceGroupAtCell(2, 6, box(Eep_Pgm_Auto_Tlm_Mode_ID), true);
        PlaceGroupAtCell(1, 7, box(Eep_Pgm_Stall_Prot_ID), true);
        PlaceGroupAtCell(2, 7, box(Eep_Pgm_SBUS_Channel_ID), true);
        PlaceGroupAtCell(3, 7, box(Eep_Pgm_SPORT_Physical_ID_ID), true);
    } else if (!volt && !curr) {
        // With neither kind of protection, the groups move further up. These calls check for
        // occupied cells, so their order matters: a group has to leave a cell before another one
        // is placed there.
        PlaceGroupAtCell(1, 5, box(Eep_Pgm_Sine_Mode_ID), true);
        PlaceGroupAtCell(1, 6, box(Eep_Pgm_Auto_Tlm_Mode_ID), true);
        PlaceGroupAtCell(2, 6, box(Eep_Pgm_Stall_Prot_ID), true);
        // Cell (1, 7) is used for the SBUS channel when the nondamped mode is shown; otherwise the
        // group goes to (3, 6).
        if (valid(Eep_Pgm_Nondamped_Mode_ID))
            PlaceGroupAtCell(1, 7, box(Eep_Pgm_SBUS_Channel_ID), true);
        else
            PlaceGroupAtCell(3, 6, box(Eep_Pgm_SBUS_Channel_ID), true);
        PlaceGroupAtCell(2, 7, box(Eep_Pgm_SPORT_Physical_ID_ID), true);
    }
    if (!valid(Eep_Pgm_Pwm_Frequency_Hi_ID))
        PlaceGroupAtCell(4, 6, box(Eep_Note_Config_ID), true);
    lblTorvan_header->setText(QStringLiteral("Torvan 32"));
    cbx_Eep_Pgm_Enable_Throttle_Cal->setText(GetParameterCaption(Eep_Pgm_Enable_Throttle_Cal_ID));

    const TSetupStatus status = work.GetReadSettingResult();
    // Relies on the order of the status values: those beyond _SetupMCUid_Error are treated as
    // having no usable data. A status up to that value still gets the full description, even if it
    // is not a success.
    if (status > _SetupMCUid_Error) {
        // 3. Nothing valid read yet.
        grb_ESC_Description->setToolTip(ExpandEscapes(QStringLiteral("Setup data still invalid.\\nPlease Read a valid ESC Setup")));
        lblESCMode->setText(QStringLiteral("???"));
        SetTextColor(lblESCMode, Grey);
        lblFirmwareRevision->setText(QStringLiteral("xx.x"));
        SetTextColor(lblFirmwareRevision, Grey);
        lblTorvan_Revsion->setText(QStringLiteral("Revision:"));
        SetTextColor(lblTorvan_Revsion, Black);
        SetBold(lblTorvan_Revsion, false);
        lblWarnInfo->hide();
    } else {
        // 4.
        SetTextColor(grb_ESC_Description, Black);
        lblFirmwareRevision->setText(work.GetFirmwareRevStr());
        SetTextColor(lblFirmwareRevision, Navy);
        lblWarnInfo->clear();
        lblWarnInfo->setToolTip(QString());
        SetTextColor(lblWarnInfo, Black);
        SetBold(lblWarnInfo, false);
        lblWarnInfo->hide();
        // A wrong release kind takes precedence over beta, so an object that is both shows
        // "Proto:".
        if (work.IsWrongReleaseKind() || work.IsTorvan32Beta()) {
            lblTorvan_Revsion->setText(work.IsWrongReleaseKind() ? QStringLiteral("Proto:") : QStringLiteral("Beta:"));
            SetTextColor(lblTorvan_Revsion, Red);
            SetBold(lblTorvan_Revsion, true);
        } else {
            lblTorvan_Revsion->setText(QStringLiteral("Revision:"));
            SetTextColor(lblTorvan_Revsion, Black);
            SetBold(lblTorvan_Revsion, false);
        }
        lblESCMode->setText(QStringLiteral("Multicopter"));
        SetTextColor(lblESCMode, Blue);

        // This decides the heading of the tooltip. The details below it are listed for valid and
        // invalid setups alike.
        const bool invalid = status != _SetupReadSuccess || work.IsFlashFailed() || work.IsSettingsRestored()
                             || work.IsWrongReleaseKind();
        const TESCrec& rec = Fifm->ESCs_stored()[escNum];
        const QString indent(7, QLatin1Char(' '));
        QString hint = FormatEsc(invalid ? QStringLiteral("Invalid ESC Setup loaded for ESC# %d:")
                                         : QStringLiteral("Valid ESC Setup loaded for ESC# %d:"),
                                 escNum);
        hint += QStringLiteral("\n\n") + indent + layout + QStringLiteral("\n\n");
        hint += indent + QStringLiteral("with Torvan_32 rev: ") + work.GetFirmwareRevStr() + QLatin1Char('\n');
        hint += indent + QStringLiteral("(Eep_Layout_Rev ") + QString::number(work.Get_Eep_Layout_Revision())
                + QStringLiteral(")\n");
        const int mode = int(rec.ConnectionMode);
        // A mode outside the table of names gives an empty text instead of an index past its end.
        hint += indent + (mode >= 0 && mode < int(ConnectionModeNames.size()) ? ConnectionModeNames[size_t(mode)] : QString())
                + QLatin1Char(' ') + BootloaderRevToStr(work.GetBootloaderRev());
        hint += QStringLiteral("\n\nto be used for Multicopter motors");
        hint += QStringLiteral("\n\nSpecial ESC hardware info:\n");
        hint += valid(Eep_Pgm_Nondamped_Mode_ID)
                    ? FormatEsc(QStringLiteral("%s (switchable to \"Non Damped Mode\")"), QStringLiteral("- supports \"Damped\" mode"))
                    : FormatEsc(QStringLiteral("%s (always enabled)"), QStringLiteral("- supports \"Damped\" mode"));
        if (work.IsProgrammableBrakeForceCapable())
            hint += QStringLiteral("\n- supports \"Programmable brake force\"");
        if (valid(Eep_Pgm_LED_Control_ID) && !work.IsShowLEDOptionFake())
            hint += QStringLiteral("\n- supports \"LED Control\"");
        if (volt)
            hint += QStringLiteral("\n- supports \"Low Voltage Protection\"");
        // An option that is merely shown as if it were present is not advertised as supported. In
        // that case the second test may still add the line saying that current protection is not
        // supported.
        if (curr && !work.IsShowCurrentProtOptionFake())
            hint += QStringLiteral("\n- supports \"Current Protection\"");
        else if (work.IsCurrentProtectionFalselyHardEnabled())
            hint += QStringLiteral("\n- NOT supports \"Current Protection\"");
        if (work.IsProgrammablePwmFreqMinMaxCapable())
            hint += QStringLiteral("\n- supports \"Extended PWM Frequency range\"");
        if (valid(Eep_Pgm_SPORT_Physical_ID_ID))
            hint += QStringLiteral("\n- supports \"S.PORT\"");
        grb_ESC_Description->setToolTip(hint);
    }

    // 5.
    for (QLabel* l : {lblConfigAs, lblESCMode, lblMotors, lblTorvan_header, lblTorvan_Revsion, lblFirmwareRevision})
        l->resize(l->sizeHint().width(), l->height());
    // Each row is chained from left to right, with a label starting where the one before it ends.
    // The widths must therefore be set first, as the loop above does. If lblConfigAs is at 6 and
    // 18 wide, lblESCMode starts at 6 + 18 + 4 = 28.
    lblTorvan_header->move(6, 0);
    lblESCMode->move(lblConfigAs->x() + lblConfigAs->width() + 4, 0);
    lblMotors->move(lblESCMode->x() + lblESCMode->width() + 5, 0);
    lblTorvan_Revsion->move(lblTorvan_header->x() + lblTorvan_header->width() + 3, 0);
    lblFirmwareRevision->move(lblTorvan_Revsion->x() + lblTorvan_Revsion->width() + 3, 0);

    // 6. The parameters the ESC supports, with their ranges and hints.
    for (int i = 0; i < TorvanParameterCount; ++i) {
        const auto id = TTorvanParameterID(i);
        TTorvanParameterControlGroup& g = ParamGroupAr[size_t(i)];
        if (!g.GroupBox)
            continue;
        const bool shown = valid(id);
        g.GroupBox->setVisible(shown);
        if (!shown)
            continue;
        const QString hint = work.GetParameterHint(id);
        g.GroupBox->setTitle(GetParameterCaption(id));
        g.GroupBox->setToolTip(hint);
        if (g.scBar) {
            // A new range can push the slider's current value to a limit and emit valueChanged.
            // UpdateWorkspace holds FUpdating during this call, which keeps such a value out of
            // the working copy.
            g.scBar->setRange(work.GetParameterMin(id), work.GetParameterMax(id));
            g.scBar->setToolTip(hint);
        }
        if (g.lbl)
            g.lbl->setToolTip(hint);
        if (g.Rect)
            g.Rect->setToolTip(hint);
    }

    // 7.
    cbx_Eep_Pgm_Enable_Throttle_Cal->setVisible(valid(Eep_Pgm_Enable_Throttle_Cal_ID));
    // isVisibleTo asks whether the box would show if its group did. isVisible would be false as
    // long as the page itself is not on screen.
    if (cbx_Eep_Pgm_Enable_Throttle_Cal->isVisibleTo(grb_Misc))
        cbx_Eep_Pgm_Enable_Throttle_Cal->setToolTip(work.GetParameterHint(Eep_Pgm_Enable_Throttle_Cal_ID));
    grb_Eep_Name->setTitle(QStringLiteral("Name"));
    const QString nameHint = FormatEsc(
        QStringLiteral("ESC# %d - Name:\\nName of the individual ESC.\\nMay help to avoid confusion."), escNum);
    grb_Eep_Name->setToolTip(nameHint);
    edt_Eep_Name->setToolTip(nameHint);
    // The name cannot be edited after a failed flash or while restored settings are loaded.
    grb_Eep_Name->setEnabled(!work.IsFlashFailed() && !work.IsSettingsRestored());

    // 8. The lamps of the LEDs the ESC has.
    if (valid(Eep_Pgm_LED_Control_ID)) {
        const int count = work.Get_HW_LED_Count();
        const QString hint = work.GetParameterHint(Eep_Pgm_LED_Control_ID);
        for (int i = 1; i <= 4; ++i) {
            ArLed[size_t(i)].Shape->setVisible(i <= count);
            ArLedLbl[size_t(i)]->setVisible(i <= count);
            ArLedLbl[size_t(i)]->setToolTip(hint);
        }
        // Fits the box to the LEDs present, at 32 pixels for each plus 3. Three LEDs give 99
        // pixels, four give 131.
        shp_Eep_Pgm_LED_Control->resize((LedLabelWidth + 4) * count + 3, shp_Eep_Pgm_LED_Control->height());
    }
}

// -- refresh ------------------------------------------------------------------------------------

void TfraESCCombos::UpdateWorkspace()
{
    // Counts the calls, including those that the next check turns away.
    ++UpdateWorkspaceCalls;
    // A refresh already under way, or an edit being processed, is not interrupted by another
    // refresh. Before Init there is nothing to show.
    if (FUpdating || !Fifm)
        return;
    TFlagGuard updating(FUpdating);
    // Painting is held back while groups are moved and hidden, so the intermediate states do not
    // appear. The local struct switches it on again in its destructor, whichever way the scope is
    // left.
    pnlSetupMain->setUpdatesEnabled(false);
    struct TRepaint {
        QWidget* w;
        ~TRepaint()
        {
            w->setUpdatesEnabled(true);
            w->update();
        }
    } repaint{pnlSetupMain};
    TTorvan& work = Fifm->TorvanWork();

    // 1.
    ShowESCDescription();

    // 2.
    for (int id = Eep_Pgm_Direction_ID; id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++id)
        if (id != Eep_Pgm_Enable_Throttle_Cal_ID && id != Eep_Pgm_LED_Control_ID)
            ParameterToControl(TTorvanParameterID(id));
    // ShowESCDescription has just hidden or shown this box according to whether the parameter is
    // valid, so its hidden state answers that question here.
    if (!cbx_Eep_Pgm_Enable_Throttle_Cal->isHidden()) {
        // Signals are blocked because the handler of this check box does not test FUpdating and
        // would write to the working copy.
        const QSignalBlocker block(cbx_Eep_Pgm_Enable_Throttle_Cal);
        cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(work.GetParameterValue(Eep_Pgm_Enable_Throttle_Cal_ID) == 1);
    }
    UpdateLEDs();
    edt_Eep_Name->setText(work.Get_Eep_Name());

    // 3. Only decoded values can be judged: an unread object holds no throttle.
    if (work.GetReadSettingResult() == _SetupReadSuccess) {
        // A failed check warns the user and resets the values to their defaults. Min and max are
        // checked before centre, since centre is judged against them and they may just have
        // changed.
        CheckMinMaxThrottle();
        CheckCenterThrottle();
        CheckPwmFrequency();
    }

    // 4.
    UpdatePageSize();
    // These steps read the results of the earlier ones: the enable states depend on values the
    // checks may have reset, and the tab order depends on which groups are visible and where they
    // stand.
    UpdateEnableState();
    UpdateButtonStates();
    UpdateTabOrder();
}

void TfraESCCombos::ApplyStyleToControls()
{
    LayoutControlGroups();
    // The matrix steps may have changed: the groups move into their new cells.
    UpdateWorkspace();
}

// Brings one parameter from the working copy to its slider and label. Parameters that are not
// valid for the ESC are left alone. A group without slider and label, like the LED group, is not
// changed here.
void TfraESCCombos::ParameterToControl(TTorvanParameterID id)
{
    const TTorvanParameterControlGroup& g = ParamGroupAr[size_t(id)];
    const TTorvan& work = Fifm->TorvanWork();
    if (!work.IsParameterValid(id))
        return;
    // Control changes made here are no user edits.
    TFlagGuard updating(FUpdating);
    const uint16_t value = work.GetParameterValue(id);
    if (g.scBar)
        g.scBar->setValue(value);
    // The text is made from the value in the working copy, not from the slider, so it stays right
    // even if the slider's range limits its position.
    if (g.lbl)
        g.lbl->setText(work.GetParameterValueDesc(id, value));
}

// Sizes the panel to the furthest group in use, but with room for four columns and eight rows at
// least. With rows from 33 in steps of 59, row 8 starts at 446 and the minimum height is 446 + 59
// + 15 = 520. A group in row 9, at 505, raises it to 564.
void TfraESCCombos::UpdatePageSize()
{
    const TTorvan& work = Fifm->TorvanWork();
    int maxX = 0;
    int maxY = 0;
    for (int id = 0; id < TorvanParameterCount; ++id) {
        const QGroupBox* box = ParamGroupAr[size_t(id)].GroupBox;
        if (box && work.IsParameterValid(TTorvanParameterID(id))) {
            maxX = qMax(maxX, box->x());
            maxY = qMax(maxY, box->y());
        }
    }
    const int w = qMax(maxX, Round(SetupMatrixColX[4])) + Round(FRowLen);
    const int h = qMax(maxY + Round(FRowHeight), Round(SetupMatrixRowY[8] + FRowHeight) + 15);
    pnlSetupMain->setMinimumSize(w, h);
    pnlSetupMain->resize(w, h);
    setMinimumSize(w, h);
}

// Chains the visible groups column by column, from top to bottom, by looking for boxes that stand
// exactly on a cell corner. Since the arrangement differs between ESCs, the order has to be
// rebuilt after each placement.
void TfraESCCombos::UpdateTabOrder()
{
    QWidget* previous = nullptr;
    for (int col = 1; col <= 4; ++col)
        for (int row = 1; row <= 9; ++row) {
            const QPoint cell(Round(SetupMatrixColX[size_t(col)]), Round(SetupMatrixRowY[size_t(row)]));
            for (QGroupBox* box : pnlSetupMain->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (box->isHidden() || box->pos() != cell)
                    continue;
                if (previous)
                    QWidget::setTabOrder(previous, box);
                previous = box;
            }
        }
}

// Shows which parameters currently have an effect, as some depend on the values of others. Groups
// are greyed by colour, not by disabling their sliders; the throttle calibration box is the one
// control that is really disabled here.
void TfraESCCombos::UpdateEnableState()
{
    const TTorvan& work = Fifm->TorvanWork();
    const bool calEnabled = work.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setEnabled(calEnabled);
    grb_Misc->setToolTip(calEnabled ? QString()
                                    : QStringLiteral("Programming by TX is ignored when Motor Direction is set to Bidirectional."));
    for (int i = 0; i < TorvanParameterCount; ++i) {
        const auto id = TTorvanParameterID(i);
        const TTorvanParameterControlGroup& g = ParamGroupAr[size_t(i)];
        if (id == Eep_Pgm_Enable_Throttle_Cal_ID || !g.GroupBox || !work.IsParameterValid(id))
            continue;
        // Both conditions must hold: the other settings allow the parameter, and the hardware side
        // has it enabled.
        const bool on = work.IsParameterEnabled(id) && work.IsParameterHardEnabled(id);
        SetTextColor(g.GroupBox, on ? Black : Grey);
        if (g.lbl)
            SetTextColor(g.lbl, on ? Black : Grey);
        if (g.Rect) {
            // The value 0 has alpha 0, so fill and border vanish and the greyed text is left
            // without a box.
            g.Rect->SetFill(on ? ValueBoxFill : 0);
            g.Rect->SetStroke(on ? Grey : 0);
        }
        if (!on && g.scBar)
            g.scBar->setToolTip(QString());
    }
}

// A button with nothing to do is hidden as well as disabled. The image number is that of the
// disabled icon: undo goes from 0 to 2 and default from 1 to 3 when enabled. A group without such
// a button passes null, which is ignored.
void TfraESCCombos::SetButtonState(QToolButton* b, bool enabled, int image)
{
    if (!b)
        return;
    b->setEnabled(enabled);
    b->setVisible(enabled);
    b->setIcon(imlESCCombos[size_t(enabled ? image + 2 : image)]);
}

// Offers undo where the working copy differs from the stored copy, and default where a value
// differs from the factory value. It must run after a change to the working copy, or the buttons
// would show an outdated state.
void TfraESCCombos::UpdateButtonStates()
{
    TTorvan& work = Fifm->TorvanWork();
    const TTorvan& stored = Fifm->TorvanStored();

    const QString name = work.Get_Eep_Name();
    // An empty name counts as the default, so the button shows as soon as there is a name to
    // clear.
    SetButtonState(sbtnDEFAULT_Eep_Name, !name.isEmpty(), 1);
    SetButtonState(sbtnUNDO_Eep_Name, name != stored.Get_Eep_Name(), 0);

    const bool calEnabled = work.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID);
    SetButtonState(sbtnUNDO_Misc,
                   calEnabled && work.GetParameterValue(Eep_Pgm_Enable_Throttle_Cal_ID)
                                     != stored.GetParameterValue(Eep_Pgm_Enable_Throttle_Cal_ID),
                   0);
    SetButtonState(sbtnDEFAULT_Misc, calEnabled && !work.IsParameterValueDefault(Eep_Pgm_Enable_Throttle_Cal_ID), 1);

    for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        const TTorvanParameterControlGroup& g = ParamGroupAr[size_t(i)];
        if (id == Eep_Pgm_Enable_Throttle_Cal_ID || !g.GroupBox)
            continue;
        bool undo = work.GetParameterValue(id) != stored.GetParameterValue(id);
        bool def = !work.IsParameterValueDefault(id);
        // The music consists of a configuration value and the notes themselves. The notes can
        // differ while the value is the same, so both are compared.
        if (id == Eep_Note_Config_ID) {
            undo = undo || work.Get_Eep_Note_Array() != stored.Get_Eep_Note_Array();
            def = work.Get_Eep_Note_Array() != DefaultNoteArray || !work.IsParameterValueDefault(id);
        }
        SetButtonState(g.btnUndo, undo, 0);
        SetButtonState(g.btnDef, def, 1);
    }
}

// Colours the lamps and sets their texts from the packed LED value. It does nothing when the
// parameter is not valid or the ESC reports no LEDs.
void TfraESCCombos::UpdateLEDs()
{
    const TTorvan& work = Fifm->TorvanWork();
    const int count = work.Get_HW_LED_Count();
    if (!work.IsParameterValid(Eep_Pgm_LED_Control_ID) || count < 1)
        return;
    const int value = work.GetParameterValue(Eep_Pgm_LED_Control_ID);
    for (int i = 1; i <= count && i <= 4; ++i) {
        TLEDrec& led = ArLed[size_t(i)];
        // The capability parameters have consecutive IDs counted from 0, while LEDs count from 1:
        // LED 1 reads Eep_Hw_LED_Capable_0_ID and LED 2 the one after it. A capability above 4
        // leaves the previous colour in place.
        const uint16_t capable = work.GetParameterValue(TTorvanParameterID(Eep_Hw_LED_Capable_0_ID + i - 1));
        if (capable <= 4)
            led.ColorOn = LedColorValue(work.FixedHw_LED_Capable_Value(TLedColor(capable)));
        // Two bits belong to each LED: the mask is 0x03 for LED 1, 0x0C for LED 2, 0x30 for LED 3
        // and 0xC0 for LED 4. An LED is on when both its bits are set, so a value of 0x33 lights
        // LEDs 1 and 3.
        const int mask = 3 << (2 * i - 2);
        led.IsOn = (value & mask) == mask;
        led.Shape->SetFill(led.IsOn ? led.ColorOn : led.ColorOff);
        ArLedLbl[size_t(i)]->setText(led.IsOn ? QStringLiteral("On") : QStringLiteral("Off"));
        led.Shape->update();
    }
}

// -- edits ------------------------------------------------------------------------------------

void TfraESCCombos::ValueChange(QObject* sender)
{
    // Signals caused by the code's own updates end here.
    if (FUpdating || !Fifm || !sender)
        return;
    // ParameterToControl below may move the slider that sent the signal. The flag keeps that from
    // entering this method a second time.
    TFlagGuard updating(FUpdating);
    TTorvan& work = Fifm->TorvanWork();

    // 1.
    const auto id = TTorvanParameterID(Tag(sender));
    if (id == Eep_Invalid_ID)
        return;
    int value = 0;
    if (auto* bar = qobject_cast<QSlider*>(sender))
        value = bar->value();
    // Limits are taken from where the related slider stands now. If there is no such slider, the
    // fallback is used.
    auto barValue = [this](TTorvanParameterID other, int fallback) {
        const QSlider* bar = ParamGroupAr[size_t(other)].scBar;
        return bar ? bar->value() : fallback;
    };

    // 2.
    switch (id) {
    case Eep_Pgm_Min_Throttle_ID: {
        // This tests the values already in the working copy, not the new one. If they do not fit
        // together they are reset to defaults, and the edit that brought this to light is dropped.
        if (!CheckMinMaxThrottle())
            return;
        const int max = barValue(Eep_Pgm_Max_Throttle_ID, work.GetParameterValue(Eep_Pgm_Max_Throttle_ID));
        // Keeps at least 140 between min and max by holding back the slider being moved. With max
        // at 800, a min of 700 becomes 660. The test for max >= 140 keeps the result from going
        // below zero, which the unsigned parameter could not hold.
        if (max - value < 140 && max >= 140)
            value = max - 140;
        break;
    }
    case Eep_Pgm_Max_Throttle_ID: {
        if (!CheckMinMaxThrottle())
            return;
        const int min = barValue(Eep_Pgm_Min_Throttle_ID, work.GetParameterValue(Eep_Pgm_Min_Throttle_ID));
        // The same distance seen from the other end: with min at 600, a max of 650 becomes 740.
        // The check above has made sure that the min in the working copy leaves 140 below the
        // upper limit.
        if (value - min < 140)
            value = min + 140;
        break;
    }
    case Eep_Pgm_Center_Throttle_ID: {
        if (!CheckCenterThrottle())
            return;
        const int min = barValue(Eep_Pgm_Min_Throttle_ID, work.GetParameterValue(Eep_Pgm_Min_Throttle_ID));
        const int max = barValue(Eep_Pgm_Max_Throttle_ID, work.GetParameterValue(Eep_Pgm_Max_Throttle_ID));
        // Centre has to lie strictly between the two, as CheckCenterThrottle demands. With min 200
        // and max 800 it is kept within 201 to 799.
        value = qMin(qMax(value, min + 1), max - 1);
        break;
    }
    case Eep_Pgm_Pwm_Frequency_Lo_ID:
        if (!CheckPwmFrequency())
            return;
        // Low may equal high but not exceed it: moved to 40 with high at 32, it becomes 32.
        // Without a slider for high, the value is compared with itself and stays as it is.
        value = qMin(value, barValue(Eep_Pgm_Pwm_Frequency_Hi_ID, value));
        break;
    case Eep_Pgm_Pwm_Frequency_Hi_ID:
        if (!CheckPwmFrequency())
            return;
        value = qMax(value, barValue(Eep_Pgm_Pwm_Frequency_Lo_ID, value));
        break;
    case Eep_Name_ID:
        // The trimmed text goes to the working copy, and the edit field is not rewritten. That way
        // a space typed between two words is not removed under the cursor. The name is no numeric
        // parameter, so the method returns before step 3.
        work.Set_Eep_Name(edt_Eep_Name->text().trimmed());
        UpdateButtonStates();
        return;
    case Eep_Pgm_LED_Control_ID: {
        // The sender is a lamp or label and carries no value, so the packed value is read from the
        // working copy and one LED in it is changed.
        value = work.GetParameterValue(Eep_Pgm_LED_Control_ID);
        int k = 0;
        for (int i = 1; i <= 4; ++i)
            if (sender == ArLed[size_t(i)].Shape || sender == ArLedLbl[size_t(i)])
                k = i;
        if (k == 0)
            return;
        // The value's own bit pair says whether the LED is on: the lamp's
        // colour cannot, since an LED without a known colour looks off.
        const int mask = 3 << (2 * k - 2);
        // Toggles both bits of the LED and leaves the others alone. With 0x03, a click on LED 2
        // gives 0x0F and another click gives 0x03 again. A pair with one bit set counts as off and
        // becomes fully set.
        value = (value & mask) == mask ? (value & ~mask) : (value | mask);
        break;
    }
    default:
        break;
    }

    // 3.
    work.SetParameterValue(id, uint16_t(value));

    // 4.
    ParameterToControl(id);
    // Other parameters depend on these four, so their greyed state is worked out again.
    if (id == Eep_Pgm_Direction_ID || id == Eep_Pgm_Beacon_Strength_ID || id == Eep_Pgm_Beacon_Delay_ID
        || id == Eep_Pgm_Sine_Mode_ID)
        UpdateEnableState();
    if (id == Eep_Pgm_LED_Control_ID)
        UpdateLEDs();

    // 5.
    UpdateButtonStates();
}

// Brings one parameter back to its stored value. Where there is a slider, edit field or check box,
// that control is changed and its signal does the rest, so the limits in ValueChange apply here
// too. The LED value has no such control and is written directly, followed by the refreshes
// ValueChange would have done.
void TfraESCCombos::sbtnUNDO_Click(QObject* sender)
{
    auto* b = qobject_cast<QToolButton*>(sender);
    if (!b || !Fifm)
        return;
    TTorvan& work = Fifm->TorvanWork();
    const TTorvan& stored = Fifm->TorvanStored();
    const int id = Tag(b);
    // Notes are not restored by a single click; the button leads to the music editor instead.
    if (b == ParamGroupAr[Eep_Note_Config_ID].btnUndo) {
        ShowMusicEditor();
    } else if (b == sbtnUNDO_Misc) {
        if (work.IsParameterValid(Eep_Pgm_Enable_Throttle_Cal_ID))
            cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(stored.GetParameterValue(Eep_Pgm_Enable_Throttle_Cal_ID) == 1);
    } else if (b == sbtnUNDO_Eep_Name) {
        edt_Eep_Name->setText(stored.Get_Eep_Name());
    } else if (b == ParamGroupAr[Eep_Pgm_LED_Control_ID].btnUndo) {
        work.SetParameterValue(Eep_Pgm_LED_Control_ID, stored.GetParameterValue(Eep_Pgm_LED_Control_ID));
        ParameterToControl(Eep_Pgm_LED_Control_ID);
        UpdateLEDs();
        UpdateButtonStates();
    } else {
        // The tag is used as an array index below, so a button with the wrong name or with an ID
        // outside 1 to 48 is reported and ignored.
        if (!b->objectName().toLower().contains(QStringLiteral("undo")) || id < 1 || id > 48) {
            ShowError(QStringLiteral("Internal Error: sbtnUNDO_Click"));
            return;
        }
        if (QSlider* bar = ParamGroupAr[size_t(id)].scBar)
            bar->setValue(stored.GetParameterValue(TTorvanParameterID(id)));
    }
}

// The counterpart of sbtnUNDO_Click, with factory values in place of stored ones. It uses the same
// route through the controls, which is why FUpdating must not be set when it is called:
// ValueChange would drop the change.
void TfraESCCombos::sbtnDEFAULT_Click(QObject* sender)
{
    auto* b = qobject_cast<QToolButton*>(sender);
    if (!b || !Fifm)
        return;
    TTorvan& work = Fifm->TorvanWork();
    const int id = Tag(b);
    if (b == ParamGroupAr[Eep_Note_Config_ID].btnDef) {
        ShowMusicEditor();
    } else if (b == sbtnDEFAULT_Misc) {
        if (work.IsParameterValid(Eep_Pgm_Enable_Throttle_Cal_ID))
            cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(
                work.GetParameterValueDefault(Eep_Pgm_Enable_Throttle_Cal_ID) == 1);
    } else if (b == sbtnDEFAULT_Eep_Name) {
        // Clearing the field emits textChanged, and ValueChange then stores the empty name.
        edt_Eep_Name->clear();
    } else if (b == ParamGroupAr[Eep_Pgm_LED_Control_ID].btnDef) {
        work.SetParameterValueToDefault(Eep_Pgm_LED_Control_ID);
        ParameterToControl(Eep_Pgm_LED_Control_ID);
        UpdateLEDs();
        UpdateButtonStates();
    } else {
        if (!b->objectName().toLower().contains(QStringLiteral("default")) || id < 1 || id > 48) {
            ShowError(QStringLiteral("Internal Error: sbtnDEFAULT_Click"));
            return;
        }
        if (QSlider* bar = ParamGroupAr[size_t(id)].scBar)
            bar->setValue(work.GetParameterValueDefault(TTorvanParameterID(id)));
    }
}

// Runs on user clicks and also when the undo or default button sets the box, so those need no
// write of their own.
void TfraESCCombos::cbx_Eep_Pgm_Enable_Throttle_CalChange()
{
    if (!Fifm)
        return;
    Fifm->TorvanWork().Set_Eep_Pgm_Enable_Throttle_Cal(cbx_Eep_Pgm_Enable_Throttle_Cal->isChecked() ? 1 : 0);
    UpdateButtonStates();
}

// Hides the music value with its buttons, runs the editor and refreshes the value if the editor
// reports a change. It is reached from the Music Editor button, from a click on the group, and
// from the undo and default buttons of the group.
void TfraESCCombos::ShowMusicEditor()
{
    if (!Fifm)
        return;
    TTorvanParameterControlGroup& g = ParamGroupAr[Eep_Note_Config_ID];
    QWidget* value = g.Rect ? static_cast<QWidget*>(g.Rect) : static_cast<QWidget*>(g.lbl);
    for (QWidget* w : {value, static_cast<QWidget*>(g.btnUndo), static_cast<QWidget*>(g.btnDef)})
        if (w)
            w->hide();
    // Whatever the editor does, the value shows again afterwards.
    struct TShowAgain {
        TfraESCCombos* page;
        QWidget* value;
        ~TShowAgain()
        {
            if (value)
                value->show();
            // The two buttons are not simply shown again, because whether they are needed depends
            // on the notes after editing. UpdateButtonStates decides that.
            page->UpdateEnableState();
            page->UpdateButtonStates();
        }
    } showAgain{this, value};
    if (Fifm->DoShowMusicEditor()) {
        ParameterToControl(Eep_Note_Config_ID);
        UpdateButtonStates();
    }
}

// -- sanity checks ------------------------------------------------------------------------------

bool TfraESCCombos::CheckMinMaxThrottle()
{
    TTorvan& work = Fifm->TorvanWork();
    const int min = work.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    const int max = work.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
    const int limit = work.GetParameterMax(Eep_Pgm_Max_Throttle_ID);
    // The pair must be in order, max must be at least 140, and min must leave 140 below the upper
    // limit; with a limit of 1000, min may be 860 at most. The distance between min and max is not
    // tested here. ValueChange enforces it during edits.
    if (min < max && max >= 140 && min <= limit - 140)
        return true;
    ShowWarning(ExpandEscapes(QStringLiteral(
        "Invalid Min/Max Throttle parameter value combination was found\\nParameters will be set to default.")));
    // Both are reset together, since one default next to a leftover value could again be a bad
    // pair. ParameterToControl then shows them without setting off an edit.
    work.SetParameterValueToDefault(Eep_Pgm_Min_Throttle_ID);
    work.SetParameterValueToDefault(Eep_Pgm_Max_Throttle_ID);
    ParameterToControl(Eep_Pgm_Min_Throttle_ID);
    ParameterToControl(Eep_Pgm_Max_Throttle_ID);
    return false;
}

// Returns true when centre lies strictly between min and max, or when the ESC has no such
// parameter. Otherwise it warns, resets centre alone and returns false, which tells ValueChange to
// drop the edit.
bool TfraESCCombos::CheckCenterThrottle()
{
    TTorvan& work = Fifm->TorvanWork();
    if (!work.IsParameterValid(Eep_Pgm_Center_Throttle_ID))
        return true;
    const int min = work.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    const int max = work.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
    const int center = work.GetParameterValue(Eep_Pgm_Center_Throttle_ID);
    if (min < center && center < max)
        return true;
    ShowWarning(ExpandEscapes(
        QStringLiteral("Invalid PPM Center Throttle parameter value was found\\nParameter will be set to default.")));
    work.SetParameterValueToDefault(Eep_Pgm_Center_Throttle_ID);
    ParameterToControl(Eep_Pgm_Center_Throttle_ID);
    return false;
}

// Returns true when the pair is in order or cannot be compared. On a bad pair it warns, resets
// both to their defaults and returns false.
bool TfraESCCombos::CheckPwmFrequency()
{
    TTorvan& work = Fifm->TorvanWork();
    // Layouts before the low/high pair hold nothing to compare.
    if (!work.IsParameterValid(Eep_Pgm_Pwm_Frequency_Lo_ID) || !work.IsParameterValid(Eep_Pgm_Pwm_Frequency_Hi_ID))
        return true;
    // Equal values are allowed, which matches the limits ValueChange applies to the two sliders.
    if (work.GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID) >= work.GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID))
        return true;
    ShowWarning(ExpandEscapes(QStringLiteral(
        "Invalid Low/High PWM Frequency value combination was found\\nParameters will be set to default.")));
    work.SetParameterValueToDefault(Eep_Pgm_Pwm_Frequency_Lo_ID);
    work.SetParameterValueToDefault(Eep_Pgm_Pwm_Frequency_Hi_ID);
    ParameterToControl(Eep_Pgm_Pwm_Frequency_Lo_ID);
    ParameterToControl(Eep_Pgm_Pwm_Frequency_Hi_ID);
    return false;
}
