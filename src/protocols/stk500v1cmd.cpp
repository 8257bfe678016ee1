/*
 * Turns command and parameter bytes into the names that logs and error texts show, by searching
 * two tables, and gives a board its reset pulse. The lookups keep no state; the pulse acts on the
 * caller's port, which must be open by then.
 */
#include "stk500v1cmd.h"

#include "SerialPort.h"
#include "StopWatch.h"

#include <utility>

namespace {

using TName = std::pair<uint8_t, const char*>;

// The codes repeat the header's constants by hand: a command added there needs a row here, or it
// shows as "Unknown".
constexpr TName CmdNames[] = {
    {0x30, "Cmnd_STK_GET_SYNC"},         {0x31, "Cmnd_STK_GET_SIGN_ON"},
    {0x32, "Cmnd_STK_RESET"},            {0x33, "Cmnd_STK_SINGLE_CLOCK"},
    {0x34, "Cmnd_STK_STORE_PARAMETERS"}, {0x40, "Cmnd_STK_SET_PARAMETER"},
    {0x41, "Cmnd_STK_GET_PARAMETER"},    {0x42, "Cmnd_STK_SET_DEVICE"},
    {0x43, "Cmnd_STK_GET_DEVICE"},       {0x44, "Cmnd_STK_GET_STATUS"},
    {0x45, "Cmnd_STK_SET_DEVICE_EXT"},   {0x50, "Cmnd_STK_ENTER_PROGMODE"},
    {0x51, "Cmnd_STK_LEAVE_PROGMODE"},   {0x52, "Cmnd_STK_CHIP_ERASE"},
    {0x53, "Cmnd_STK_CHECK_AUTOINC"},    {0x54, "Cmnd_STK_CHECK_DEVICE"},
    {0x55, "Cmnd_STK_LOAD_ADDRESS"},     {0x56, "Cmnd_STK_UNIVERSAL"},
    {0x60, "Cmnd_STK_PROG_FLASH"},       {0x61, "Cmnd_STK_PROG_DATA"},
    {0x62, "Cmnd_STK_PROG_FUSE"},        {0x63, "Cmnd_STK_PROG_LOCK"},
    {0x64, "Cmnd_STK_PROG_PAGE"},        {0x65, "Cmnd_STK_PROG_FUSE_EXT"},
    {0x70, "Cmnd_STK_READ_FLASH"},       {0x71, "Cmnd_STK_READ_DATA"},
    {0x72, "Cmnd_STK_READ_FUSE"},        {0x73, "Cmnd_STK_READ_LOCK"},
    {0x74, "Cmnd_STK_READ_PAGE"},        {0x75, "Cmnd_STK_READ_SIGN"},
    {0x76, "Cmnd_STK_READ_OSCCAL"},      {0x77, "Cmnd_STK_READ_FUSE_EXT"},
    {0x78, "Cmnd_STK_READ_OSCCAL_EXT"},
};

constexpr TName ParamNames[] = {
    {0x80, "Parm_STK_HW_VER"},         {0x81, "Parm_STK_SW_MAJOR"},
    {0x82, "Parm_STK_SW_MINOR"},       {0x83, "Parm_STK_LEDS"},
    {0x84, "Parm_STK_VTARGET"},        {0x85, "Parm_STK_VADJUST"},
    {0x86, "Parm_STK_OSC_PSCALE"},     {0x87, "Parm_STK_OSC_CMATCH"},
    {0x88, "Parm_STK_RESET_DURATION"}, {0x89, "Parm_STK_SCK_DURATION"},
    {0x90, "Parm_STK_BUFSIZEL"},       {0x91, "Parm_STK_BUFSIZEH"},
    {0x92, "Parm_STK_DEVICE"},         {0x93, "Parm_STK_PROGMODE"},
    {0x94, "Parm_STK_PARAMODE"},       {0x95, "Parm_STK_POLLING"},
    {0x96, "Parm_STK_SELFTIMED"},
};

// N is deduced from the array, so a longer table needs no change here. The first match wins; 0x79,
// which no command row has, gives "Unknown".
template <size_t N>
QString Lookup(const TName (&table)[N], uint8_t code)
{
    for (const TName& n : table)
        if (n.first == code)
            return QString::fromLatin1(n.second);
    return QStringLiteral("Unknown");
}

} // namespace

QString Stk500v1CmdName(uint8_t cmd)
{
    return Lookup(CmdNames, cmd);
}

QString Stk500v1ParamName(uint8_t param)
{
    return Lookup(ParamNames, param);
}

// Blocks the calling thread for about 300 ms: both lines are low for 50 ms, then 250 ms pass after
// they rise.
void Stk500ResetPulse(TSerialPort& port)
{
    port.ClearRTS();
    port.ClearDTR();
    SleepMs(50);
    port.SetRTS();
    port.SetDTR();
    SleepMs(250);
}
