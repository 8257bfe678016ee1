/*
 * Holds shared user texts as global constants, grouped by the part of the program they belong to.
 * As inline variables they are one object each for the whole program, however many units include
 * the header, and QStringLiteral lays out their text at compile time. Some are formats with %s, %d
 * or %f, so the caller's arguments must agree with the text in number, order and type. Where a
 * format also has line breaks, expanding them before the arguments go in keeps an inserted path
 * such as C:\new from being broken at its "\n".
 */
#pragma once
// The user texts that more than one unit shows. Line breaks stay as the two
// characters backslash and "n"; ExpandEscapes turns them into line feeds.

#include <QString>

inline const QString rsAuto = QStringLiteral("Auto");
// The name says strength while the user reads volume; rsBeacon_Strength does the same. Search for
// the text, not the name, when tracing a label.
inline const QString rsBeep_Strength = QStringLiteral("Startup Beep Volume");
inline const QString rsCannotApply_ESCMode = QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.");
inline const QString rsConnectToInterfaceDevice = QStringLiteral("Connect to Interface/Device:");
inline const QString rsDisconnectInterfaceDevice = QStringLiteral("Disconnect Interface/Device:");
// The doubled backslash is needed: the compiler turns it into one, which leaves the two characters
// that ExpandEscapes looks for.
inline const QString rsEscIsWrongReleaseKind = QStringLiteral("The current ESC is a prototype sample, made for testing only.\\nIt may not be upgraded with a release revision");
// A doubled break gives an empty line between paragraphs. The text ends with a break, so anything
// appended to it starts on a line of its own.
inline const QString rsFlashStdAfterFlashWarning = QStringLiteral("KEEP CAUTION WHILE TESTING THE ESC:\\n\\nAlways remove all propellers!\\nYou risk your health, when getting in touch with running propellers.\\n\\nUse a power supply with overcurrent protection!\\nESCs with issues or wrong parameter settings might fry itself or the motor, catch fire\\nor parts might even explode and cause serious injuries.\\n");
inline const QString rsHexLibCorrupt = QStringLiteral("Hex library seems to be corrupt, please download again!");
// Takes one number, the version that does not match; the required version is not part of the
// message.
inline const QString rsHexLibWrongVersion = QStringLiteral("Hex library version %d does not match the required version!");
inline const QString rsHexisWrongReleaseKind = QStringLiteral("The ESC hex file is only for prototype, made for testing only.\\nIt may not be flashed with this application revision");
inline const QString rsInterfaceConnected = QStringLiteral("Interface connected.");
inline const QString rsInterfaceDeviceNotConnected = QStringLiteral("Interface/Device not connected.");
// The quotes belong to the text, so the caller passes the bare string. Unlike the line breaks, \"
// is resolved by the compiler and needs no expanding.
inline const QString rsLoadHexLibError = QStringLiteral("Load Hex Library File Error: Unable to load \"%s\".");
inline const QString rsMotor_Timing = QStringLiteral("Motor Timing");
inline const QString rsOff = QStringLiteral("Off");
inline const QString rsOn = QStringLiteral("On");
// A lone percent sign would be read as the start of a placeholder by a printf-like formatter. Join
// it to a number or pass it as an argument, but do not use it as a format.
inline const QString rsPercentSign = QStringLiteral("%");
inline const QString rsSettingsNotInitializedNoSave = QStringLiteral("Settings are not initialized and cannnot be saved.");
inline const QString rsSetupFile = QStringLiteral("Setup file");
// One of three texts on a setup section that cannot be used; rsSetupSectionTooSmall and
// rsSetupSectionUnknown cover the other cases.
inline const QString rsSetupSectionErased = QStringLiteral("Setup section seems to be erased");
inline const QString rsUnknown_ESC = QStringLiteral("Unknown ESC");
inline const QString rsVoltageSign = QStringLiteral("V");
// A fragment in lower case without a full stop, to stand inside or after other text;
// rsEscIsWrongReleaseKind and rsHexisWrongReleaseKind are whole messages.
inline const QString rsWrongReleaseKind = QStringLiteral("pre-release Rev31.x prototype sample");
// The unit texts hold no blank, so the code that joins them to a number decides on the spacing: 48
// and this text give "48kHz" unless a blank is put between.
inline const QString rskHz = QStringLiteral("kHz");

// -- settings block, parameters and ESC settings
inline const QString rsAll = QStringLiteral("All");
inline const QString rsAmpereSign = QStringLiteral("A");
// The major number goes first, then the minor. %d does not pad, so 32 and 5 give "32.5" and not
// "32.05".
inline const QString rsAppSupportsFwRev = QStringLiteral("This application supports firmware up to revision %d.%d.");
// Has a line break inside and needs ExpandEscapes before it is shown; rsBeepStrengthAddHint is a
// single line and does not.
inline const QString rsBeaconStrengthAddHint = QStringLiteral("Determines the volume of the ESC beacon and\\nDShot initiated signal tones.");
inline const QString rsBeacon_Delay = QStringLiteral("Beacon Delay");
inline const QString rsBeacon_Strength = QStringLiteral("Beacon/Signal Volume");
inline const QString rsBeepStrengthAddHint = QStringLiteral("Determines the volume of the ESC startup beep tones.");
// The plain name stands for the 3D variant, while the soft one has a name of its own. Each of the
// two has a reversed partner ending in _Rev.
inline const QString rsBidirectional = QStringLiteral("Bidirectional 3D");
inline const QString rsBidirectionalSoft = QStringLiteral("Bidirectional Soft");
inline const QString rsBidirectionalSoft_Rev = QStringLiteral("Bidirectional Soft Rev.");
inline const QString rsBidirectional_Rev = QStringLiteral("Bidirectional 3D Rev.");
inline const QString rsBits = QStringLiteral("Bits");
inline const QString rsBrake_on_Stop = QStringLiteral("Brake On Stop");
inline const QString rsCenter_Throttle = QStringLiteral("Center Throttle");
inline const QString rsCurrent_Protection = QStringLiteral("Current Protection");
inline const QString rsCurrent_Sense_Capable = QStringLiteral("Current Sense Capable");
inline const QString rsCurr_Sense_Cal = QStringLiteral("Current Sense Calibration");
inline const QString rsDefault = QStringLiteral("Default");
inline const QString rsDeg = QStringLiteral("deg");
// Only the letter, without a degree sign; rsDeg is a separate text and not a prefix of this one.
inline const QString rsDegCelsius = QStringLiteral("C");
inline const QString rsDemag_Compensation = QStringLiteral("Demag Compensation");
inline const QString rsDummy = QStringLiteral("Dummy");
inline const QString rsEeprom_Layout_Revision = QStringLiteral("Eeprom Layout Revision");
// The label differs from the name: the user sees music data, not a note array.
inline const QString rsEep_Note_Array = QStringLiteral("Startup Music Data");
inline const QString rsEep_Note_Config = QStringLiteral("Music Note Config");
inline const QString rsEep_Pgm_Auto_Tlm_Mode = QStringLiteral("Auto Telemetry");
inline const QString rsEep_Pgm_Sine_Mode = QStringLiteral("Sine Modulation Mode");
inline const QString rsEep_Pgm_Stall_Prot = QStringLiteral("Stall Protection");
inline const QString rsESC = QStringLiteral("ESC");
inline const QString rsESC_Layout = QStringLiteral("ESC Layout");
inline const QString rsESC_MCU = QStringLiteral("ESC MCU");
inline const QString rsFlashCounter = QStringLiteral("FlashCounter");
inline const QString rsFoundESCLayout = QStringLiteral("Found ESC Type: \"%s\".");
// Takes the revision as one finished string, whereas rsAppSupportsFwRev takes two numbers.
inline const QString rsFoundFirmwareRev = QStringLiteral("Found firmware revision: %s");
inline const QString rsHigh = QStringLiteral("High");
inline const QString rsInvalid = QStringLiteral("Invalid");
inline const QString rsLED = QStringLiteral("LED");
// The digit at the end stands in both the name and the text of these four, so keep them in step
// when adding or renumbering.
inline const QString rsLED_Capable_0 = QStringLiteral("LED Capable_0");
inline const QString rsLED_Capable_1 = QStringLiteral("LED Capable_1");
inline const QString rsLED_Capable_2 = QStringLiteral("LED Capable_2");
inline const QString rsLED_Capable_3 = QStringLiteral("LED Capable_3");
inline const QString rsLED_Control = QStringLiteral("LED Control");
inline const QString rsLow = QStringLiteral("Low");
inline const QString rsLow_RPM_Power_Protect = QStringLiteral("Low RPM Power Protect");
inline const QString rsLow_Voltage_Protection = QStringLiteral("Low Voltage Protection");
inline const QString rsMain_Revision = QStringLiteral("Main Revision");
inline const QString rsMaximum = QStringLiteral("Maximum");
inline const QString rsMaximum_Acceleration = QStringLiteral("Maximum Acceleration");
inline const QString rsMaximum_Throttle = QStringLiteral("Maximum Throttle");
inline const QString rsMCU = QStringLiteral("MCU");
// Expands to four lines, the third of them empty, with the inserted string in quotes on the
// second.
inline const QString rsMCU_IDErr = QStringLiteral("MCU ID error!\\n\"%s\"\\n\\nUnflashed, erased or invald ESC type?");
inline const QString rsmin = QStringLiteral("min");
inline const QString rsMinimum_Throttle = QStringLiteral("Minimum Throttle");
inline const QString rsMode = QStringLiteral("Mode");
inline const QString rsMotor_Direction = QStringLiteral("Motor Direction");
inline const QString rsMusic = QStringLiteral("Music");
inline const QString rsName = QStringLiteral("Name");
inline const QString rsNoname = QStringLiteral("Noname");
inline const QString rsNondamped_Capable = QStringLiteral("Non-damped Capable");
inline const QString rsNondamped_Mode = QStringLiteral("Non Damped Mode");
inline const QString rsNormal = QStringLiteral("Normal");
inline const QString rsOnAdaptive = QStringLiteral("On Adaptive");
// Begins with a bare percent sign followed by a blank and a letter, which a printf-like formatter
// could take for a placeholder; use it as a label or an argument only.
inline const QString rsPercent_per_millisecond = QStringLiteral("% per millisecond");
inline const QString rsPWM_Frequency = QStringLiteral("PWM Frequency");
// The prefix is spelled Pwm here and PWM in the next name. C++ tells the two apart, so copy the
// names exactly.
inline const QString rsPwm_Frequency_Hi = QStringLiteral("PWM Frequency High");
inline const QString rsPWM_Frequency_Lo = QStringLiteral("PWM Frequency Low");
inline const QString rsPwm_Freq_Max_Capable = QStringLiteral("PWM Freq Max Capable");
inline const QString rsPwm_Freq_Min_Capable = QStringLiteral("PWM Freq Min Capable");
inline const QString rsRampup_Power = QStringLiteral("Rampup Power");
inline const QString rsRelaxed = QStringLiteral("Relaxed");
inline const QString rsRev = QStringLiteral("Rev");
inline const QString rsReversed = QStringLiteral("Reversed");
inline const QString rsSBUS_Channel = QStringLiteral("SBUS Channel");
inline const QString rssec = QStringLiteral("sec");
// The number is the size that was found; the text does not say how much was needed.
inline const QString rsSetupSectionTooSmall = QStringLiteral("Setup section size too small: %d");
inline const QString rsSetupSectionUnknown = QStringLiteral("Setup read failed for unknown reason");
inline const QString rsSPORT_Capable = QStringLiteral("S.PORT Capable");
inline const QString rsSPORT_Physical_ID = QStringLiteral("S.PORT Physical ID");
inline const QString rsSub_Revision = QStringLiteral("Sub Revision");
inline const QString rsTemperature_Protection = QStringLiteral("Temperature Protection");
inline const QString rsThrottle_Cal_Enable = QStringLiteral("Throttle Cal Enable");
inline const QString rsTorvan = QStringLiteral("Torvan");
inline const QString rsUnknown = QStringLiteral("Unknown");
inline const QString rsValue_Range = QStringLiteral("Value Range");
inline const QString rsVeryHigh = QStringLiteral("Very High");
inline const QString rsVoltage_Sense_Capable = QStringLiteral("Voltage Sense Capable");

// -- music and Intel HEX

// -- log, dialogs and progress panel
inline const QString rsInfoTitle = QStringLiteral("Info");

// -- links and protocols
// STK500 programmer clients
inline const QString rsComportNotAssigned = QStringLiteral("Comport not assigned");
inline const QString rsOpenFailed = QStringLiteral("Open failed");
// The placeholder sits inside the quotes and is followed by the word "error", so pass a short name
// or code rather than a full sentence. rsFailedToWriteFlashErr is built alike.
inline const QString rsFailedToReadFlashErr = QStringLiteral("Failed to read Flash!\\n(\"%s\" error)");
inline const QString rsFailedToWriteFlashErr = QStringLiteral("Failed to write Flash!\\n(\"%s\" error)");

// -- firmware catalogue and web service
inline const QString rsAbortDownload = QStringLiteral("Do you really want to abort the current download?");
// The string comes first, then a floating-point number. The size must already be in MB, and an
// integer does not fit %f.
inline const QString rsDownloadingFile = QStringLiteral("Downloading: %s\\n(%f MB total)");
// With "OK" and 250 this gives four lines once expanded: the heading, "OK", an empty line and
// "(Time elapsed [ms]: 250)".
inline const QString rsFollowingMessageReceived = QStringLiteral("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)");
inline const QString rsGettingData = QStringLiteral("Getting data...");
// A question without a leading break, so joining it to rsNewVersionAvailable needs a separator
// from the caller.
inline const QString rsGoToWebpageAndDownload = QStringLiteral("Do you want to go to the webpage and download it?");
// Version first, then program name, the same order as in rsNewVersionAvailable, so both texts can
// take the same arguments.
inline const QString rsLatestVersionInUse = QStringLiteral("You are using the latest available version %s of %s");
inline const QString rsNewVersionAvailable = QStringLiteral("A new version %s of %s is available!");
inline const QString rsNoInternetConnection = QStringLiteral("Unable to establish server connection!\\n\\nNo internet connection available");
inline const QString rsOperationAbortedByUser = QStringLiteral("Operation aborted by user.");
inline const QString rsServerError = QStringLiteral("Server error");
// The bare sentence, for when there is nothing to add. rsUnableToConnectDetail puts a string on
// the next line, rsUnableToConnectError puts it there in brackets, and rsNoInternetConnection
// names the cause itself.
inline const QString rsUnableToConnect = QStringLiteral("Unable to establish server connection!");
inline const QString rsUnableToConnectDetail = QStringLiteral("Unable to establish server connection!\\n%s");
inline const QString rsUnableToConnectError = QStringLiteral("Unable to establish server connection! \\n(%s)");
inline const QString rsWrongCharInConnectionString = QStringLiteral("Internal Error, wrong character in server connection string!");
// 64 hexadecimal digits of 4 bits each make a key of 256 bits, or 32 bytes.
inline const QString rsWebCipherKeyInvalid = QStringLiteral("The web service key in the settings file is not 64 hexadecimal digits.");
inline const QString rsWebCipherSelfTestFailed = QStringLiteral("The reply cipher failed its self-test.");
inline const QString rsWebHttpsOnly = QStringLiteral("Only https addresses are allowed.");
inline const QString rsWebTimedOut = QStringLiteral("The server did not answer in time.");
// The number goes first, then the reason: 404 and "Not Found" give "HTTP status 404 Not Found". An
// empty reason leaves a blank at the end.
inline const QString rsWebHttpStatus = QStringLiteral("HTTP status %d %s");

// -- manager and pages
