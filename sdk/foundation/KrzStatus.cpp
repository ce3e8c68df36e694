/*
 * Fills a status with a code and a text, either a standard message or a printf-style one. Set and
 * SetCode call each other: Set passes a non-empty format and SetCode turns to Set only without
 * one, so the calls end after one round.
 */
#include "foundation/KrzStatus.h"

#include "foundation/KrzPortableText.h"

#include <cstdarg>

namespace krzsdk {

namespace {

// Longest message kept; longer texts are cut, not rejected.
constexpr std::size_t kMaxMessageLength = 4096;

const char* StandardMessage(KrzStatusCode code) noexcept
{
    switch (code) {
    case KrzStatusCode::UnknownError: return "Unknown error";
    case KrzStatusCode::InsufficientMemory: return "Insufficient memory";
    case KrzStatusCode::InvalidParameter: return "Invalid parameter";
    case KrzStatusCode::IndexOutOfRange: return "Index out of range";
    case KrzStatusCode::InvalidPassword: return "Invalid password";
    case KrzStatusCode::UnsupportedFileVersion: return "Unsupported file version";
    case KrzStatusCode::InvalidFile: return "Invalid file";
    case KrzStatusCode::MalformedScene: return "Malformed scene";
    default: return nullptr;
    }
}

} // namespace

void KrzStatus::Clear() noexcept
{
    code = KrzStatusCode::Success;
    mMessage.Clear();
}

void KrzStatus::Set(KrzStatusCode statusCode) noexcept
{
    Clear();
    const char* standard = StandardMessage(statusCode);
    // The text goes in as an argument of "%s", so it is not itself read as a format.
    if (standard) SetCode(statusCode, "%s", standard);
}

void KrzStatus::SetCode(KrzStatusCode statusCode, const char* format, ...) noexcept
{
    if (!format || !*format) {
        Set(statusCode);
        return;
    }
    code = statusCode;
    char text[kMaxMessageLength + 1];
    va_list args;
    va_start(args, format);
    KrzFormatTextV(text, sizeof text, format, args);
    va_end(args);
    // The message is replaced only after formatting, so an argument may point at the current
    // Message() text.
    mMessage = text;
}

} // namespace krzsdk
