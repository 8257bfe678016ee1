/*
 * Turns the settings bytes of an ESC into members and back. ReadSetup resets the object, cuts the
 * section out of an image, finds the MCU tag in plain or deciphered bytes, judges the revisions
 * and only then decodes; WriteSetupToString builds a plain block by the same offsets. The numeric
 * order of TSetupStatus carries meaning throughout: values up to _SetupMCUid_Error mean that a
 * family tag was found, higher ones that there is nothing to show. The text and revision methods
 * work on the members left by the last read or setter.
 */
#include "Torvan.h"

#include "DeviceInfo.h"
#include "LangRes.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "SysParam.h"
#include "TorvanSConst.h"

#include <cstring>
#include <utility>

namespace {

const QByteArray MCUTagPrefix = QByteArrayLiteral("#Torvan_32*");
// The name is the last field that every layout has: it starts at 128 and takes 16 bytes. Layouts
// from 41 on need the full block, which ReadSetup tests separately.
constexpr int MinSectionSize = 144;  // everything up to the name field
// 192 / 6 * 8 = 256 bytes.
constexpr int EncipheredBlockSize = SetupBlockSize / 6 * 8;  // two salt bytes per six

// Names some targets report, and the names they are shown under.
const std::pair<QString, QString> LayoutAliases[] = {
    {QStringLiteral("iFLight_Force32"), QStringLiteral("iFlight_Force32")},
    {QStringLiteral("Hobbywing_XRotor_40A_Torvan32"), QStringLiteral("Hobbywing_XRotor_Torvan32")},
    {QStringLiteral("DALRC_ENGING_40A"), QStringLiteral("DALRC_ENGINE_40A")},
    {QStringLiteral("HAKRC_45A"), QStringLiteral("HAKRC_E45A")},
};

// The runtime's Trim: blanks and control characters at both ends.
QString TrimText(const QString& s)
{
    // A text of blanks alone moves first up to last, so the second loop does not run and the
    // result is empty.
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && s[first].unicode() <= 0x20)
        ++first;
    while (last > first && s[last - 1].unicode() <= 0x20)
        --last;
    return s.mid(first, last - first);
}

// The blank itself, 0x20, is not a control character here, but DEL (0x7F) is.
bool IsControlChar(uint c)
{
    return c < 0x20 || c == 0x7F;
}

// A name goes into one-line texts (setup files, the log, the info strings):
// every control character in it becomes a blank, wherever it sits.
QString BlankControls(QString s)
{
    for (QChar& c : s)
        if (IsControlChar(c.unicode()))
            c = QLatin1Char(' ');
    return s;
}

// Bytes of 0xFF are dropped wherever they stand, so an erased field gives an empty text. With
// dropHash the '#' delimiters go as well; GetMCU_Name needs them and therefore reads the tag
// without it.
template <size_t N>
QString TagText(const std::array<uint8_t, N>& bytes, bool dropHash)
{
    QByteArray b;
    for (uint8_t c : bytes)
        if (c != 0xFF && !(dropHash && c == '#'))
            b.append(char(c));
    return TrimText(QString::fromLatin1(b));
}

// Copies what the section holds from offset on and leaves the rest of dest at 0xFF, as if it were
// erased flash. A section that ends before offset gives a negative difference, which qBound turns
// into zero bytes to copy.
template <size_t N>
void CopyFromSection(std::array<uint8_t, N>& dest, const QByteArray& section, int offset)
{
    dest.fill(0xFF);
    const qsizetype n = qBound(qsizetype(0), section.size() - offset, qsizetype(N));
    std::memcpy(dest.data(), section.constData() + offset, size_t(n));
}

// Nothing is checked here: the section must already reach to offset + N, which the 192-byte block
// made by WriteSetupToString does for its fields.
template <size_t N>
void CopyToSection(QByteArray& section, int offset, const std::array<uint8_t, N>& src)
{
    std::memcpy(section.data() + offset, src.data(), N);
}

// The cast keeps 0xFF at 255 where char is signed; without it the comparisons with 0xFF would
// fail. The offset must lie inside s.
uint8_t ByteAt(const QByteArray& s, int offset)
{
    return uint8_t(s.at(offset));
}

QByteArray ReservedNameBytes(const QByteArray& global, const QString& name)
{
    // The globals are filled at start-up; an empty one must never match every name.
    return global.isEmpty() ? name.toLatin1() : global;
}

// Compares only the start of the name, so text after the mark does not matter. An empty mark would
// match every name, because comparing zero bytes counts as equal; callers therefore get their mark
// from ReservedNameBytes.
bool NameStartsWith(const TESC_Name& name, const QByteArray& mark)
{
    return mark.size() <= qsizetype(name.size()) && std::memcmp(mark.constData(), name.data(), size_t(mark.size())) == 0;
}

} // namespace

TTorvan::TTorvan()
{
    Init();
}

TTorvan::~TTorvan() = default;

// Also runs after a failed read, so it leaves alone what must outlive one: the detected layout
// text, the bootloader revision, the prior flash status and FIsEnciph.
void TTorvan::Init()
{
    FErrMsg.clear();
    FStatus = _SetupReadFailed;
    FIsAlternateSettingsKey = false;
    FMCU_DeviceID = 0;
    FESC_Layout_Org_Str.clear();
    FEep_ESC_Layout.fill(0xFF);
    FEep_Name.fill(0x20);
    FEep_FW_Main_Revision = MaxSupportedMainRevision;
    FEep_FW_Sub_Revision = MaxSupportedSubRevision;
    // The layout that LayoutRevisionWindow gives for sub revision 80, so a fresh object has a
    // matching pair of revisions.
    FEep_Layout_Revision = 46;
    FEep_ESC_MCU.fill(0xFF);
    FEep_Note_Array = DefaultNoteArray;
    // Id order matters: some defaults read members that later ids reset.
    for (int id = Eep_Pgm_Direction_ID; id <= Eep_Nondamped_Capable_ID; ++id)
        if (id != Eep_Dummy_ID)
            SetParameterValueToDefault(TTorvanParameterID(id));
}

// Drops only the results that still offer something to show; an erased or too small section keeps
// its more exact status. The decoded members stay as they are.
void TTorvan::Invalidate()
{
    if (FStatus <= _SetupMCUid_Error)
        FStatus = _SetupReadFailed;
}

// Stores the tag bytes even when they are not recognised, and leaves the device ID at 0 unless a
// catalogued MCU matches. CheckSetupSection calls this once per trial, so after a failed search
// the members hold the bytes of the last trial.
TSetupStatus TTorvan::ReadMCU(const QByteArray& tag)
{
    CopyFromSection(FEep_ESC_MCU, tag, 0);
    FMCU_DeviceID = 0;
    if (!tag.startsWith(MCUTagPrefix))
        return _SetupReadFailed;
    const QByteArray rest = tag.mid(MCUTagPrefix.size());
    for (int i = FirstArmMCUidx; i < MCUInfoList.size(); ++i) {
        // The closing '#' is part of the comparison, so a device name that is only the beginning
        // of a longer one does not match: "AB" is not found in "ABC#".
        if (rest.startsWith(MCUInfoList[i].DeviceName.toLatin1() + '#')) {
            FMCU_DeviceID = MCUInfoList[i].ID;
            return _SetupReadSuccess;
        }
    }
    return _SetupMCUid_Error;
}

// Tries the bytes as plain text first and deciphers only when no family prefix is there. On
// success with a key, section is replaced by the deciphered bytes, so the caller can use the same
// offsets in both cases.
TSetupStatus TTorvan::CheckSetupSection(QByteArray& section)
{
    FIsEnciph = false;
    TSetupStatus status = ReadMCU(section.mid(96, 32));
    // A plain tag with an unknown MCU also ends the search here. Sections of 144 to 191 bytes are
    // tried as plain text only.
    if (status != _SetupReadFailed || section.size() < SetupBlockSize)
        return status;

    struct TTrial {
        bool UseT2;
        uint16_t StartAddress;
        bool AlternateKey;
        bool Is64k;
    };
    // The address and the 64k flag go together: 0x7C00 without it, 0xF800 with it. The first
    // combination that yields the family prefix wins, and for each variant the alternate key comes
    // after the normal one.
    static constexpr TTrial trials[] = {
        {false, 0x7C00, false, false}, {false, 0xF800, false, true}, {false, 0x7C00, true, false},
        {false, 0xF800, true, true},   {true, 0x7C00, false, false}, {true, 0xF800, false, true},
        {true, 0x7C00, true, false},   {true, 0xF800, true, true},
    };
    // A block deciphers from its first 256 bytes (192 and the salt); what
    // follows it in an image is never looked at, so it is not deciphered.
    const QByteArray enciphered = section.left(EncipheredBlockSize);
    for (const TTrial& t : trials) {
        // DecryptFlashData works in place, so each trial needs a fresh copy of the enciphered
        // bytes.
        QByteArray deciphered = enciphered;
        DecryptFlashData(t.UseT2, deciphered, t.StartAddress, t.AlternateKey, t.Is64k);
        // An erased block that was enciphered shows its 0xFF bytes only after deciphering; it has
        // no tag, so it must be caught before ReadMCU.
        if (AllBytesAre(deciphered, 0xFF))
            return _SetupErased;
        const TSetupStatus s = ReadMCU(deciphered.mid(96, 32));
        if (s != _SetupReadFailed) {
            FIsEnciph = true;
            // The salt is gone by now. An input of 256 bytes or more leaves 192, but one of 192
            // leaves only 144, which ReadSetup reports as too small from layout 41 on.
            section = deciphered;
            // The alternate key outranks the result of ReadMCU: the status is the same even if the
            // MCU is not catalogued.
            return t.AlternateKey ? _SetupAlternateKey : s;
        }
    }
    return _SetupReadFailed;
}

TSetupStatus TTorvan::CheckAlternateKeySection(const QByteArray& section)
{
    // Such a block exists only enciphered; this is its deciphered form.
    FIsEnciph = true;
    // Only a missing family prefix counts as a failure; an unknown MCU still gives
    // _SetupAlternateKey.
    const TSetupStatus status = ReadMCU(section.mid(96, 32));
    return status == _SetupReadFailed ? status : _SetupAlternateKey;
}

// Lowest layout revision accepted for the firmware, chosen by the tens of the sub revision: 63 /
// 10 = 6 gives 42. ReadSetup derives the upper limit from it.
int TTorvan::LayoutRevisionWindow() const
{
    switch (FEep_FW_Sub_Revision / 10) {
    case 4:
        return 41;
    case 5:
    case 6:
        return 42;
    case 7:
        return 44;
    case 8:
        return 46;
    case 9:
        return 48;
    default:
        return 40;
    }
}

TSetupStatus TTorvan::ReadSetupFromBinString(const QByteArray& s, bool ShowErrorBoxes)
{
    return ReadSetup(s, ShowErrorBoxes, false);
}

// Each step depends on the one before: the size test protects the fixed offsets, the MCU check
// makes the bytes readable, and the revisions decide whether the parameters may be decoded.
// Statuses 1 to 3 return with the parameters still at the defaults from Init.
TSetupStatus TTorvan::ReadSetup(const QByteArray& s, bool ShowErrorBoxes, bool AlternateKey)
{
    Init();
    FDetectedESCLayout.clear();
    TSetupStatus status = _SetupReadFailed;

    QByteArray section;
    // The larger image is tested first, as it would also pass for the smaller one. The limits are
    // one above the offsets, so at least one byte is left; an image of exactly 0xF800 bytes is
    // read at 0x7C00. The section runs to the end of the image and can be longer than the block.
    if (s.size() >= 0xF801)
        section = s.mid(0xF800);
    else if (s.size() < 0x7C01)
        section = s;
    else
        section = s.mid(0x7C00);

    if (section.size() < MinSectionSize)
        status = _SetupSectionTooSmall;
    else if (AllBytesAre(section, 0xFF))
        status = _SetupErased;
    else if (AlternateKey)
        status = CheckAlternateKeySection(section);
    else
        status = CheckSetupSection(section);

    // Taken before the revision tests, so that the messages for an unknown MCU or a refused
    // revision can still name the ESC.
    if (status <= _SetupMCUid_Error) {
        CopyFromSection(FEep_ESC_Layout, section, 64);
        SetLayoutOrgStr();
    }

    if (status == _SetupReadSuccess || status == _SetupAlternateKey) {
        FEep_FW_Main_Revision = ByteAt(section, 0);
        FEep_FW_Sub_Revision = ByteAt(section, 1);
        // IsWrongReleaseKind reads the main revision just stored; the flag it also reads was
        // cleared by Init. A block that lands here keeps its status and is not decoded, and the
        // layout revision stays at the value from Init.
        if (status == _SetupAlternateKey || IsWrongReleaseKind()) {
            FIsAlternateSettingsKey = true;
        } else {
            FEep_Layout_Revision = ByteAt(section, 2);
            const int window = LayoutRevisionWindow();
            // Sub revision 60 must have layout 42 exactly, while 63 counts as beta and may have 42
            // to 47.
            const int maxLayout = IsTorvan32Beta() ? window + 5 : window;
            if (FEep_FW_Main_Revision > 40 || FEep_FW_Main_Revision < 31 || FEep_FW_Sub_Revision >= 100)
                status = _SetupReadFailed;
            // Newer firmware is reported as such before its layout is judged
            // by the windows of the supported revisions.
            else if (IsUnsupportedRevision())
                status = _SetupUnsupportedRevision;
            else if (FEep_Layout_Revision < window || FEep_Layout_Revision > maxLayout)
                status = _SetupReadFailed;
            // From layout revision 41 on the block reaches to its last byte.
            else if (FEep_Layout_Revision >= 41 && section.size() < SetupBlockSize)
                status = _SetupSectionTooSmall;
            else
                DecodeSection(section);
        }
    }

    // Built before the Init below clears the layout; GetDetectedESCLayout thus still answers after
    // a failed read.
    const QString layout = Get_Eep_ESC_Layout();
    FDetectedESCLayout = FormatEsc(rsFoundESCLayout, layout.isEmpty() ? rsUnknown_ESC : layout);

    switch (status) {
    case _SetupUnsupportedRevision:
        FErrMsg = FormatEsc(QStringLiteral("%s\\n"), FDetectedESCLayout)
                  + FormatEsc(rsAppSupportsFwRev, MaxSupportedMainRevision, MaxSupportedSubRevision)
                  + FormatEsc(QStringLiteral("\\n") + rsFoundFirmwareRev, GetFirmwareRevStr());
        break;
    case _SetupMCUid_Error:
        FErrMsg = FormatEsc(QStringLiteral("%s\\n"), FDetectedESCLayout) + FormatEsc(rsMCU_IDErr, Get_Eep_ESC_MCU());
        break;
    case _SetupReadFailed:
        FErrMsg = FormatEsc(QStringLiteral("%s\\n"), FDetectedESCLayout) + rsSetupSectionUnknown;
        break;
    case _SetupErased:
        FErrMsg = rsSetupSectionErased;
        break;
    case _SetupSectionTooSmall:
        // The size after deciphering, which is smaller than what was handed in when salt was
        // removed.
        FErrMsg = FormatEsc(rsSetupSectionTooSmall, int(section.size()));
        break;
    default:
        FErrMsg.clear();
        break;
    }

    // Log and box come before Init, because Init clears FErrMsg and every member read so far.
    if (status >= _SetupReadFailed) {
        if (LogEnabled())
            LogWriteLnRed(FErrMsg);
        if (ShowErrorBoxes)
            ShowError(FErrMsg);
        Init();
    }
    // Must follow Init, which sets _SetupReadFailed and would hide that the section was erased or
    // too small.
    FStatus = status;
    return status;
}

// Expects a section that passed the size and revision tests, with FEep_Layout_Revision already
// set, since that decides which fields exist. The hardware bytes are filled before the parameter
// loop, whose validity and range questions go to this same object.
void TTorvan::DecodeSection(const QByteArray& section)
{
    CopyFromSection(FEep_Name, section, 128);
    for (uint8_t& c : FEep_Name)
        if (IsControlChar(c))
            c = ' ';
    uint8_t* const leds[] = {&FEep_Hw_LED_Capable_0, &FEep_Hw_LED_Capable_1, &FEep_Hw_LED_Capable_2,
                             &FEep_Hw_LED_Capable_3};
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = ByteAt(section, 50 + i);
        *leds[i] = b == 0xFF ? 0 : b;
    }
    FEep_Hw_Voltage_Sense_Capable = ByteAt(section, 48);
    FEep_Hw_Current_Sense_Capable = ByteAt(section, 49);
    if (FEep_Layout_Revision < 41) {
        FEep_Nondamped_Capable = 0xFF;
    } else {
        FEep_Nondamped_Capable = ByteAt(section, 63);
        FEep_Note_Config = ByteAt(section, 28);
        CopyFromSection(FEep_Note_Array, section, 144);
    }
    // The two limits count only as a pair: if either is erased, or the layout is older than 44,
    // both become 0xFF. WriteSetupToString keeps the same rule.
    if (FEep_Layout_Revision < 44 || ByteAt(section, 54) == 0xFF || ByteAt(section, 55) == 0xFF) {
        FEep_Hw_Pwm_Freq_Min = 0xFF;
        FEep_Hw_Pwm_Freq_Max = 0xFF;
    } else {
        FEep_Hw_Pwm_Freq_Min = ByteAt(section, 54);
        FEep_Hw_Pwm_Freq_Max = ByteAt(section, 55);
    }
    FEep_SPORT_Capable = FEep_Layout_Revision < 45 ? 0xFF : ByteAt(section, 62);
    FEep_FlashCounter = ByteAt(section, 47);

    for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        const uint8_t offset = GetParameterOffset(id);
        if (offset == NoParameterOffset)
            continue;
        // 0xFFFF means that the block gave no usable value; SetParameterValueOrDefault gets it for
        // parameters that are not valid on this ESC.
        uint16_t value = 0xFFFF;
        // Current protection is read on the falsely enabled targets even though it is not valid
        // there.
        if (IsParameterValid(id) || (id == Eep_Pgm_Curr_Prot_ID && IsCurrentProtectionFalselyHardEnabled())) {
            value = ByteAt(section, offset);
            // The block stores this value with 24 added: 28 becomes 4. A stored 0 and the erased
            // 255 stay as they are.
            if (id == Eep_Pgm_Volt_Prot_ID && value >= 24 && value <= 254)
                value -= 24;
            // The low byte comes first: 0x2C, 0x01 gives 44 + 1 * 256 = 300.
            if (GetParameterSize(id) == 2)
                value = uint16_t(value + ByteAt(section, offset + 1) * 256);
            // Without a programmable force the brake is either off or full, so anything above the
            // minimum becomes the maximum.
            if (id == Eep_Pgm_Brake_On_Stop_ID && !IsProgrammableBrakeForceCapable() && value > GetParameterMin(id))
                value = GetParameterMax(id);
        }
        SetParameterValueOrDefault(id, value);
    }
}

// Starts from an all-0xFF block, so a field that is not written reads back as erased. The result
// is plain; nothing is enciphered here. Not const because of the music note fix.
bool TTorvan::WriteSetupToString(QByteArray& s)
{
    s = QByteArray(SetupBlockSize, char(0xFF));
    auto put = [&s](int offset, uint8_t b) { s[offset] = char(b); };

    put(0, FEep_FW_Main_Revision);
    put(1, FEep_FW_Sub_Revision);
    put(2, FEep_Layout_Revision);
    put(48, FEep_Hw_Voltage_Sense_Capable);
    put(49, FEep_Hw_Current_Sense_Capable);
    // LED bytes go out as 0 unless LED control is hard enabled, whatever the members hold.
    const bool withLeds = IsParameterHardEnabled(Eep_Pgm_LED_Control_ID);
    put(50, withLeds ? FEep_Hw_LED_Capable_0 : 0);
    put(51, withLeds ? FEep_Hw_LED_Capable_1 : 0);
    put(52, withLeds ? FEep_Hw_LED_Capable_2 : 0);
    put(53, withLeds ? FEep_Hw_LED_Capable_3 : 0);
    if (FEep_Layout_Revision > 40) {
        put(63, FEep_Nondamped_Capable);
        put(28, FEep_Note_Config);
        // Must run before the copy below, or the block would get the uncorrected notes.
        FixMusicNoteCtoD();
        CopyToSection(s, 144, FEep_Note_Array);
    }
    if (FEep_Layout_Revision > 43 && FEep_Hw_Pwm_Freq_Min != 0xFF && FEep_Hw_Pwm_Freq_Max != 0xFF) {
        put(54, FEep_Hw_Pwm_Freq_Min);
        put(55, FEep_Hw_Pwm_Freq_Max);
    }
    if (FEep_Layout_Revision > 44)
        put(62, FEep_SPORT_Capable);
    CopyToSection(s, 64, FEep_ESC_Layout);
    CopyToSection(s, 96, FEep_ESC_MCU);

    for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        const uint8_t offset = GetParameterOffset(id);
        if (offset == NoParameterOffset)
            continue;
        uint16_t value = 0xFFFF;
        // Three cases: a valid parameter writes its member, an existing but invalid one writes a
        // fixed or default value for a few ids and 0xFF for the others, and one that does not
        // exist writes 0xFF.
        if (IsParameterValid(id)) {
            value = GetParameterValue(id);
            // Reverses the step in DecodeSection: 4 is stored as 28, and 0 stays 0.
            if (id == Eep_Pgm_Volt_Prot_ID && value != 0)
                value = uint16_t(value + 24);
        } else if (IsParameterExisting(id)) {
            if (id == Eep_Pgm_Curr_Prot_ID)
                value = IsCurrentProtectionFalselyHardEnabled() ? 0 : 0xFFFF;
            else if (id == Eep_Pgm_LED_Control_ID || id == Eep_Pgm_Curr_Sense_Cal_ID)
                value = GetParameterValueDefault(id);
        } else if (id == Eep_Pgm_Pwm_Frequency_ID || id == Eep_Pgm_Pwm_Frequency_Lo_ID) {
            // Falling through would put 0xFF over the byte of the other one.
            continue;  // the two share offset 5; the one that exists writes it
        }
        put(offset, uint8_t(value & 0xFF));
        if (GetParameterSize(id) == 2)
            put(offset + 1, uint8_t(value >> 8));
    }
    CopyToSection(s, 128, FEep_Name);
    // Offsets 35 to 47 and 56 to 61 stay 0xFF: the flash counter is the firmware's.
    return true;
}

void TTorvan::SetLayoutOrgStr()
{
    // This text is a cached form of FEep_ESC_Layout and has to be renewed whenever those bytes
    // change.
    FESC_Layout_Org_Str = TagText(FEep_ESC_Layout, true);
}

// Puts the name between '#' marks, adds only those that are missing, and pads the field with
// blanks. A name too long for the field is cut and loses its closing mark, which the cached text
// does not show. An empty name changes nothing.
bool TTorvan::SetLayout(const QString& aLayout)
{
    if (aLayout.isEmpty())
        return false;
    QByteArray b = aLayout.toLatin1();
    if (!b.startsWith('#'))
        b.prepend('#');
    if (!b.endsWith('#'))
        b.append('#');
    FEep_ESC_Layout.fill(0x20);
    std::memcpy(FEep_ESC_Layout.data(), b.constData(), size_t(qMin(b.size(), qsizetype(FEep_ESC_Layout.size()))));
    SetLayoutOrgStr();
    return true;
}

// Only an exact match is replaced, and only in the returned text: the bytes that go back into the
// block keep the name the target reported.
QString TTorvan::Get_Eep_ESC_Layout() const
{
    for (const auto& alias : LayoutAliases)
        if (FESC_Layout_Org_Str == alias.first)
            return alias.second;
    return FESC_Layout_Org_Str;
}

bool TTorvan::IsNeedLayoutNameFix() const
{
    for (const auto& alias : LayoutAliases)
        if (FESC_Layout_Org_Str == alias.first)
            return true;
    return false;
}

QString TTorvan::Get_Eep_ESC_MCU() const
{
    return TagText(FEep_ESC_MCU, false);
}

// Strips the family prefix and one '#' at each end: "#Torvan_32*XYZ#" becomes "XYZ#" and then
// "XYZ". A text of a single character is left alone.
QString TTorvan::GetMCU_Name() const
{
    QString s = Get_Eep_ESC_MCU();
    const qsizetype p = s.indexOf(QString::fromLatin1(MCUTagPrefix));
    if (p >= 0)
        s.remove(p, MCUTagPrefix.size());
    if (s.size() > 1) {
        if (s.startsWith(QLatin1Char('#')))
            s.remove(0, 1);
        if (s.endsWith(QLatin1Char('#')))
            s.chop(1);
    }
    return s;
}

QString TTorvan::Get_Eep_Name() const
{
    return TrimText(
        BlankControls(QString::fromLatin1(reinterpret_cast<const char*>(FEep_Name.data()), qsizetype(FEep_Name.size()))));
}

void TTorvan::Set_Eep_Name(const QString& value)
{
    QString text = value;
    // 0xFF is what erased flash reads as, so it is taken out before the text is cleaned and
    // trimmed.
    text.remove(QChar(0xFF));
    const QByteArray b = TrimText(BlankControls(text)).toLatin1();
    TESC_Name name;
    name.fill(0x20);
    std::memcpy(name.data(), b.constData(), size_t(qMin(b.size(), qsizetype(name.size()))));
    // Judge the bytes that would be stored: a text that becomes a reserved
    // mark only after cleaning, trimming or cutting must not plant it either.
    if (NameStartsWith(name, ReservedNameBytes(FlashFailedNameBytes, FlashFailedName))
        || NameStartsWith(name, ReservedNameBytes(InvalidNameBytes, InvalidName))) {
        ShowError(QStringLiteral("Unable to set reserved word \"") + value + QStringLiteral("\""));
        return;
    }
    // Reached only with an accepted name; after a refusal the old one stays.
    FEep_Name = name;
}

int TTorvan::Get_HW_LED_Count() const
{
    int n = 0;
    for (int id = Eep_Hw_LED_Capable_0_ID; id <= Eep_Hw_LED_Capable_3_ID; ++id) {
        const uint16_t v = GetParameterValue(TTorvanParameterID(id));
        // 0 means no LED and 0xFF an unprogrammed byte; neither counts.
        if (v >= 1 && v <= 254)
            ++n;
    }
    return n;
}

QString TTorvan::GetModeString() const
{
    return GetESCModeName(GetESC_Mode());
}

int TTorvan::GetFirmwareRev() const
{
    return MakeFirmwareRev(FEep_FW_Main_Revision, FEep_FW_Sub_Revision);
}

QString TTorvan::GetFirmwareRevStr() const
{
    return FirmwareRevToStr(GetFirmwareRev());
}

QString TTorvan::GetFirmwareRev_Str() const
{
    return FirmwareRevToFileStr(GetFirmwareRev());
}

// The stored byte is one below the number shown: 0 gives 1, an erased 0xFF gives 0, and from 8 on
// the result stays at 9.
int TTorvan::GetFlashCounter() const
{
    if (FEep_FlashCounter == 0xFF)
        return 0;
    return qMin(FEep_FlashCounter + 1, 9);
}

QString TTorvan::GetShortInfoString() const
{
    const QString name = Get_Eep_Name();
    return (name.isEmpty() ? rsNoname : name) + QStringLiteral(" - ") + GetESCLayoutRevInfoString();
}

// Leaves an unnamed ESC without a name part, where GetShortInfoString puts a placeholder.
QString TTorvan::GetShortInfoString2() const
{
    const QString name = Get_Eep_Name();
    return (name.isEmpty() ? QString() : name + QStringLiteral(" - ")) + GetESCLayoutRevInfoString();
}

QString TTorvan::GetESCLayoutRevInfoString() const
{
    return Get_Eep_ESC_Layout() + QStringLiteral(" - ") + rsRev + QStringLiteral(". ") + GetFirmwareRevStr()
           + QStringLiteral(" - ") + GetModeString();
}

QString TTorvan::GetInfoString() const
{
    // Nothing to describe after a failed, erased or too small read. For statuses 1 to 3 the text
    // appears, but the read has left the parameters at their defaults.
    if (FStatus > _SetupMCUid_Error)
        return QString();
    const QString lf = QStringLiteral("\n");
    QString s = FormatEsc(QStringLiteral("%s: %s%s"), GetParameterCaption(Eep_Name_ID), Get_Eep_Name(), lf);
    s = FormatEsc(QStringLiteral("%s%s %s.: %s%s"), s, rsTorvan, rsRev, GetFirmwareRevStr(), lf);
    s = FormatEsc(QStringLiteral("%s%s: %s%s"), s, GetParameterCaption(Eep_ESC_Layout_ID), Get_Eep_ESC_Layout(), lf);
    s = FormatEsc(QStringLiteral("%s%s %s: %s%s"), s, rsESC, rsMode, GetModeString(), lf);
    s = FormatEsc(QStringLiteral("%s%s %s: %s%s"), s, rsESC, rsMCU, GetMCU_Name(), lf);
    for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        if (IsParameterValid(id))
            s = FormatEsc(QStringLiteral("%s%s: %s%s"), s, GetParameterCaption(id),
                          GetParameterValueDesc(id, GetParameterValue(id)), lf);
    }
    return s;
}

// Logs raw numbers, whereas GetInfoString gives their descriptions; the parameters listed are the
// same valid ones.
void TTorvan::MsgInfoString() const
{
    if (!LogEnabled() || FStatus > _SetupMCUid_Error)
        return;
    auto pair = [](const QString& label, const QString& value) {
        LogWriteBlack(label);
        LogWriteLnBlue(value);
    };
    pair(Format(QStringLiteral("%s:"), rsName), Get_Eep_Name());
    pair(Format(QStringLiteral("%s %s.:"), rsTorvan, rsRev), GetFirmwareRevStr());
    pair(GetParameterName(Eep_ESC_Layout_ID) + QLatin1Char(':'), Get_Eep_ESC_Layout());
    pair(QStringLiteral("Eep_ESC_Mode:"), GetModeString());
    pair(GetParameterName(Eep_ESC_MCU_ID) + QLatin1Char(':'), GetMCU_Name());
    pair(GetParameterName(Eep_Layout_Revision_ID) + QLatin1Char(':'), QString::number(FEep_Layout_Revision));
    for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        if (IsParameterValid(id))
            pair(GetParameterName(id) + QLatin1Char(':'), QString::number(GetParameterValue(id)));
    }
}

bool TTorvan::IsWrongReleaseKind() const
{
    return FEep_FW_Main_Revision == 31 || FIsAlternateSettingsKey;
}

bool TTorvan::IsTorvan32Beta() const
{
    // The last digit decides: 80 is a release, 83 a beta. Main revision 31 and alternate-key
    // settings are never beta.
    return FEep_FW_Sub_Revision % 10 != 0 && !IsWrongReleaseKind();
}

bool TTorvan::IsUnsupportedRevision() const
{
    // Any one of the three is enough, so a layout of 49 or more is refused even with a supported
    // firmware number.
    return FEep_FW_Main_Revision > 32 || (FEep_FW_Main_Revision == 32 && FEep_FW_Sub_Revision >= 90)
           || FEep_Layout_Revision >= 49;
}

bool TTorvan::IsBannedFromFlashRevision() const
{
    const int sub = FEep_FW_Sub_Revision;
    // Applies to main revision 32 only: sub revisions 2, 5, 20 to 29 and 50.
    return FEep_FW_Main_Revision == 32 && (sub == 2 || sub == 5 || (sub >= 20 && sub <= 29) || sub == 50);
}

// The start of the name field doubles as a marker for the flash result, which is why Set_Eep_Name
// refuses the reserved words.
bool TTorvan::IsFlashFailed() const
{
    return NameStartsWith(FEep_Name, ReservedNameBytes(FlashFailedNameBytes, FlashFailedName));
}

bool TTorvan::IsSettingsRestored() const
{
    return NameStartsWith(FEep_Name, ReservedNameBytes(InvalidNameBytes, InvalidName));
}

bool TTorvan::Is_64k() const
{
    // Depends on the ID that ReadMCU found, which is 0 until a catalogued MCU has been read; the
    // same holds for UsesT2.
    return IsMCU_64k(FMCU_DeviceID);
}

bool TTorvan::UsesT2() const
{
    return MCUUsesT2(FMCU_DeviceID);
}
