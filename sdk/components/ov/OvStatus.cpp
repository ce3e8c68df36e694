/*
 * Carries operation results as a code with an optional heap-allocated message, and turns system
 * errors and file times into portable values. Every constructor or SetMessage that takes a format
 * goes through MakeMessage, and copies go through CopyMessage; both give null when there is no
 * message or no memory. Each status owns its message alone and frees it in ReleaseMessage, so the
 * code survives even where its message could not be allocated.
 */
#include "components/ov/OvStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string.h>

namespace krzsdk {

namespace {

// Indexed by status code, so the order must match OvStatusCode. Entry 0 only fills the slot for
// success.
constexpr const char* kCodeTexts[] = {
    "",
    "Not Implemented",
    "File Exists",
    "End Of File",
    "An I/O problem has occurred",
    "No write permission",
    "No read permission",
    "No Overwrite permission",
    "File is not open",
    "File is open",
    "Resource is not a directory",
    "Resource is not a file",
    "The path is too long",
    "The directory is not empty",
    "ErrSyscall",
    "The URL is invalid",
    "Permission Denied",
    "Authentication Failed",
    "File does not exist",
    "Cannot become the parent of a root directory",
};

// Placement new on a KrzMalloc block; such messages are released with OvStringDelete.
OvWString* NewMessage() noexcept
{
    void* block = KrzMalloc(sizeof(OvWString));
    return block ? new (block) OvWString() : nullptr;
}

// A message expanded from a format, or null for a null or empty format (or without memory).
template <typename CharT>
OvWString* MakeMessage(const CharT* format, va_list arguments) noexcept
{
    if (!format || !*format) return nullptr;
    OvWString* message = NewMessage();
    if (!message) return nullptr;
    va_list copy;
    // Formatting uses up a va_list, so it works on a copy and the caller's list remains intact for
    // its own va_end.
    va_copy(copy, arguments);
    message->FormatV(format, copy);
    va_end(copy);
    return message;
}

OvWString* CopyMessage(const OvWString* message) noexcept
{
    if (!message) return nullptr;
    OvWString* copy = NewMessage();
    // A copy that cannot hold the text is no copy.
    if (copy && !copy->Assign(*message)) {
        OvStringDelete(copy);
        copy = nullptr;
    }
    return copy;
}

} // namespace

OvStatus::OvStatus(const OvStatus& other) noexcept : code(other.code), message(CopyMessage(other.message)) {}

OvStatus::OvStatus(std::int32_t statusCode, const char* format, ...) noexcept : code(statusCode)
{
    va_list arguments;
    va_start(arguments, format);
    message = MakeMessage(format, arguments);
    va_end(arguments);
}

OvStatus::OvStatus(std::int32_t statusCode, const char* format, va_list arguments) noexcept
    : code(statusCode), message(MakeMessage(format, arguments))
{
}

OvStatus::OvStatus(std::int32_t statusCode, const char16_t* format, ...) noexcept : code(statusCode)
{
    va_list arguments;
    va_start(arguments, format);
    message = MakeMessage(format, arguments);
    va_end(arguments);
}

OvStatus::OvStatus(std::int32_t statusCode, const char16_t* format, va_list arguments) noexcept
    : code(statusCode), message(MakeMessage(format, arguments))
{
}

OvStatus::~OvStatus() { ReleaseMessage(); }

void OvStatus::ReleaseMessage() noexcept
{
    OvStringDelete(message);
    // Cleared so that a later release or the destructor does not free the same string again.
    message = nullptr;
}

OvStatus& OvStatus::operator=(const OvStatus& other) noexcept
{
    if (&other == this) return *this;
    // Copied before the old message is released. If the copy fails, the status still takes the new
    // code, without a message.
    OvWString* copy = CopyMessage(other.message);
    ReleaseMessage();
    message = copy;
    code = other.code;
    return *this;
}

OvStatus& OvStatus::operator=(OvStatus&& other) noexcept
{
    // Without this test, self-assignment would free the very message it is about to take over.
    // Otherwise the source ends as a success status without a message.
    if (&other == this) return *this;
    ReleaseMessage();
    code = other.code;
    message = other.message;
    other.code = 0;
    other.message = nullptr;
    return *this;
}

void OvStatus::Swap(OvStatus& other) noexcept
{
    std::swap(code, other.code);
    std::swap(message, other.message);
}

bool OvStatus::operator==(const OvStatus& other) const noexcept
{
    if (code != other.code) return false;
    // An absent message differs from a present but empty one.
    if (!message || !other.message) return !message && !other.message;
    return *message == *other.message;
}

const char* OvStatus::CodeText(std::int32_t statusCode) noexcept
{
    // The size is cast to a signed type so that the comparison with the signed code stays signed.
    // Codes such as -1 and 20 give "".
    if (statusCode < 1 || statusCode >= static_cast<std::int32_t>(sizeof kCodeTexts / sizeof kCodeTexts[0]))
        return "";
    return kCodeTexts[statusCode];
}

OvStatus OvStatus::ForCode(std::int32_t statusCode) noexcept
{
    // The text is passed as the argument of "%s". For codes without a text, the cast on the null
    // pointer selects the 8-bit constructor, as a bare nullptr would fit the char16_t one equally
    // well.
    const char* text = CodeText(statusCode);
    // The table text serves as a format without arguments; none holds a '%'.
    return *text ? OvStatus(statusCode, "%s", text) : OvStatus(statusCode, static_cast<const char*>(nullptr));
}

void OvStatus::SetMessage(const char* format, va_list arguments) noexcept
{
    // Expanded before the old message goes, since the arguments may point into it, for instance
    // through Text(). The code is left alone.
    OvWString* replacement = MakeMessage(format, arguments);
    ReleaseMessage();
    message = replacement;
}

void OvStatus::SetMessage(const char16_t* format, va_list arguments) noexcept
{
    OvWString* replacement = MakeMessage(format, arguments);
    ReleaseMessage();
    message = replacement;
}

// The pointer belongs to the message, so it must not be used after the status is changed or
// destroyed.
const char* OvStatus::Text() const noexcept
{
    return message ? message->LocaleCStr() : "";
}

OvStatus* OvStatusNew() noexcept
{
    void* block = KrzMalloc(sizeof(OvStatus));
    return block ? new (block) OvStatus() : nullptr;
}

// A non-null result may still lack the message if memory ran out while copying it.
OvStatus* OvStatusNewCopy(const OvStatus& other) noexcept
{
    void* block = KrzMalloc(sizeof(OvStatus));
    return block ? new (block) OvStatus(other) : nullptr;
}

void OvStatusDelete(OvStatus* status) noexcept
{
    if (!status) return;
    status->~OvStatus();
    KrzFree(status);
}

void OvFileInfo::Reset() noexcept
{
    exists = readable = writable = isDirectory = isFile = extraFlag5 = extraFlag6 = false;
    size = 0;
    created = 0;
    modified = 0;
    owner = OvString();
    group = OvString();
}

OvWString OvSystemErrorText(int errorNumber) noexcept
{
    // The C library names the numbers it knows; for the others it answers "Unknown error N".
    char buffer[256];
    // This is the GNU form of strerror_r, which may return a static string and leave `buffer`
    // unused, so only `text` is read. The 13 compared characters are the length of "Unknown
    // error".
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    if (text && std::strncmp(text, "Unknown error", 13) != 0) return OvWString(text, OvEncodingLocale);
    char unknown[64];
    // The fixed text has 33 characters and an int at most 11, so 64 bytes hold the longest result.
    std::snprintf(unknown, sizeof unknown, "An unknown WIN32 error occurred: %d", errorNumber);
    return OvWString(unknown, OvEncodingLocale);
}

OvWString OvLastErrorText() noexcept
{
    // Building the text may change errno, so it is put back for callers that examine it
    // afterwards.
    const int saved = errno;
    OvWString text = OvSystemErrorText(saved);
    errno = saved;
    return text;
}

std::int64_t OvUnixTimeFromFileTime(std::uint64_t fileTime) noexcept
{
    // 128 bits let the difference go negative instead of wrapping: file time 0 gives -11644473600,
    // and 116444736010000000 gives 1.
    const __int128 seconds = (static_cast<__int128>(fileTime) - 116444736000000000LL) / 10000000;
    return static_cast<std::int64_t>(seconds);
}

} // namespace krzsdk
