// Time texts from untrusted input: parsing in every mode and protocol, then formatting what was read.
#include "KrzFuzzSeeds.h"

#include "foundation/KrzTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace krzsdk;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The first byte picks mode (byte % 20) and protocol (byte / 20 % 3).
    krzfuzz::WriteTextSeedsIfAsked({
        "\x06" "00:00:01:05", "\x1a" "1:02:03.4", "\x2e" "125", "\x0b" "-0:00:00:12",
        "\x0e" "12.5", "\x08" "01:00:00;29", "\x0c" "999999999999", "\x0f" "Frames96",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: mode and protocol; the rest: the text.
    const KrzTimeMode mode = static_cast<KrzTimeMode>(data[0] % 20);
    const KrzTimeProtocol protocol = static_cast<KrzTimeProtocol>((data[0] / 20) % 3);
    char text[64];
    const size_t length = size - 1 < sizeof(text) - 1 ? size - 1 : sizeof(text) - 1;
    std::memcpy(text, data + 1, length);
    text[length] = '\0';

    KrzTimeValue value;
    if (value.ParseTimeText(text, mode, protocol)) {
        char buffer[64];
        for (int element = 1; element <= 6; ++element) {
            uint16_t bufferSize = sizeof(buffer);
            value.FormatTimeText(buffer, bufferSize, element, mode, protocol);
        }
    }
    KrzTimeModeFromName(text);
    return 0;
}
