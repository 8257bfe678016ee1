#pragma once
// A pseudo-terminal pair: the device side (master) for an emulator, the
// host side (a real tty) for the program under test.

#include <QString>

class TPtyLine {
public:
    TPtyLine() = default;
    ~TPtyLine();
    TPtyLine(const TPtyLine&) = delete;
    TPtyLine& operator=(const TPtyLine&) = delete;

    // Opens a new pair in raw mode; false with the reason in error.
    bool Open(QString* error = nullptr);
    // Closes the line: the tty's device node disappears, as an unplugged
    // USB adapter's does. (Its number stays taken for a while; see the
    // source.)
    void Close();
    bool IsOpen() const { return FMaster >= 0; }

    int MasterFd() const { return FMaster; }
    // Path of the host side, e.g. /dev/pts/7.
    QString SlavePath() const { return FSlavePath; }
    // The rate the host side has set, read from the kernel's termios (also
    // rates outside the classic Bxxx table); -1 when unknown.
    int LineSpeed() const;
    // Bytes sent to the host side that its reader has not taken yet; -1
    // when the line is closed.
    int HostUnread() const;

private:
    int FMaster = -1;
    // Held open so that the device side never sees a hang-up between two
    // opens of the host side.
    int FSlave = -1;
    QString FSlavePath;
};

// The output speed of a tty, read with TCGETS2; -1 on failure.
int TtyOutputSpeed(int fd);
