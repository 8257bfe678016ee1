#pragma once
// The user texts that more than one unit shows. Line breaks stay as the two
// characters backslash and "n"; ExpandEscapes turns them into line feeds.

#include <QString>

inline const QString rsAuto = QStringLiteral("Auto");
inline const QString rsBeep_Strength = QStringLiteral("Startup Beep Volume");
inline const QString rsCannotApply_ESCMode = QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.");
inline const QString rsConnectToInterfaceDevice = QStringLiteral("Connect to Interface/Device:");
inline const QString rsDisconnectInterfaceDevice = QStringLiteral("Disconnect Interface/Device:");
inline const QString rsEscIsWrongReleaseKind = QStringLiteral("The current ESC is a prototype sample, made for testing only.\\nIt may not be upgraded with a release revision");
inline const QString rsFlashStdAfterFlashWarning = QStringLiteral("KEEP CAUTION WHILE TESTING THE ESC:\\n\\nAlways remove all propellers!\\nYou risk your health, when getting in touch with running propellers.\\n\\nUse a power supply with overcurrent protection!\\nESCs with issues or wrong parameter settings might fry itself or the motor, catch fire\\nor parts might even explode and cause serious injuries.\\n");
inline const QString rsHexLibCorrupt = QStringLiteral("Hex library seems to be corrupt, please download again!");
inline const QString rsHexLibWrongVersion = QStringLiteral("Hex library version %d does not match the required version!");
inline const QString rsHexisWrongReleaseKind = QStringLiteral("The ESC hex file is only for prototype, made for testing only.\\nIt may not be flashed with this application revision");
inline const QString rsInterfaceConnected = QStringLiteral("Interface connected.");
inline const QString rsInterfaceDeviceNotConnected = QStringLiteral("Interface/Device not connected.");
inline const QString rsLoadHexLibError = QStringLiteral("Load Hex Library File Error: Unable to load \"%s\".");
inline const QString rsMotor_Timing = QStringLiteral("Motor Timing");
inline const QString rsOff = QStringLiteral("Off");
inline const QString rsOn = QStringLiteral("On");
inline const QString rsPercentSign = QStringLiteral("%");
inline const QString rsSettingsNotInitializedNoSave = QStringLiteral("Settings are not initialized and cannnot be saved.");
inline const QString rsSetupFile = QStringLiteral("Setup file");
inline const QString rsSetupSectionErased = QStringLiteral("Setup section seems to be erased");
inline const QString rsUnknown_ESC = QStringLiteral("Unknown ESC");
inline const QString rsVoltageSign = QStringLiteral("V");
inline const QString rsWrongReleaseKind = QStringLiteral("pre-release Rev31.x prototype sample");
inline const QString rskHz = QStringLiteral("kHz");

// -- settings block, parameters and ESC settings

// -- music and Intel HEX

// -- log, dialogs and progress panel
inline const QString rsInfoTitle = QStringLiteral("Info");

// -- links and protocols

// -- firmware catalogue and web service

// -- manager and pages
