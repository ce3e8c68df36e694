// The header information of native scene files (KrzCameraResolution, KrzFileHeaderInfo) that an
// open fills and a create writes, the version-name table and version split, and the byte mixing of
// the file identity and of node ids. The mixing keeps old files compatible; it protects nothing.
#pragma once

#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzFieldFile;

struct KrzCameraResolution {
    bool present = false;
    KrzString cameraName;
    KrzString resolutionMode;
    double width = 0.0;
    double height = 0.0;
};

class KrzFileHeaderInfo {
public:
    KrzFileHeaderInfo() noexcept { KrzFileHeaderInfo::Reset(); }
    virtual ~KrzFileHeaderInfo() = default;

    // Every field false, empty or 0.
    virtual void Reset();
    // Called after the header extension was read, with its block as the current block of the file;
    // readers derive from this class to read their own fields there. The base reads nothing.
    virtual bool ReadExtra(KrzFieldFile* file);
    void ResetCameraResolution();

    KrzCameraResolution cameraResolution;
    std::int32_t fileVersion = 0;
    bool timeStampPresent = false;
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
    KrzString creator;
    bool pluginFlag = false;
    bool pleFlag = false;
};

// The number of a version name ("KRZ201600" gives 201600), compared byte for byte; -1 for an
// empty, null or unknown name.
std::int32_t KrzFileVersionFromName(const char* name) noexcept;
// a = value / 1000, b = value mod 1000 / 100, c = value mod 100.
void KrzSplitMilliseconds(std::int32_t value, std::int32_t& a, std::int32_t& b, std::int32_t& c) noexcept;

// y[i] = y[i-1] ^ key[i] ^ x[i] with y[-1] the format's start byte; Backward inverts it.
void KrzMixForward(const unsigned char x[16], const unsigned char key[16], unsigned char y[16]) noexcept;
void KrzMixBackward(const unsigned char y[16], const unsigned char key[16], unsigned char x[16]) noexcept;

// Node ids of a section as stored: out[0] = p[0] ^ S, out[i] = p[i] ^ out[i-1] ^ K[i mod 5].
// `out` holds `length` bytes; Unscramble inverts Scramble. Texts may hold any byte but NUL.
void KrzScrambleNodeId(const unsigned char* text, std::size_t length, unsigned char* out) noexcept;
void KrzUnscrambleNodeId(const unsigned char* text, std::size_t length, unsigned char* out) noexcept;

} // namespace krzsdk
