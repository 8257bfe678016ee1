/*
 * Grabs a widget or a screen and writes it as a PNG file. Both public functions give the window
 * time to paint, then hand the image to SaveForPeople, where a failed step fails the running test.
 */
#include "PeopleScreenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSaveFile>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <iostream>

namespace {

QString SaveForPeople(const QImage& image, const QString& name)
{
    EXPECT_FALSE(image.isNull());
    const QString dir = QStringLiteral(TORVAN_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QSaveFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(image.save(&file, "PNG"));
    EXPECT_TRUE(file.commit());
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return path;
}

} // namespace

QString SaveScreenshotForPeople(QWidget* w, const QString& name)
{
    // The extra 100 ms let late repaints arrive before the grab.
    QCoreApplication::processEvents();
    QTest::qWait(100);
    return SaveForPeople(w->grab().toImage(), name);
}

QString SaveScreenForPeople(QScreen* screen, const QString& name)
{
    QCoreApplication::processEvents();
    QTest::qWait(100);
    EXPECT_NE(screen, nullptr);
    // A null screen becomes a null image, so the test fails instead of crashing.
    return SaveForPeople(screen ? screen->grabWindow(0).toImage() : QImage(), name);
}
