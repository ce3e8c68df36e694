// Value texts from untrusted input: every type code read from text through KrzTypeFromText and
// written back, and every data-type trait's text reading and writing. A value that was read must
// read back to the same value from the text it is written as.
#include "KrzFuzzSeeds.h"

#include "foundation/KrzDataTypeTraits.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/KrzTypeConvert.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace krzsdk;

namespace {

const KrzTypeCode kTextCodes[] = {
    KrzTypeCode::Byte,     KrzTypeCode::UByte,     KrzTypeCode::Short,   KrzTypeCode::UShort,
    KrzTypeCode::UInteger, KrzTypeCode::LongLong,  KrzTypeCode::ULongLong, KrzTypeCode::Bool,
    KrzTypeCode::Integer,  KrzTypeCode::Enum,      KrzTypeCode::StringList, KrzTypeCode::Number,
    KrzTypeCode::KString,  KrzTypeCode::Blob,      KrzTypeCode::DateTime,
};

void CheckRoundTrip(KrzTypeCode code, void* value)
{
    KrzString text;
    if (!KrzTypeConvert(&text, KrzTypeCode::KString, value, code)) return;
    if (code == KrzTypeCode::Number || code == KrzTypeCode::Blob) return;  // "%f" rounds; "<blob>"
    void* again = KrzTypeAllocate(code);
    if (again == nullptr) return;
    if (!KrzTypeFromText(again, code, text) || !KrzTypeCompare(value, again, code)) std::abort();
    KrzTypeDeallocate(code, again);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "42", "-7", "255", "65536", "18446744073709551615", "-9223372036854775808", "3.25", "1e308",
        "true", "false", "12/03/2020 10:11:12.013", "0.5,1,2", "abc", "",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char bytes[256];
    const size_t length = size < sizeof(bytes) - 1 ? size : sizeof(bytes) - 1;
    std::memcpy(bytes, data, length);
    bytes[length] = '\0';
    const KrzString text(bytes);

    for (KrzTypeCode code : kTextCodes) {
        void* value = KrzTypeAllocate(code);
        if (value == nullptr) continue;
        if (KrzTypeFromText(value, code, text)) CheckRoundTrip(code, value);
        KrzTypeDeallocate(code, value);
    }

    alignas(8) unsigned char value[128];
    char written[4096];
    for (int i = 0; i < KrzDataTypeTraits::GetRegisteredCount(); ++i) {
        const KrzDataTypeTraits* kind = KrzDataTypeTraits::GetRegistered(i);
        std::memset(value, 0, sizeof(value));
        kind->FromText(bytes, value);
        kind->ToText(written, sizeof(written), value);
    }
    return 0;
}
