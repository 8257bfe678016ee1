#pragma once
// Writing a whole firmware image into a connected ESC, shared by the links
// that can do it (the direct bootloader link and the 4-way client). Before
// the first erase the ESC's settings are marked "**FLASH*FAILED**", so that
// an ESC left half-written is recognised as such; the image's own settings
// page is written last and replaces the mark only when everything before it
// succeeded.

#include <QByteArray>
#include <cstdint>

class TEscLink;
class TTorvan;

// Where the pieces of an image go. Offsets are flash addresses.
struct TFullImagePart {
    uint32_t Address = 0;
    QByteArray Data;
};

struct TFullImagePlan {
    TFullImagePart FirstBlock;    // 0x2000..0x27FF when the settings section goes last
    TFullImagePart MainRegion;    // trimmed of its trailing 0xFF bytes, in steps of 8
    TFullImagePart Block256;      // 0x2800..0x28FF when the settings section goes last
    TFullImagePart SettingsPage;  // the image's settings page
    int TotalBytes() const;
};

constexpr uint32_t ApplicationStart = 0x2000;

// Number of bytes of region worth writing: up to and including its last byte
// other than 0xFF, rounded up to a multiple of 8.
int TrimmedImageLength(const QByteArray& region);

// Splits an image. The settings page is the image's bytes from setupStart
// to its end, at most a page: an image may end right after the settings
// block. An image that does not hold the whole block answers false (and an
// empty plan).
bool PlanFullImage(const QByteArray& image, int pageSize, uint16_t setupStart, bool settingsLast,
                   TFullImagePlan& plan);

// The full-image write on link. eraseProgressStep is what one page erase
// adds to the progress panel on this link. A failed write answers false
// (the link has shown its message); a failed verify shows "Flash verify
// failed." and ends the running operation (silent abort). With Verify, the
// bytes of a part that shares an erase page with a later part are checked
// again after the last part, since a later write may have erased them.
bool WriteFullImage(TEscLink& link, const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify,
                    int eraseProgressStep);
