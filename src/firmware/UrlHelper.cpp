/*
 * Hands an address or an absolute local path to the desktop, switching to the application's thread
 * when called from another one.
 */
#include "UrlHelper.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QThread>
#include <QUrl>

bool OpenURL(const QString& URL)
{
    QUrl url;
    if (QDir::isAbsolutePath(URL))
        url = QUrl::fromLocalFile(URL);
    else
        url = QUrl(URL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Captured by reference in the queued call, which blocks until it has run.
    bool ok = false;
    if (QThread::currentThread() == app->thread())
        ok = QDesktopServices::openUrl(url);
    else
        QMetaObject::invokeMethod(app, [&] { ok = QDesktopServices::openUrl(url); }, Qt::BlockingQueuedConnection);
    return ok;
}
