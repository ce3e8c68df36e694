// KrzStatus: the error code and message an SDK operation fills when it fails (code 0 and an empty
// message mean success). Setting a status never fails visibly: a long message is cut to 4,096
// characters and an allocation failure leaves the message empty with the code set.
#pragma once

#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

enum class KrzStatusCode : std::int32_t {
    Success = 0,
    UnknownError = 1,
    InsufficientMemory = 2,
    InvalidParameter = 3,
    IndexOutOfRange = 4,
    InvalidPassword = 5,
    UnsupportedFileVersion = 6,
    InvalidFile = 7,
    MalformedScene = 8,
    // A read or write stopped by its progress callback. It has no standard message: it is set
    // with SetCode and a text, and Set(Cancelled) clears like every code above 8.
    Cancelled = 9,
};

class KrzStatus {
public:
    KrzStatus() noexcept = default;
    explicit KrzStatus(KrzStatusCode statusCode) noexcept : code(statusCode) {}
    KrzStatus(const KrzStatus& other) noexcept = default;
    KrzStatus& operator=(const KrzStatus& other) noexcept = default;

    void Clear() noexcept;
    // Codes 1-8 get their standard message; any other code leaves the status cleared.
    void Set(KrzStatusCode statusCode) noexcept;
    // A null or empty format behaves as Set(statusCode); otherwise the code is stored unchanged and
    // the message formatted printf-style (C locale, at most 4,096 characters).
    void SetCode(KrzStatusCode statusCode, const char* format = nullptr, ...) noexcept
        __attribute__((format(printf, 3, 4)));
    const char* Message() const noexcept { return mMessage.Text(); }

    // Read directly by callers.
    KrzStatusCode code = KrzStatusCode::Success;

private:
    KrzString mMessage;
};

} // namespace krzsdk
