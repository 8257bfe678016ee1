/*
 * Builds the About box in one constructor and shows it modally. The centred text lines sit in a
 * layout on the top panel, while the icon, version and OK button are placed directly on the frame
 * at coordinates derived from its fixed size. OK stores mrOk in the frame and passes it to the
 * hosting window; ShowAbout returns what the modal call reports and then frees the frame.
 */
#include "FrameAbout.h"

#include "FormModalDlg.h"
#include "UiService.h"
#include "VersionInfo.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 591;
constexpr int FrameHeight = 227;
constexpr int LineHeight = 15;

QFont Tahoma(int pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    // Pixels rather than points, so 12-pixel text keeps fitting the 15-pixel lines whatever the
    // screen's DPI.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A colour of 0 keeps the palette's text colour. Values are 0xAARRGGBB, so opaque black has to be
// passed as 0xFF000000.
QLabel* Line(QWidget* owner, const char* name, const QString& text, QRgb colour = 0)
{
    auto* l = new QLabel(text, owner);
    l->setObjectName(QLatin1String(name));
    l->setFont(Tahoma(12));
    l->setAlignment(Qt::AlignCenter);
    l->setFixedHeight(LineHeight);
    if (colour) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
        l->setPalette(p);
    }
    return l;
}

} // namespace

TfraAbout::TfraAbout(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("About"));
    resize(FrameWidth, FrameHeight);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    // The panel ends at 227 - 44 = 183; the OK button starts below it at 227 - 38 = 189 and ends
    // at 217.
    pnlTop->setGeometry(0, 0, FrameWidth, FrameHeight - 44);
    auto* lines = new QVBoxLayout(pnlTop);
    // The icon covers x 8 to 40, so a left margin of 48 clears it; the equal right margin keeps
    // the text centred on the frame.
    lines->setContentsMargins(48, 6, 48, 0);
    lines->setSpacing(1);

    lblProductNameBig = new QLabel(GetProductName(), pnlTop);
    lblProductNameBig->setObjectName(QStringLiteral("lblProductNameBig"));
    lblProductNameBig->setFont(Tahoma(24, true));
    lblProductNameBig->setAlignment(Qt::AlignCenter);
    QPalette p = lblProductNameBig->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(0xFFB22222));
    lblProductNameBig->setPalette(p);
    lines->addWidget(lblProductNameBig);
    lblCopyright = Line(pnlTop, "lblCopyright", GetOwnerLine());
    lines->addWidget(lblCopyright);
    lines->addSpacing(6);
    lbPurpose = Line(pnlTop, "lbPurpose",
                     QStringLiteral("Configures, flashes and tests the ESCs of multicopters."));
    lines->addWidget(lbPurpose);
    lblTorvan_32based = Line(pnlTop, "lblTorvan_32based",
                             QStringLiteral("For ESCs that run the 32-bit Torvan firmware."));
    lines->addWidget(lblTorvan_32based);
    lblEmptyline = Line(pnlTop, "lblEmptyline", QString());
    lines->addWidget(lblEmptyline);
    lblFreeOfCharge = Line(pnlTop, "lblFreeOfCharge", QStringLiteral("This program is free of charge."));
    lines->addWidget(lblFreeOfCharge);
    lblNoWarranty = Line(pnlTop, "lblNoWarranty", QStringLiteral("It comes without any warranty."), 0xFF0000FF);
    lines->addWidget(lblNoWarranty);
    lblUseOwnRisk = Line(pnlTop, "lblUseOwnRisk", QStringLiteral("You use it at your own risk."), 0xFFFF0000);
    lines->addWidget(lblUseOwnRisk);
    // Takes up the spare height, so the lines stay packed at the top.
    lines->addStretch(1);

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 32, 32);
    const QIcon icon = QApplication::windowIcon().isNull()
                           ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)
                           : QApplication::windowIcon();
    ProgramIcon->setPixmap(icon.pixmap(32, 32));

    lblVersion = new QLabel(GetProductVersion(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFont(Tahoma(24));
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblVersion->setGeometry(FrameWidth - 128, 8, 120, 32);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setGeometry(FrameWidth - 104, FrameHeight - 38, 92, 28);
    // The glyph of the shared image list's OK entry (the data module sits above this layer).
    btnOK->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton));
    connect(btnOK, &QPushButton::clicked, this, &TfraAbout::btnOKClick);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->hide();
    memInfoABout = new QPlainTextEdit(pnlBottom);
    memInfoABout->setObjectName(QStringLiteral("memInfoABout"));
    memInfoABout->setReadOnly(true);
    // Hidden in its own right, so showing pnlBottom alone does not reveal it.
    memInfoABout->hide();

    // Later siblings stack higher, and pnlBottom was created last. Raising these three keeps them
    // above both panels; the version label, for one, overlaps the top panel's area.
    lblVersion->raise();
    ProgramIcon->raise();
    btnOK->raise();
}

void TfraAbout::btnOKClick()
{
    FModalResult = mrOk;
    SetHostModalResult(this, mrOk);
}

int ShowAbout(QWidget* owner)
{
    // Created without a parent, so it is deleted here, after the result has been taken.
    auto* frame = new TfraAbout;
    const int result = ShowModalDlg(owner, frame);
    delete frame;
    return result;
}
