// The unique name table and its name normalisation.
#include "formats/motion/KrzUniqueNameTable.h"

#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <charconv>
#include <cstring>

namespace krzsdk {

namespace {

// Hands out names that are unique without regard to case, each tied to a non-zero key. Add
// normalises a name, looks it up through hash chains and, when it is taken, counts a number at its
// end upwards until the text is free. Slots hold key, hash, text and chain link, and a key of 0
// marks a free slot for reuse; the texts live in pool blocks. mTaken remembers used numbers per
// base just to shorten that count, so it may be emptied at any time but must not claim a freed
// number.
constexpr std::int32_t kTextLimit = KrzUniqueNameBufferSize - 1;
// At most 4194304 buckets; beyond that the chains grow longer instead.
constexpr std::int32_t kMaxBits = 22;
// Buckets double once they hold this many entries each on average.
constexpr std::int32_t kBucketLoad = 1;
// Pool blocks grow geometrically up to this size; a longer text gets a block of its own size.
constexpr std::size_t kMaxPoolBlock = std::size_t(1) << 20;
constexpr char kEmptySpace[] = "Empty Space";
constexpr char kDefaultName[] = "Default";

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool EqualIgnoringCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength) noexcept
{
    if (aLength != bLength) return false;
    if (aLength == 0) return true;
    // The last characters first: numbered names differ there.
    if (KrzAsciiToLower(static_cast<unsigned char>(a[aLength - 1])) !=
        KrzAsciiToLower(static_cast<unsigned char>(b[bLength - 1])))
        return false;
    return KrzStrNICmp(a, b, aLength) == 0;
}

// `length` is below KrzUniqueNameBufferSize.
KrzString FoldedText(const char* text, std::size_t length) noexcept
{
    // Not terminated: the length passed on marks the end.
    char folded[KrzUniqueNameBufferSize];
    for (std::size_t i = 0; i < length; ++i) folded[i] = static_cast<char>(KrzAsciiToLower(static_cast<unsigned char>(text[i])));
    return KrzString(folded, length);
}

// The value of a run of decimal digits; false when it does not fit below the largest int64
// (so that one more still fits).
bool ReadSuffix(const char* digits, std::size_t count, std::int64_t& value) noexcept
{
    std::int64_t result = 0;
    const std::from_chars_result read = std::from_chars(digits, digits + count, result);
    if (read.ec != std::errc() || read.ptr != digits + count || result == INT64_MAX) return false;
    value = result;
    return true;
}

} // namespace

// The buffer must hold KrzUniqueNameBufferSize bytes. Returns the length and sets suffixPosition
// to the first digit of the closing number, or to the length when there is none: " Cube12 " gives
// "Cube12", length 6, position 4. A null or blank name becomes "Default".
std::int32_t KrzNormaliseName(const char* name, char* buffer, std::int32_t& suffixPosition) noexcept
{
    const char* text = name != nullptr ? name : "";
    while (*text == ' ') ++text;
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    // The cut may leave blanks at the new end, so they are trimmed once more after it.
    length = KrzMotionCutText(text, length, static_cast<std::size_t>(kTextLimit));
    while (length > 0 && text[length - 1] == ' ') --length;
    if (length == 0) {
        std::memcpy(buffer, kDefaultName, sizeof kDefaultName);
        length = sizeof kDefaultName - 1;
    } else {
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
    }
    std::size_t start = length;
    while (start > 0 && IsDigit(buffer[start - 1])) --start;
    // The shortest ending has three characters, so a shorter stem needs no comparison.
    if (start < length && start >= 3) {
        // A file-type ending keeps its first digit: ".mp4" is no counter.
        static const char* const kEndings[] = {".mpg", ".mp", ".sd"};
        for (const char* ending : kEndings) {
            const std::size_t endingLength = std::strlen(ending);
            if (start >= endingLength && std::memcmp(buffer + start - endingLength, ending, endingLength) == 0) {
                // For "clip.mp4" the position moves to the length, so there is no counter and a
                // clash gives "clip.mp4 1". For "clip.mp42" the counter is just the 2.
                ++start;
                break;
            }
        }
    }
    suffixPosition = static_cast<std::int32_t>(start);
    return static_cast<std::int32_t>(length);
}

KrzUniqueNameTable::KrzUniqueNameTable(std::int32_t bits, std::int32_t growStep) noexcept
{
    if (bits > kMaxBits) bits = kMaxBits;
    // The mask must be a power of two less one, because buckets are picked with a bitwise and: 10
    // bits give 1024 buckets and mask 1023. Zero or negative bits give two buckets. The array
    // itself is allocated by the first Store.
    mMask = bits > 0 ? (std::int32_t(1) << bits) - 1 : 1;
    // PoolCopy divides by the step, so it must not be 0.
    mGrowStep = growStep > 0 ? growStep : 1;
}

KrzUniqueNameTable::~KrzUniqueNameTable()
{
    Clear();
    KrzFree(mBuckets);
}

// Makes every text pointer handed out so far invalid. The bucket array keeps its grown size and is
// just emptied, so the destructor frees it separately.
void KrzUniqueNameTable::Clear() noexcept
{
    while (mPool != nullptr) {
        PoolBlock* previous = mPool->previous;
        KrzFree(mPool);
        mPool = previous;
    }
    mSlots.Free();
    if (mBuckets != nullptr) {
        for (std::int32_t i = 0; i <= mMask; ++i) mBuckets[i] = -1;
    }
    mTaken.Clear();
    mEntryTop = 0;
    mEntryCount = 0;
    mFirstFree = 0;
}

std::int32_t KrzUniqueNameTable::FindSlot(const char* text, std::size_t length, std::uint64_t hash) const noexcept
{
    if (mBuckets == nullptr) return -1;
    for (std::int32_t slot = mBuckets[hash & static_cast<std::uint64_t>(mMask)]; slot >= 0; slot = mSlots[slot].next) {
        const Slot& entry = mSlots[slot];
        // Comparing the stored hash first spares most text comparisons; the text still decides,
        // since different names may share a hash.
        if (entry.hash == hash && EqualIgnoringCase(entry.text, static_cast<std::size_t>(entry.length), text, length))
            return slot;
    }
    return -1;
}

void KrzUniqueNameTable::Link(std::int32_t slot) noexcept
{
    const std::uint64_t bucket = mSlots[slot].hash & static_cast<std::uint64_t>(mMask);
    // The new slot becomes the head of its chain. The bucket array must exist and the slot's hash
    // must already be set.
    mSlots[slot].next = mBuckets[bucket];
    mBuckets[bucket] = slot;
}

void KrzUniqueNameTable::Unlink(std::int32_t slot) noexcept
{
    // Follows the address of each link rather than the slot, so the chain head and a later link
    // are changed in the same way. It needs the slot's hash, so it must run before the slot is
    // cleared.
    std::int32_t* link = &mBuckets[mSlots[slot].hash & static_cast<std::uint64_t>(mMask)];
    while (*link >= 0 && *link != slot) link = &mSlots[*link].next;
    if (*link == slot) *link = mSlots[slot].next;
    mSlots[slot].next = -1;
}

bool KrzUniqueNameTable::GrowBuckets() noexcept
{
    const std::int32_t buckets = mMask + 1;
    if (buckets >= (std::int32_t(1) << kMaxBits)) return false;
    const std::int32_t grown = buckets * 2;
    // The new array is obtained before the old one is freed, so a failed allocation leaves the
    // table as it was.
    auto* heads = static_cast<std::int32_t*>(KrzMalloc(static_cast<std::size_t>(grown) * sizeof(std::int32_t)));
    if (heads == nullptr) return false;
    for (std::int32_t i = 0; i < grown; ++i) heads[i] = -1;
    KrzFree(mBuckets);
    mBuckets = heads;
    // With one more mask bit a slot may belong to another bucket, so each used slot is linked
    // again. That includes the one Store has just added.
    mMask = grown - 1;
    // Relinked from the lowest slot up: a chain's order does not matter, its texts all differ.
    for (std::int32_t slot = 0; slot < mEntryTop; ++slot)
        if (mSlots[slot].key != 0) Link(slot);
    return true;
}

// Blocks do not move, so a returned pointer holds until its text is released or the table is
// cleared.
char* KrzUniqueNameTable::PoolCopy(const char* text, std::size_t length) noexcept
{
    const std::size_t need = length + 1;
    if (mPool == nullptr || mPool->capacity - mPool->used < need) {
        const std::size_t step = static_cast<std::size_t>(mGrowStep);
        // Whole steps that cover the text, times 16: with a step of 32, a text of 7 characters
        // needs 8 bytes and asks for (0 + 1) * 32 * 16 = 512.
        std::size_t capacity = (need / step + 1) * step * 16;
        if (mPool != nullptr && mPool->capacity < kMaxPoolBlock && mPool->capacity * 2 > capacity)
            capacity = mPool->capacity * 2;
        if (capacity < need) capacity = need;
        auto* block = static_cast<PoolBlock*>(KrzMalloc(sizeof(PoolBlock) + capacity));
        if (block == nullptr) return nullptr;
        // The new block becomes the head, and just the head is filled: space left in an older
        // block is not used again.
        block->previous = mPool;
        block->capacity = capacity;
        block->used = 0;
        mPool = block;
    }
    char* place = reinterpret_cast<char*>(mPool + 1) + mPool->used;
    std::memcpy(place, text, length);
    place[length] = '\0';
    mPool->used += need;
    return place;
}

void KrzUniqueNameTable::PoolRelease(char* text, std::size_t length) noexcept
{
    // The zeros matter later: when the last text is released, the walk back below passes over
    // texts released earlier because they read as zeros.
    std::memset(text, 0, length + 1);
    if (mPool == nullptr) return;
    char* data = reinterpret_cast<char*>(mPool + 1);
    // Bytes are given back just for the last text of the newest block; any other text leaves a
    // zeroed hole.
    if (text + length + 1 != data + mPool->used) return;
    // The last text of the pool: its bytes go back, up to the terminator of the text before it.
    std::size_t used = static_cast<std::size_t>(text - data);
    while (used > 0 && data[used - 1] == '\0') --used;
    // The walk stops behind the last character still in use, so one byte is added for its
    // terminator. With "ab" and "cd" stored, releasing "cd" goes from 6 to 3; had "ab" been
    // released before, it goes to 0.
    mPool->used = used > 0 ? used + 1 : 0;
}

// The caller must have made sure that the text is not in the table and the key is not 0. A null
// return means nothing was added.
const char* KrzUniqueNameTable::Store(const char* text, std::size_t length, std::uint64_t hash,
                                      std::uint64_t key) noexcept
{
    if (mBuckets == nullptr) {
        mBuckets = static_cast<std::int32_t*>(KrzMalloc(static_cast<std::size_t>(mMask + 1) * sizeof(std::int32_t)));
        if (mBuckets == nullptr) return nullptr;
        for (std::int32_t i = 0; i <= mMask; ++i) mBuckets[i] = -1;
    }
    std::int32_t slot = mEntryTop;
    // Fewer entries than the top means there is a free slot below it. No free slot lies below
    // mFirstFree, so the search resumes there.
    if (mEntryCount < mEntryTop) {
        while (mFirstFree < mEntryTop && mSlots[mFirstFree].key != 0) ++mFirstFree;
        if (mFirstFree < mEntryTop) slot = mFirstFree;
    }
    if (slot == INT32_MAX) return nullptr;
    char* stored = PoolCopy(text, length);
    if (stored == nullptr) return nullptr;
    // A slot at the top may already exist in the array, because Remove lowers the top without
    // shortening the array.
    if (slot >= mSlots.GetCount() && mSlots.Add(Slot{0, 0, nullptr, -1, -1}) < 0) {
        PoolRelease(stored, length);
        return nullptr;
    }
    if (slot >= mEntryTop) mEntryTop = slot + 1;
    // Both allocations have succeeded by now, so the slot is filled and linked without a state to
    // undo.
    mSlots[slot] = Slot{key, hash, stored, static_cast<std::int32_t>(length), -1};
    ++mEntryCount;
    Link(slot);
    if (mEntryCount > kBucketLoad * (mMask + 1)) GrowBuckets();  // a failed growth keeps longer chains
    return stored;
}

const char* KrzUniqueNameTable::AddNumbered(const char* base, std::size_t baseLength, std::int64_t number,
                                            std::uint64_t key) noexcept
{
    const KrzString folded = FoldedText(base, baseLength);
    if (folded.Length() != baseLength) return nullptr;
    // The base is looked up folded, so "Cube" and "CUBE" share one run of taken numbers.
    auto* known = mTaken.Find(folded);
    const std::int64_t start = number;
    char candidate[KrzUniqueNameBufferSize];
    for (;;) {
        // The run includes low but not high: with 2 to 5 remembered, a search from 3 goes on at 5.
        if (known != nullptr && number >= known->element.value.low && number < known->element.value.high)
            number = known->element.value.high;
        char digits[24];
        const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
        const std::size_t digitCount = static_cast<std::size_t>(written.ptr - digits);
        // The number always fits: the base gives way, at a character boundary.
        const std::size_t kept = KrzMotionCutText(base, baseLength, static_cast<std::size_t>(kTextLimit) - digitCount);
        std::memcpy(candidate, base, kept);
        std::memcpy(candidate + kept, digits, digitCount);
        const std::size_t length = kept + digitCount;
        candidate[length] = '\0';
        const std::uint64_t hash = detail::KrzKeyedHashFolded(candidate, length);
        if (FindSlot(candidate, length, hash) < 0) {
            const char* stored = Store(candidate, length, hash, key);
            if (stored == nullptr) return nullptr;
            // [start, number] is taken now; joined with a known run it touches.
            const std::int64_t next = number < INT64_MAX ? number + 1 : INT64_MAX;
            TakenRange range{start, next};
            // A run of 1 to 4 and a new one of 4 to 5 touch and become 1 to 5. One run is kept per
            // base, so a new run that does not touch the old one replaces it.
            if (known != nullptr && known->element.value.low <= next && start <= known->element.value.high) {
                if (known->element.value.low < range.low) range.low = known->element.value.low;
                if (known->element.value.high > range.high) range.high = known->element.value.high;
            }
            if (known != nullptr) known->element.value = range;
            else mTaken.Insert(folded, range);  // a lost hint only costs a longer walk later
            return stored;
        }
        // The last number is tried too, but counting beyond it would overflow.
        if (number == INT64_MAX) return nullptr;
        ++number;
    }
}

const char* KrzUniqueNameTable::Add(const char* name, std::uint64_t key) noexcept
{
    // An empty name is refused here, while one made of blanks passes and becomes "Default".
    if (name == nullptr || name[0] == '\0' || key == 0) return nullptr;
    char text[KrzUniqueNameBufferSize];
    std::int32_t suffix = 0;
    const std::int32_t length = KrzNormaliseName(name, text, suffix);
    const std::uint64_t hash = detail::KrzKeyedHashFolded(text, static_cast<std::size_t>(length));
    if (FindSlot(text, static_cast<std::size_t>(length), hash) < 0)
        return Store(text, static_cast<std::size_t>(length), hash, key);
    std::int64_t value = 0;
    // A taken "Cube7" goes on with "Cube8", and so does a taken "Cube007", since leading zeros are
    // lost. ReadSuffix refuses the largest value, so adding 1 cannot overflow.
    if (suffix < length && ReadSuffix(text + suffix, static_cast<std::size_t>(length - suffix), value))
        return AddNumbered(text, static_cast<std::size_t>(suffix), value + 1, key);
    // No number (or one beyond 64 bits): a blank and 1, 2, ...
    char base[KrzUniqueNameBufferSize + 1];
    std::memcpy(base, text, static_cast<std::size_t>(length));
    // A taken "Cube" gives "Cube 1". A clash on "Cube 1" itself leads to the same base with its
    // blank, so both share one run and go on with "Cube 2".
    base[length] = ' ';
    return AddNumbered(base, static_cast<std::size_t>(length) + 1, 1, key);
}

const char* KrzUniqueNameTable::NameForKey(std::uint64_t key) const noexcept
{
    if (key == 0) return nullptr;
    // Walks the slots in a line, as keys have no index. When several names carry the key, the one
    // in the highest slot is returned.
    for (std::int32_t slot = mEntryTop - 1; slot >= 0; --slot)
        if (mSlots[slot].key == key) return mSlots[slot].text;
    return nullptr;
}

std::uint64_t KrzUniqueNameTable::FindKey(const char* name) const noexcept
{
    if (name == nullptr) return 0;
    // The name is not normalised: case does not matter, but added blanks at either end make it
    // unknown. The result 0 is unambiguous because Add refuses that key.
    const std::size_t length = std::strlen(name);
    const std::int32_t slot = FindSlot(name, length, detail::KrzKeyedHashFolded(name, length));
    return slot >= 0 ? mSlots[slot].key : 0;
}

bool KrzUniqueNameTable::Remove(const char* name) noexcept
{
    if (name == nullptr) return false;
    const std::size_t length = std::strlen(name);
    const std::int32_t slot = FindSlot(name, length, detail::KrzKeyedHashFolded(name, length));
    if (slot < 0) return false;
    // The slot is cleared last, since unlinking needs its hash and releasing needs its text and
    // length. The name may be the stored text itself: it is not read after this point.
    Unlink(slot);
    PoolRelease(mSlots[slot].text, static_cast<std::size_t>(mSlots[slot].length));
    mSlots[slot] = Slot{0, 0, nullptr, -1, -1};
    --mEntryCount;
    // Keeps the rule that no free slot lies below mFirstFree, on which Store relies.
    if (slot < mFirstFree) mFirstFree = slot;
    // The slot arrays keep their length; the slots past the top are free.
    while (mEntryTop > 0 && mSlots[mEntryTop - 1].key == 0) --mEntryTop;
    // A freed number may now be the lowest free one of its base.
    mTaken.Clear();
    return true;
}

const char* KrzUniqueNameTable::TextAt(std::int32_t slot) const noexcept
{
    // Null means outside the used range, while a free slot inside it gives a placeholder text, so
    // a walk over the slots can tell a hole from the end.
    if (slot < 0 || slot >= mEntryTop) return nullptr;
    return mSlots[slot].key == 0 ? kEmptySpace : mSlots[slot].text;
}

} // namespace krzsdk
