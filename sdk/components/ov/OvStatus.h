// OvStatus: the result of every file-transport operation, a code (0 success) with an optional
// message, and OvFileInfo, what a transport reports about a file or directory. Plus the texts of
// system error numbers and the conversion of file times. Nothing throws.
#pragma once

#include "components/ov/OvString.h"

#include <cstdarg>
#include <cstdint>

namespace krzsdk {

// Status codes; OvStatus::ForCode attaches the table text of 1-19.
enum OvStatusCode : std::int32_t {
    OvStatusFailed = -1,  // an operation a transport does not provide, a failed owner query
    OvStatusOk = 0,
    OvStatusNotImplemented = 1,
    OvStatusFileExists = 2,
    OvStatusEndOfFile = 3,
    OvStatusIoProblem = 4,
    OvStatusNoWritePermission = 5,
    OvStatusNoReadPermission = 6,
    OvStatusNoOverwritePermission = 7,
    OvStatusFileNotOpen = 8,
    OvStatusFileOpen = 9,
    OvStatusNotADirectory = 10,
    OvStatusNotAFile = 11,
    OvStatusPathTooLong = 12,
    OvStatusDirectoryNotEmpty = 13,
    OvStatusSystemError = 14,  // carries the system's own message
    OvStatusInvalidUrl = 15,
    OvStatusPermissionDenied = 16,
    OvStatusAuthenticationFailed = 17,
    OvStatusFileDoesNotExist = 18,
    OvStatusParentOfRoot = 19,
};

class OvStatus {
public:
    OvStatus() noexcept = default;
    OvStatus(const OvStatus& other) noexcept;
    OvStatus(OvStatus&& other) noexcept : code(other.code), message(other.message)
    {
        other.code = 0;
        other.message = nullptr;
    }
    // The format is expanded with OvWString::Format (an 8-bit one in the locale encoding); a null
    // or empty format leaves the status without a message.
    OvStatus(std::int32_t statusCode, const char* format, ...) noexcept;
    OvStatus(std::int32_t statusCode, const char* format, va_list arguments) noexcept;
    OvStatus(std::int32_t statusCode, const char16_t* format, ...) noexcept;
    OvStatus(std::int32_t statusCode, const char16_t* format, va_list arguments) noexcept;
    virtual ~OvStatus();

    OvStatus& operator=(const OvStatus& other) noexcept;
    OvStatus& operator=(OvStatus&& other) noexcept;
    void Swap(OvStatus& other) noexcept;
    // Equal codes, and both messages absent or both present and equal.
    bool operator==(const OvStatus& other) const noexcept;
    bool operator!=(const OvStatus& other) const noexcept { return !(*this == other); }

    // The code with its table text as message (none for 0 and codes outside 1-19).
    static OvStatus ForCode(std::int32_t statusCode) noexcept;
    // The table text of a code; "" outside 1-19.
    static const char* CodeText(std::int32_t statusCode) noexcept;

    // Replaces the message (none for a null or empty format).
    void SetMessage(const char* format, va_list arguments) noexcept;
    void SetMessage(const char16_t* format, va_list arguments) noexcept;
    // The message as locale text; "" when there is none.
    const char* Text() const noexcept;
    const OvWString* Message() const noexcept { return message; }
    bool IsOk() const noexcept { return code == 0; }

    std::int32_t code = 0;

private:
    void ReleaseMessage() noexcept;

    OvWString* message = nullptr;
};

// Heap statuses (KrzMalloc), released through the virtual destructor and KrzFree.
OvStatus* OvStatusNew() noexcept;
OvStatus* OvStatusNewCopy(const OvStatus& other) noexcept;
void OvStatusDelete(OvStatus* status) noexcept;

struct OvFileInfo {
    bool exists = false;
    bool readable = false;
    bool writable = false;
    bool isDirectory = false;
    bool isFile = false;
    bool extraFlag5 = false;  // no meaning here; the local transport clears it
    bool extraFlag6 = false;  // no meaning here; nothing sets it
    std::uint64_t size = 0;
    std::int64_t created = 0;   // seconds since 1970-01-01 00:00 UTC
    std::int64_t modified = 0;
    OvString owner;  // account names
    OvString group;

    void Reset() noexcept;
    void SetExists(bool value) noexcept { exists = value; }
    void SetReadable(bool value) noexcept { readable = value; }
    void SetWritable(bool value) noexcept { writable = value; }
    void SetIsDirectory(bool value) noexcept { isDirectory = value; }
    void SetIsFile(bool value) noexcept { isFile = value; }
    void SetExtraFlag5(bool value) noexcept { extraFlag5 = value; }
    void SetExtraFlag6(bool value) noexcept { extraFlag6 = value; }
    void SetSize(std::uint64_t value) noexcept { size = value; }
    void SetCreated(std::int64_t value) noexcept { created = value; }
    void SetModified(std::int64_t value) noexcept { modified = value; }
    void SetOwner(const OvString& value) noexcept { owner = value; }
    void SetGroup(const OvString& value) noexcept { group = value; }
};

// The C library's text for a system error number, or "An unknown WIN32 error occurred: <code>"
// for one it cannot name.
OvWString OvSystemErrorText(int errorNumber) noexcept;
// OvSystemErrorText of the calling thread's errno.
OvWString OvLastErrorText() noexcept;

// (fileTime - 116,444,736,000,000,000) / 10,000,000, truncated toward zero: a file time in
// 100-nanosecond steps since 1601 as seconds since 1970.
std::int64_t OvUnixTimeFromFileTime(std::uint64_t fileTime) noexcept;

} // namespace krzsdk
