/*
 * Renders a window into an image and writes it in the format named by the path's extension.
 * SaveScreenshot asks for the path, hands it to WriteScreenshotFile, shows any error text that
 * comes back and stores the chosen folder only after a successful write. The dialog's filter and
 * the writing step both ask QImageWriter which formats exist, so an extension that the filter did
 * not offer is still checked before anything is rendered.
 */
#include "ScreenShotHelper.h"

#include "FileUtils.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "TorvanSConst.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

bool WriteScreenshotFile(QWidget* form, const QString& path, QString* errorMessage)
{
    // errorMessage may be null; the result is false either way.
    auto fail = [&](const QString& msg) {
        if (errorMessage)
            *errorMessage = msg;
        return false;
    };
    if (!form)
        return fail(QStringLiteral("No window to capture."));
    QString suffix = QFileInfo(path).suffix().toLower();
    // Two spellings of one format are folded into one, so that the comparison with "jpg" further
    // down also covers files named .jpeg.
    if (suffix == QLatin1String("jpeg"))
        suffix = QStringLiteral("jpg");
    if (suffix == QLatin1String("tif"))
        suffix = QStringLiteral("tiff");
    const QByteArray format = suffix.toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return fail(QStringLiteral("Screenshots cannot be saved as \"%1\" files. Please choose png, jpg or bmp.")
                        .arg(suffix.isEmpty() ? QStringLiteral("(no extension)") : suffix));

    QImage image(form->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    form->render(&image);
    if (format == "jpg" || format == "bmp")
        image = image.convertToFormat(QImage::Format_RGB32);

    // The picture is encoded in memory first, so a failing encoder returns before the target file
    // is touched.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.constData()))
        return fail(QStringLiteral("The screenshot could not be encoded as %1.").arg(suffix));
    QString error;
    if (!SaveBytesToFile(path, data, &error))
        return fail(QStringLiteral("Unable to write \"%1\": %2").arg(path, error));
    return true;
}

namespace {

// The dialog's filter: of png, jpg, bmp, gif and tiff, those an installed
// image writer can write.
QString ScreenshotFilter()
{
    struct TImageType {
        const char* Format;
        const char* Text;
    };
    static const TImageType types[] = {
        {"png", "Portable Network Graphics file (*.png)|*.png"},
        {"jpg", "JPEG file (*.jpg)|*.jpg"},
        {"bmp", "Bitmap file (*.bmp)|*.bmp"},
        {"gif", "Graphics Interchange Format file (*.gif)|*.gif"},
        {"tiff", "Tagged Image File Format file (*.tiff)|*.tiff"},
    };
    // Which writers exist depends on the image plugins installed.
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    QStringList parts;
    for (const TImageType& t : types)
        if (writable.contains(QByteArray(t.Format)))
            parts << QString::fromLatin1(t.Text);
    return parts.join(QLatin1Char('|'));
}

} // namespace

bool SaveScreenshot(QWidget* form, const QString& fileName, const QString& defaultName)
{
    if (!form)
        return false;
    TFileDialogRequest req;
    req.DefaultExt = QStringLiteral("png");
    req.Filter = ScreenshotFilter();
    // Without MainIni the dialog starts in the general screenshot folder, and the choice is not
    // remembered afterwards.
    req.InitialDir = MainIni ? MainIni->ScreenshotDir() : ScreenShotsDir;
    req.FileName = fileName.isEmpty() ? defaultName : fileName;
    req.OverwritePrompt = true;
    QString chosen;
    // Leaving the dialog without a choice returns false silently, whereas a failed write below is
    // reported.
    if (!Ui().SaveFileDialog(req, chosen))
        return false;
    QString error;
    if (!WriteScreenshotFile(form, chosen, &error)) {
        ShowError(error);
        return false;
    }
    if (MainIni)
        MainIni->SetScreenshotDir(QFileInfo(chosen).absolutePath());
    return true;
}
