// The Ogawa back end: the container of groups and data blocks, and the archive layout on it (root
// group, time samplings, the indexed metadata table, object and property headers, samples). Every
// offset and count comes from the file and is checked against the file's size before it is used;
// every group is claimed once, so cycles and shared groups end the walk instead of looping.
#include "components/alembic/abc/AbcBackends.h"
#include "components/alembic/abc/AbcStream.h"

#include <cstring>

// Opens an Ogawa archive and then reads its tree piece by piece on request. OpenInto checks the
// file header and loads the versions, the archive metadata, the time samplings and the metadata
// table before it sets up the top object, because the headers parsed later refer to samplings and
// table entries by index. After that, loadChildren and loadProperties turn a group's location into
// headers and further locations, and locateSample followed by readPayload turns a property's
// location into sample bytes. Header blocks and child lists go through two separate scratch
// buffers, so a list of child words stays readable while the header block beside it is parsed.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Ogawa archives are little-endian; values are read in place");

namespace krzsdk::abc::detail {

namespace {

// The top bit of a child word tells a data block (set) from a group (clear); the other 63 bits are
// the file offset.
constexpr std::uint64_t kDataBit = std::uint64_t(1) << 63;
// This is also the lowest offset a non-empty group or data block may have, since nothing can start
// inside the file header.
constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint64_t kMaxIndexedMetaDataBytes = 65536;
// A non-empty sample block begins with this many bytes that are not part of the payload;
// locateSample steps over them.
constexpr std::uint64_t kSampleKeyBytes = 16;

// A bounded reader over bytes already in memory.
class Cursor {
public:
    Cursor(const unsigned char* bytes, std::uint64_t count) noexcept : mBytes(bytes), mLeft(count) {}
    std::uint64_t left() const noexcept { return mLeft; }
    bool u8(std::uint32_t& value) noexcept
    {
        if (mLeft < 1) return false;
        value = *mBytes++;
        --mLeft;
        return true;
    }
    bool u32(std::uint32_t& value) noexcept { return sized(4, value); }
    // An unsigned number of 1, 2 or 4 bytes.
    bool sized(std::uint32_t bytes, std::uint32_t& value) noexcept
    {
        // A failed read leaves both the value and the position as they were.
        if (mLeft < bytes) return false;
        value = 0;
        // The bytes are little-endian, so the loop starts at the highest one: 34 12 gives 0x12
        // first and then 0x1234.
        for (std::uint32_t i = bytes; i-- > 0;) value = (value << 8) | mBytes[i];
        mBytes += bytes;
        mLeft -= bytes;
        return true;
    }
    bool take(std::uint64_t count, const unsigned char*& bytes) noexcept
    {
        // Comparing against what is left, rather than adding to a position, cannot overflow for
        // any 64-bit count.
        if (count > mLeft) return false;
        bytes = mBytes;
        mBytes += count;
        mLeft -= count;
        return true;
    }

private:
    const unsigned char* mBytes;
    std::uint64_t mLeft;
};

// A name of a header: at least one byte, no NUL (a name is also a C text).
bool TakeName(Cursor& cursor, std::uint64_t length, KrzString& name) noexcept
{
    const unsigned char* bytes = nullptr;
    if (length == 0 || !cursor.take(length, bytes)) return false;
    if (std::memchr(bytes, 0, static_cast<std::size_t>(length)) != nullptr) return false;
    name.Assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    // A string that could not get its memory ends up with another length, so this comparison also
    // catches a failed Assign.
    return name.Length() == length;
}

// Holds the open file, the metadata table and the scratch buffers of one archive. The core pointer
// must be set before loadProperties runs, which uses it to create properties and look up time
// samplings; the destructor here frees only the scratch buffers and leaves core alone.
class OgawaBackend final : public Backend {
public:
    AbcStream stream;
    AbcOwnedList<MetaData> table;  // metadata index i (1-based) at i - 1
    ArchiveCore* core = nullptr;
    // Grow-only scratch space for the header blocks and child lists read while walking.
    unsigned char* scratch = nullptr;
    // This is the capacity reached so far, not the size of the block read last.
    std::uint64_t scratchBytes = 0;
    std::uint64_t* scratchWords = nullptr;
    std::uint64_t scratchWordCapacity = 0;

    ~OgawaBackend() override
    {
        KrzFreeIfSet(scratch);
        KrzFreeIfSet(scratchWords);
    }

    // A data block's bytes in the scratch space (valid until the next call); null when unreadable.
    const unsigned char* readScratch(std::uint64_t word, std::uint64_t& size) noexcept
    {
        std::uint64_t offset = 0;
        // The SIZE_MAX test keeps size + 1 below from wrapping to 0.
        if (!dataInfo(word, offset, size) || size >= SIZE_MAX) return nullptr;
        // The extra byte means that even an empty block has a buffer behind it, so null can stand
        // for failure alone. Pointer and capacity change together after the growth succeeded, so a
        // failed one leaves both fields untouched.
        if (scratchBytes < size + 1) {
            void* grown = KrzRealloc(scratch, static_cast<std::size_t>(size) + 1);
            if (grown == nullptr) return nullptr;
            scratch = static_cast<unsigned char*>(grown);
            scratchBytes = size + 1;
        }
        if (size != 0 && !stream.read(offset, size, scratch)) return nullptr;
        return scratch;
    }

    // The child count of a group, checked against the file; the empty group (word 0) has none.
    bool groupCount(std::uint64_t word, std::uint64_t& count) const noexcept
    {
        count = 0;
        if ((word & kDataBit) != 0) return false;
        if (word == 0) return true;
        // A successful readU64 proves that word + 8 lies within the file, which keeps the
        // subtraction on the next line from going below zero.
        if (word < kHeaderBytes || !stream.readU64(word, count)) return false;
        // Each child takes 8 bytes, so the rest of the file limits the count: in a file of 100
        // bytes, a group at 16 can have at most (100 - 16 - 8) / 8 = 9 children. The INT32_MAX
        // limit is there because the lists are indexed with int.
        return count <= (stream.size() - word - 8) / 8 && count <= INT32_MAX;
    }

    // The child words of a group.
    bool readGroup(std::uint64_t word, KrzArray<std::uint64_t>& children) const noexcept
    {
        // The list is emptied first, so neither a failure nor an empty group leaves the words of
        // an earlier group in it.
        children.Free();
        std::uint64_t count = 0;
        if (!groupCount(word, count)) return false;
        if (count == 0) return true;
        if (!children.Resize(static_cast<int>(count))) return false;
        if (!stream.read(word + 8, count * 8, children.begin())) {
            children.Free();
            return false;
        }
        return true;
    }

    // The same into the grow-only scratch list (valid until the next call).
    bool readScratchGroup(std::uint64_t word, const std::uint64_t*& children, int& childCount) noexcept
    {
        std::uint64_t count = 0;
        childCount = 0;
        // For an empty group the pointer may be null or point at old words; childCount is 0 then,
        // and callers must go by the count.
        children = scratchWords;
        if (!groupCount(word, count)) return false;
        if (count == 0) return true;
        if (scratchWordCapacity < count) {
            void* grown = KrzRealloc(scratchWords, static_cast<std::size_t>(count) * 8);
            if (grown == nullptr) return false;
            scratchWords = static_cast<std::uint64_t*>(grown);
            scratchWordCapacity = count;
        }
        // Taken again because growing the buffer may have moved it.
        children = scratchWords;
        if (!stream.read(word + 8, count * 8, scratchWords)) return false;
        childCount = static_cast<int>(count);
        return true;
    }

    // Offset and size of a data block's bytes; the empty data word has none.
    bool dataInfo(std::uint64_t word, std::uint64_t& offset, std::uint64_t& size) const noexcept
    {
        if ((word & kDataBit) == 0) return false;
        // For the word 0x8000000000000040 the block is at 64: its size is read there, and its
        // bytes start at 72.
        const std::uint64_t at = word & ~kDataBit;
        offset = 0;
        size = 0;
        if (at == 0) return true;
        if (at < kHeaderBytes || !stream.readU64(at, size)) return false;
        offset = at + 8;
        // The size comes from the file, so the whole range is checked here, before a caller
        // allocates memory for it.
        return stream.contains(offset, size);
    }

    // A data block's bytes in a new block (one byte more, so that an empty block still gives one).
    unsigned char* readData(std::uint64_t word, std::uint64_t& size) const noexcept
    {
        std::uint64_t offset = 0;
        if (!dataInfo(word, offset, size) || size >= SIZE_MAX) return nullptr;
        auto* bytes = static_cast<unsigned char*>(KrzMalloc(static_cast<std::size_t>(size) + 1));
        if (bytes == nullptr) return nullptr;
        if (size != 0 && !stream.read(offset, size, bytes)) {
            KrzFree(bytes);
            return nullptr;
        }
        // The extra byte is a terminating zero; size does not count it.
        bytes[size] = 0;
        return bytes;
    }

    // Metadata by table index (0 = empty) or inline (0xff).
    bool readMetaData(Cursor& cursor, std::uint32_t index, std::uint32_t lengthBytes, MetaData& metaData) const noexcept
    {
        // Inline metadata carries its own length, whose width depends on the caller: 4 bytes in
        // object headers, the header's own number width in property headers.
        if (index == 0xff) {
            std::uint32_t length = 0;
            const unsigned char* bytes = nullptr;
            if (!cursor.sized(lengthBytes, length) || !cursor.take(length, bytes)) return false;
            metaData.assign(reinterpret_cast<const char*>(bytes), length);
            return true;
        }
        if (index == 0) {
            metaData = MetaData();
            return true;
        }
        // Table indices start at 1, so index 3 reads entry 2, and an index equal to the table's
        // count is still valid.
        if (index > static_cast<std::uint32_t>(table.GetCount())) return false;
        metaData = *table[static_cast<int>(index - 1)];
        return true;
    }

    // An object's group holds the property group first, then one group per child, and last a data
    // block with the child headers. With 5 words, word 0 is the properties, words 1 to 3 are the
    // children and word 4 holds their headers. childHeaders and childLocations are filled in step
    // and match by index only after a true return; a failure can leave a header without a
    // location.
    bool loadChildren(ObjectReader& object) noexcept override
    {
        const std::uint64_t* words = nullptr;
        int count = 0;
        if (!readScratchGroup(object.location, words, count)) return false;
        if (count == 0) return true;
        if ((words[0] & kDataBit) != 0) return false;
        object.propertiesLocation = words[0];
        // A single word is the property group alone: there is no header block and so there are no
        // children.
        if (count == 1) return true;
        if ((words[count - 1] & kDataBit) == 0) return false;

        std::uint64_t size = 0;
        // This fills the byte buffer and leaves the word buffer alone, so words is still valid in
        // the loop below.
        const unsigned char* bytes = readScratch(words[count - 1], size);
        if (bytes == nullptr) return false;
        if (size < 32) return false;  // the headers, then two 16-byte digests
        Cursor cursor(bytes, size - 32);
        const int children = count - 2;
        // A group of two words has no children, and the list is then asked for one entry rather
        // than none.
        if (!object.childLocations.Reserve(children > 0 ? children : 1)) return false;
        for (int i = 0; i < children; ++i) {
            const std::uint64_t word = words[1 + i];
            if ((word & kDataBit) != 0) return false;
            std::uint32_t nameLength = 0, index = 0;
            if (!cursor.u32(nameLength)) return false;
            ObjectHeader* header = AbcNew<ObjectHeader>();
            // The list takes the header before it is parsed, so every early return below leaves it
            // owned. A failed AbcNew passes null, which Add turns down.
            if (!object.childHeaders.Add(header)) return false;
            if (!TakeName(cursor, nameLength, header->name) || !cursor.u8(index) ||
                !readMetaData(cursor, index, 4, header->metaData))
                return false;
            // The full name is built from the parent's, so object.header must be set before this
            // call.
            KrzString fullName = ChildFullName(object.header->fullName, header->name);
            header->fullName.Swap(fullName);
            if (object.childLocations.Add(word) < 0) return false;
        }
        return true;
    }

    // Unpacks a 32-bit word of flags and small fields, then reads the values that follow in file
    // order: sample count, changed range, sampling index, name length, name and inline metadata.
    // Nothing marks where a value starts, so each optional one must be read exactly when its flag
    // is set, or all that follows shifts. Type 0, a compound, has no sample fields and goes
    // straight to the name.
    bool parsePropertyHeader(Cursor& cursor, PropertyHeader& header) const noexcept
    {
        std::uint32_t info = 0;
        if (!cursor.u32(info)) return false;
        const std::uint32_t type = info & 0x3;
        const std::uint32_t hint = (info >> 2) & 0x3;
        // Hints 0, 1 and 2 give numbers of 1, 2 and 4 bytes; 3 would mean 8, which the 32-bit
        // reader cannot hold.
        if (hint == 3) return false;
        const std::uint32_t width = 1u << hint;
        const std::uint32_t pod = (info >> 4) & 0xf;
        const bool hasTimeSampling = (info & 0x100) != 0;
        const bool hasChangedIndices = (info & 0x200) != 0;
        const bool constant = (info & 0x800) != 0;
        const std::uint32_t extent = (info >> 12) & 0xff;
        const std::uint32_t metaDataIndex = (info >> 20) & 0xff;

        if (type != 0) {
            if (pod >= kNumPlainOldDataTypes || extent == 0) return false;
            std::uint32_t samples = 0, first = 0, last = 0, sampling = 0;
            if (!cursor.sized(width, samples)) return false;
            if (hasChangedIndices && (!cursor.sized(width, first) || !cursor.sized(width, last))) return false;
            if (hasTimeSampling && !cursor.sized(width, sampling)) return false;
            if (hasChangedIndices) {
                // A stored range must lie within the samples, and it may start at 0 only as 0 to
                // 0, which means that no sample differs from the first. With no samples at all,
                // the second test fails every range.
                if (first > last || last >= samples || (first == 0 && last != 0)) return false;
            } else if (constant || samples == 0) {
                first = last = 0;
            } else {
                // Without a stored range every sample after the first counts as changed: 10
                // samples give 1 to 9. A single sample gives first 1 and last 0, which still works
                // because locateSample maps index 0 to the first stored sample before it looks at
                // last.
                first = 1;
                last = samples - 1;
            }
            // Without its flag the sampling index stays 0; ReadTimeSamplings makes sure that there
            // is at least one sampling to find.
            header.timeSampling = core->timeSampling(sampling);
            if (header.timeSampling == nullptr) return false;
            header.propertyType = type == 1 ? kScalarProperty : kArrayProperty;
            // Type 3 is handled as an array in every respect and only marked here, so its samples
            // also have a dimensions word.
            header.scalarLike = type == 3;
            header.dataType = DataType(static_cast<PlainOldDataType>(pod), static_cast<std::uint8_t>(extent));
            header.homogeneous = (info & 0x400) != 0;
            header.numSamples = samples;
            header.firstChanged = first;
            header.lastChanged = last;
            header.timeSamplingIndex = sampling;
        }
        std::uint32_t nameLength = 0;
        // The name length has the same width as the sample numbers, unlike in object headers,
        // where it is 4 bytes.
        return cursor.sized(width, nameLength) && TakeName(cursor, nameLength, header.name) &&
               readMetaData(cursor, metaDataIndex, width, header.metaData);
    }

    // A compound's group holds one group per property and last a data block with their headers.
    // The number of headers is stored nowhere, so they are parsed until the block is used up, and
    // the result must match the number of words exactly.
    bool loadProperties(CompoundReader& compound) noexcept override
    {
        const std::uint64_t* words = nullptr;
        int count = 0;
        if (!readScratchGroup(compound.location, words, count)) return false;
        if (count == 0) return true;
        if ((words[count - 1] & kDataBit) == 0) return false;
        std::uint64_t size = 0;
        const unsigned char* bytes = readScratch(words[count - 1], size);
        if (bytes == nullptr) return false;
        Cursor cursor(bytes, size);
        int parsed = 0;
        while (cursor.left() > 0) {
            // The last word is the header block itself, so a header too many must stop here before
            // that word is taken for a property.
            if (parsed >= count - 1) return false;
            const std::uint64_t word = words[parsed];
            if ((word & kDataBit) != 0) return false;
            PropertyReader* property = core->addProperty(compound);
            if (property == nullptr || !parsePropertyHeader(cursor, property->header)) return false;
            property->location = word;
            ++parsed;
        }
        // Fewer headers than words is a failure too, since the words left over would have no
        // description.
        return parsed == count - 1;
    }

    // Reads a property's child words on first use and keeps them, because every sample look-up
    // needs them. The flag is set before the attempt, so a failed read is remembered and not
    // repeated.
    bool loadWords(PropertyReader& property) const noexcept
    {
        if (!property.wordsLoaded) {
            property.wordsLoaded = true;
            property.wordsValid = readGroup(property.location, property.words);
        }
        return property.wordsValid;
    }

    // Maps a sample index to the block that holds it. Samples equal to their predecessor at either
    // end of the range are not stored again, so several indices can lead to the same block.
    bool locateSample(PropertyReader& property, std::uint32_t sampleIndex, SampleLocation& where) noexcept override
    {
        const PropertyHeader& header = property.header;
        if (header.isCompound() || sampleIndex >= header.numSamples || !loadWords(property)) return false;
        const std::uint64_t first = header.firstChanged, last = header.lastChanged;
        std::uint64_t stored = 0;
        // With a changed range of 3 to 5, samples 0 to 2 use stored sample 0, samples 3, 4 and 5
        // use 1, 2 and 3, and all later ones stay at 3.
        if (first != 0 && sampleIndex >= first) stored = sampleIndex >= last ? last - first + 1 : sampleIndex - first + 1;
        const std::uint64_t slot = header.isArray() ? stored * 2 : stored;
        // An array sample takes two words, data and then dimensions: stored sample 3 is in words 6
        // and 7, so 8 words are needed.
        const std::uint64_t needed = header.isArray() ? slot + 2 : slot + 1;
        if (needed > static_cast<std::uint64_t>(property.words.GetCount())) return false;

        std::uint64_t offset = 0, size = 0;
        if (!dataInfo(property.words[static_cast<int>(slot)], offset, size)) return false;
        // A block is either empty or long enough for the leading key; a size of 20 leaves a
        // payload of 4 bytes.
        if (size != 0 && size < kSampleKeyBytes) return false;
        where.offset = size != 0 ? offset + kSampleKeyBytes : 0;
        where.payloadBytes = size != 0 ? size - kSampleKeyBytes : 0;
        where.hasDimensions = false;
        if (!header.isArray()) return true;

        std::uint64_t dimensionsOffset = 0, dimensionsSize = 0;
        if (!dataInfo(property.words[static_cast<int>(slot + 1)], dimensionsOffset, dimensionsSize)) return false;
        // An empty dimensions block is valid. hasDimensions stays false, which tells the caller
        // that the shape has to come from somewhere else.
        if (dimensionsSize == 0) return true;
        // Extents are 8 bytes each, and their number has to fit the int that sizes the list.
        if (dimensionsSize % 8 != 0 || dimensionsSize / 8 > INT32_MAX) return false;
        KrzArray<std::uint64_t> extents;
        if (!extents.Resize(static_cast<int>(dimensionsSize / 8)) ||
            !stream.read(dimensionsOffset, dimensionsSize, extents.begin()))
            return false;
        where.hasDimensions = where.dimensions.set(extents.begin(), static_cast<std::size_t>(extents.GetCount()));
        return where.hasDimensions;
    }

    bool readPayload(PropertyReader& /*property*/, SampleLocation& where, void* dest) noexcept override
    {
        // dest must have room for payloadBytes, which locateSample has set. An empty payload
        // succeeds without touching dest.
        return where.payloadBytes == 0 || stream.read(where.offset, where.payloadBytes, dest);
    }
};

// Reads packed records of a 4-byte sample maximum, an 8-byte cycle time, a 4-byte count and that
// many 8-byte times, so a record with one time takes 24 bytes. Each record adds one entry to
// timeSamplings and one to maxSamples, which keeps the two lists matched by index.
bool ReadTimeSamplings(const unsigned char* bytes, std::uint64_t size, ArchiveCore& core) noexcept
{
    Cursor cursor(bytes, size);
    while (cursor.left() > 0) {
        std::uint32_t maxSamples = 0, count = 0;
        const unsigned char* perCycle = nullptr;
        const unsigned char* times = nullptr;
        if (!cursor.u32(maxSamples) || !cursor.take(8, perCycle) || !cursor.u32(count)) return false;
        // The count is held against the bytes left before anything is allocated for it.
        if (count == 0 || count > cursor.left() / 8 || !cursor.take(std::uint64_t(count) * 8, times)) return false;
        double timePerCycle = 0.0;
        // The value follows a 4-byte field and may not be aligned for a double, so it is copied
        // out instead of read through a cast pointer.
        std::memcpy(&timePerCycle, perCycle, 8);
        KrzArray<double> values;
        if (!values.Resize(static_cast<int>(count))) return false;
        std::memcpy(values.begin(), times, std::size_t(count) * 8);
        TimeSampling* sampling = AbcNew<TimeSampling>();
        // The core owns the sampling before init runs, so a rejected one is freed with the list.
        if (!core.timeSamplings.Add(sampling) || !sampling->init(timePerCycle, values.begin(), count)) return false;
        if (core.maxSamples.Add(maxSamples) < 0) return false;
    }
    // A file without samplings gets a default one, so that index 0, which properties without a
    // sampling index use, can be resolved.
    if (core.timeSamplings.GetCount() == 0) return core.timeSamplings.Add(AbcNew<TimeSampling>()) && core.maxSamples.Add(0) >= 0;
    return true;
}

// Each entry is one length byte and its text, so an entry has at most 255 bytes. The order of the
// entries fixes the indices that headers use, so none may be skipped. An empty block gives an
// empty table and is valid.
bool ReadIndexedMetaData(const unsigned char* bytes, std::uint64_t size, OgawaBackend& backend) noexcept
{
    if (size > kMaxIndexedMetaDataBytes) return false;
    Cursor cursor(bytes, size);
    while (cursor.left() > 0) {
        std::uint32_t length = 0;
        const unsigned char* text = nullptr;
        if (!cursor.u8(length) || !cursor.take(length, text)) return false;
        if (!backend.table.Add(AbcNew<MetaData>(reinterpret_cast<const char*>(text), std::size_t(length)))) return false;
    }
    return true;
}

// The block must be exactly 4 bytes long; a shorter or longer one is refused rather than padded or
// cut.
bool ReadInt32Data(const OgawaBackend& backend, std::uint64_t word, std::int32_t& value) noexcept
{
    std::uint64_t offset = 0, size = 0;
    return backend.dataInfo(word, offset, size) && size == 4 && backend.stream.read(offset, 4, &value);
}

// Fills the core in steps that each may fail, and returns false at the first that does. What was
// already stored in core and backend then stays there, so after a false return both are only fit
// to be destroyed.
bool OpenInto(ArchiveCore& core, OgawaBackend& backend, const char* path) noexcept
{
    if (!backend.stream.open(path) || backend.stream.size() < kHeaderBytes) return false;
    unsigned char header[kHeaderBytes];
    if (!backend.stream.read(0, kHeaderBytes, header)) return false;
    if (std::memcmp(header, "Ogawa", 5) != 0 || header[5] != 0xff || header[6] != 0 || header[7] != 1) return false;
    std::uint64_t root = 0;
    std::memcpy(&root, header + 8, 8);
    // The root must be a group behind the header, so the empty group is refused here, unlike for
    // the top object below.
    if ((root & kDataBit) != 0 || root < kHeaderBytes || !core.claim(root)) return false;

    KrzArray<std::uint64_t> words;
    if (!backend.readGroup(root, words) || words.GetCount() < 6) return false;
    for (int i = 0; i < 6; ++i) {
        // Word 2, the top object, must be a group, and the other five must be data blocks. Words
        // after the sixth are ignored.
        if (((words[i] & kDataBit) != 0) != (i != 2)) return false;
    }
    if (!ReadInt32Data(backend, words[0], core.archiveVersion) || core.archiveVersion != 0) return false;
    if (!ReadInt32Data(backend, words[1], core.libraryVersion) || core.libraryVersion < 9999) return false;

    std::uint64_t size = 0;
    unsigned char* bytes = backend.readData(words[3], size);
    // Missing archive metadata does not end up here: an empty block still gives a buffer, with
    // size 0.
    if (bytes == nullptr) return false;
    core.metaData = MetaData(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    KrzFree(bytes);

    bytes = backend.readData(words[4], size);
    if (bytes == nullptr) return false;
    // The result is kept until the buffer is freed, so success and failure share one release.
    const bool samplings = ReadTimeSamplings(bytes, size, core);
    KrzFree(bytes);
    if (!samplings) return false;

    bytes = backend.readData(words[5], size);
    if (bytes == nullptr) return false;
    const bool table = ReadIndexedMetaData(bytes, size, backend);
    KrzFree(bytes);
    if (!table) return false;

    const std::uint64_t top = words[2];
    // The empty group is not claimed because it has no place in the file; such an archive opens
    // with a top object that has no children.
    if (top != 0 && !core.claim(top)) return false;
    ObjectReader* reader = AbcNew<ObjectReader>();
    if (!core.objects.Add(reader)) return false;
    reader->archive = &core;
    core.topHeader.name = "ABC";
    core.topHeader.fullName = "/";
    core.topHeader.metaData = core.metaData;
    // The header lives inside the core, so this pointer is good only as long as the core stays
    // where it is.
    reader->header = &core.topHeader;
    reader->location = top;
    core.top = reader;
    return true;
}

} // namespace

// The one function here that other sources can call; the rest is in the unnamed namespace.
// MakeArchive is given OpenInto as the step that fills the core and the backend.
ArchiveCore* OpenOgawaArchive(const char* path) noexcept
{
    return MakeArchive<OgawaBackend>(path, 1, [path](ArchiveCore& core, OgawaBackend& backend) {
        return OpenInto(core, backend, path);
    });
}

} // namespace krzsdk::abc::detail
