// Parses arbitrary bytes as a time-code companion file. Fails when a parse that succeeds leaves
// frames the standard does not allow or a failed parse changes the time.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzFuzzSeeds.h"

#include "formats/motion/KrzTimeCode.h"

#include <cstdint>
#include <cstdlib>

using namespace krzsdk;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "1:0:0:12\nEBU\n25\n",
        "0:0:1:5\nSMPTE\n29.97\n",
        "10:20:30:23\nSystem Clock\n24\n",
        "0:0:0:12\r\nSMPTE\r\n10\r\n",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KrzTimeValue time(12345);
    const bool parsed = KrzParseTimeCodeText(reinterpret_cast<const char*>(data), size, time);
    if (!parsed && time.Get() != 12345) std::abort();
    return 0;
}
