// Time texts from untrusted input: parsing in every mode and protocol, then formatting what was read.
#include "foundation/KrzTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace krzsdk;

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
