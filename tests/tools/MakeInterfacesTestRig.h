#pragma once
// The Make Interfaces page on its own, headless, with fresh program folders
// (so fresh interface folders), firmware files the test writes, and ports
// that are pseudo-terminals.

#include "FrameMakeInterfaces.h"
#include "MsgLog.h"
#include "PeerProcess.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SimFrontEnd.h"
#include "SimRig.h"
#include "TestEnv.h"
#include "TorvanSConst.h"
#include "sim/avr/AvrSimBoard.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A device that never answers; the rig's journal still records what came.
class TSilentDevice : public TSimFrontEnd {
public:
    QString Name() const override { return QStringLiteral("silent"); }
    void Receive(TSimRig&, const QByteArray&) override {}
};

class MakeInterfacesRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(Arduino4wifDir));
        ASSERT_TRUE(QDir().mkpath(Arduino1WireDir));
        FPage = std::make_unique<TfraMakeInterfaces>();
    }
    void TearDown() override
    {
        DisableLog();
        LogClear();
    }

    // Makes a pty choosable like a real port, then enters the page as the
    // main window does, with that port chosen there.
    void EnterPageWithPort(const QString& path)
    {
        QStringList extra = qEnvironmentVariable(ExtraPortsEnvVar).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (!extra.contains(path))
            extra << path;
        qputenv(ExtraPortsEnvVar, QFile::encodeName(extra.join(QLatin1Char(':'))));
        FPage->Init(path, false);
    }
    void ChooseBoard(const QString& name)
    {
        const int index = FPage->ccbArduinoBoards->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        FPage->ccbArduinoBoards->setCurrentIndex(index);
    }
    void ChooseOneWire() { FPage->rdbtnMakeArduinoTVBootloader->click(); }
    void ChooseFourWay() { FPage->rdbtnMakeArduino4way_if->click(); }

    // An empty file of that name in a folder.
    static void Touch(const QString& dir, const QString& name)
    {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The image as an Intel HEX file, written by objcopy (an independent writer).
    static void WriteHex(const QString& path, const QByteArray& image)
    {
        QTemporaryDir tmp;
        const QString bin = tmp.filePath(QStringLiteral("image.bin"));
        QFile f(bin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(image), image.size());
        f.close();
        const TPeerResult r = RunPeer(QStringLiteral("objcopy"),
                                      {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                       QStringLiteral("ihex"), bin, path});
        ASSERT_TRUE(r.Found) << "objcopy is missing: run scripts/install-deps.sh";
        ASSERT_TRUE(r.Ok()) << r.Err.constData();
    }
    static void WriteText(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), text.size());
    }

    QStringList FileChoices() const
    {
        QStringList names;
        for (int i = 0; i < FPage->cbxArduHexFiles->count(); ++i)
            names << FPage->cbxArduHexFiles->itemText(i);
        return names;
    }
    QString ConfirmText(const QString& board, const QString& file) const
    {
        return QStringLiteral("Flash \"Arduino\n\n\"%1\" at %2 with:\n\n%3?").arg(board, FPage->FComPort->Port(), file);
    }
    // The page took a click and is ready for the next one.
    void ExpectUsable() const
    {
        EXPECT_TRUE(FPage->btnMakeArduinoInterface->isEnabled());
        EXPECT_TRUE(FPage->grbArduinoBoards->isEnabled());
        EXPECT_TRUE(FPage->cbxComPorts->isEnabled());
        EXPECT_FALSE(FPage->FComPort->Connected());
    }

    TTestFolders FFolders;
    std::unique_ptr<TfraMakeInterfaces> FPage;
};
