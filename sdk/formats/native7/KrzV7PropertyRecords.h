// The property records of version 7 object records: the "Properties70" block with one "P" record
// per property (name, type word, data-type word, flags word, value, limits or enum items), and the
// raw-data chunks that carry blobs and embedded files. Free functions over a KrzFieldFile that the
// version 7 reader and writer forward to; reading is safe for untrusted files.
#pragma once

#include "foundation/KrzTypeCode.h"

#include <cstdint>
#include <string_view>

namespace krzsdk {

class KrzFieldFile;
class KrzObject;
class KrzProperty;
class KrzStatus;

// The property flag bits the record form stores or acts on.
struct KrzV7PropertyFlags {
    static constexpr std::uint32_t Animatable = 0x2;
    static constexpr std::uint32_t Animated = 0x4;
    static constexpr std::uint32_t Imported = 0x8;
    static constexpr std::uint32_t UserDefined = 0x10;
    static constexpr std::uint32_t Hidden = 0x20;
    static constexpr std::uint32_t NotSavable = 0x40;
    static constexpr std::uint32_t LockedMembers = 0x780;
    static constexpr std::uint32_t MutedMembers = 0x7800;
};

// --- Flags word --------------------------------------------------------------------------------

// The flags word of a flag set ("A", "+", "U", "H", "L"+digit, "M"+digit) into `out`, which
// holds at least 9 characters; returns out.
char* KrzV7FlagsWord(std::uint32_t flags, char* out) noexcept;

struct KrzV7DecodedFlags {
    bool animatable = false;
    bool animated = false;
    bool userDefined = false;
    bool hidden = false;
    std::uint32_t lockedMembers = 0;  // four-bit group values, 0 when the letter is absent
    std::uint32_t mutedMembers = 0;
};
// A null word decodes as the empty one.
KrzV7DecodedFlags KrzV7DecodeFlagsWord(const char* word) noexcept;
KrzV7DecodedFlags KrzV7DecodeFlagsWord(std::string_view word) noexcept;

// The digit of a four-bit member group (0 for 15, which the letter carries alone), and back: any
// character that is not a digit of 1-9 or a-e means 15.
char KrzV7MemberDigit(std::uint32_t group) noexcept;
std::uint32_t KrzV7MemberGroupFromDigit(char digit) noexcept;

// --- Type words --------------------------------------------------------------------------------

// An animatable property's data-type name; otherwise the type-word table's word for the data type
// (the first row of its type code when the type has no row; "unknown" without one).
const char* KrzV7TypeWord(const KrzProperty& property) noexcept;
// The data type's name when it differs from the type word regardless of case, else "".
const char* KrzV7DataTypeWord(const KrzProperty& property, const char* typeWord) noexcept;

// --- Raw-data chunks ---------------------------------------------------------------------------

// Receives a chunked byte content: Begin with the announced byte count (any value the file holds,
// negative included), then Write for each piece in order.
class KrzV7ChunkSink {
public:
    virtual ~KrzV7ChunkSink() = default;
    virtual bool Begin(std::int64_t byteCount) noexcept = 0;
    virtual bool Write(const void* data, std::int64_t length) noexcept = 0;
};

// A growing memory buffer capped at the announced count: it holds only bytes that arrived, so a
// large count in a damaged file allocates nothing beyond the data actually present. Begin refuses
// a negative count or one above 0x7fffffff; Write refuses to go past the count.
class KrzV7MemorySink : public KrzV7ChunkSink {
public:
    KrzV7MemorySink() noexcept = default;
    ~KrzV7MemorySink() override;
    KrzV7MemorySink(const KrzV7MemorySink&) = delete;
    KrzV7MemorySink& operator=(const KrzV7MemorySink&) = delete;

    bool Begin(std::int64_t byteCount) noexcept override;
    bool Write(const void* data, std::int64_t length) noexcept override;

    const void* Data() const noexcept { return mData; }
    std::int64_t Size() const noexcept { return mSize; }
    std::int64_t Announced() const noexcept { return mAnnounced; }

private:
    unsigned char* mData = nullptr;
    std::int64_t mSize = 0;
    std::int64_t mCapacity = 0;
    std::int64_t mAnnounced = 0;
};

// With the carrying record open: takes its int32 byte count, hands it to Begin, then the bytes of
// the "BinaryData" records of its block, in order, up to that count. False with code 1 when Begin
// or a Write fails or a chunk value is missing or empty. `delivered` (may be null) receives the
// bytes written; chunks missing at the end leave it short without failure.
bool KrzV7ReadChunks(KrzFieldFile& file, KrzV7ChunkSink& sink, KrzStatus* status,
                     std::int64_t* delivered = nullptr) noexcept;
// With the carrying record open: puts the int32 byte count and a block with one "BinaryData"
// record of values no longer than the file's raw-data limit (no record for empty content).
// A size outside 0 ... 0x7fffffff writes an empty content.
void KrzV7WriteChunks(KrzFieldFile& file, const void* data, std::int64_t size) noexcept;
// The open field's first 16 values (one array value or plain values) into out[16]; missing ones 0.
void KrzV7NextMatrixValues(KrzFieldFile& file, double* out) noexcept;

// --- Property values (shared with the older native versions) ----------------------------------

// The value of the property in the encoding of its type code (blobs as counted chunks).
void KrzV7PutPropertyValue(KrzFieldFile& file, const KrzProperty& property) noexcept;
// Minimum and maximum of an animatable user property in the encoding of its value; without finite
// limits the value stands for both, in the file only.
void KrzV7PutPropertyLimits(KrzFieldFile& file, const KrzProperty& property) noexcept;
// The open record's next values into the property by its own type code (missing values read as
// zero; blob errors go to `status`).
void KrzV7ReadPropertyValue(KrzFieldFile& file, KrzProperty& property, KrzStatus* status) noexcept;
// One limit value of the open record in the encoding of the type code's value.
double KrzV7NextLimitValue(KrzFieldFile& file, KrzTypeCode code) noexcept;
// The enumeration items of the property joined by "~" as one text value.
void KrzV7PutEnumItems(KrzFieldFile& file, const KrzProperty& property) noexcept;
// The property after `property` in a class's default page below `root`, depth first.
KrzProperty KrzV7NextInPage(const KrzProperty& property, const KrzProperty& root);

// --- Property records --------------------------------------------------------------------------

// One "P" record; nothing for an invalid or not savable property. Changes nothing on the property.
void KrzV7WriteProperty(KrzFieldFile& file, const KrzProperty& property) noexcept;
// The "Properties70" block of an object, inside its open block. useTemplate: the object's type
// word carries the template marker, so properties that show their class template's value (and
// lock or mute no member) are left out. A reference clone leaves out every property equal to its
// source's property of the same hierarchical name. No field at all when nothing is written.
void KrzV7WriteObjectProperties(KrzFieldFile& file, KrzObject* object, bool useTemplate) noexcept;
// Reads the "Properties70" block of the object record open in the file (its block entered);
// records whose data type is unknown or whose parent property is missing are skipped, missing
// values read as zero. Blob errors go to `status` (code 1), a blob shorter than announced keeps
// the bytes read and reports code 3. Always true.
bool KrzV7ReadObjectProperties(KrzFieldFile& file, KrzObject* object, KrzStatus* status) noexcept;
// The "P" record open in the file applied to a given property, whatever name the record carries:
// its flags and its value (missing values read as zero). Nothing for an invalid property.
void KrzV7ReadPropertyRecordInto(KrzFieldFile& file, KrzProperty& property, KrzStatus* status) noexcept;

} // namespace krzsdk
