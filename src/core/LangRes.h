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
inline const QString rsAbortDownload = QStringLiteral("Do you really want to abort the current download?");
inline const QString rsDownloadingFile = QStringLiteral("Downloading: %s\\n(%f MB total)");
inline const QString rsFollowingMessageReceived = QStringLiteral("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)");
inline const QString rsGettingData = QStringLiteral("Getting data...");
inline const QString rsGoToWebpageAndDownload = QStringLiteral("Do you want to go to the webpage and download it?");
inline const QString rsLatestVersionInUse = QStringLiteral("You are using the latest available version %s of %s");
inline const QString rsNewVersionAvailable = QStringLiteral("A new version %s of %s is available!");
inline const QString rsNoInternetConnection = QStringLiteral("Unable to establish server connection!\\n\\nNo internet connection available");
inline const QString rsOperationAbortedByUser = QStringLiteral("Operation aborted by user.");
inline const QString rsServerError = QStringLiteral("Server error");
inline const QString rsUnableToConnect = QStringLiteral("Unable to establish server connection!");
inline const QString rsUnableToConnectDetail = QStringLiteral("Unable to establish server connection!\\n%s");
inline const QString rsUnableToConnectError = QStringLiteral("Unable to establish server connection! \\n(%s)");
inline const QString rsWrongCharInConnectionString = QStringLiteral("Internal Error, wrong character in server connection string!");
inline const QString rsWebCipherKeyInvalid = QStringLiteral("The web service key in the settings file is not 64 hexadecimal digits.");
inline const QString rsWebCipherSelfTestFailed = QStringLiteral("The reply cipher failed its self-test.");
inline const QString rsWebHttpsOnly = QStringLiteral("Only https addresses are allowed.");
inline const QString rsWebTimedOut = QStringLiteral("The server did not answer in time.");
inline const QString rsWebHttpStatus = QStringLiteral("HTTP status %d %s");

// -- manager and pages
