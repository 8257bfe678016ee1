#include "Abort.h"
#include "Startup.h"
#include "VersionInfo.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    SetProductName(QString::fromLatin1(TorvanProductName));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(TorvanProductName));

    QString error;
    bool ready = false;
    CatchAbort([&] { ready = PrepareStartup(error); });
    if (!ready) {
        QMessageBox::critical(nullptr, QString::fromLatin1(TorvanProductName), error);
        return 1;
    }

    QMainWindow window;
    window.setObjectName(QStringLiteral("frmTorvanSuiteMain"));
    window.setWindowTitle(GetProductTitle());
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
