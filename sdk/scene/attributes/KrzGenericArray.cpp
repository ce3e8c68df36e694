// Type-erased array operations. Sizes are computed in 64 bits and checked against the 32-bit count
// and the storage cap before anything is allocated; new content is built before old content is
// destroyed, so a failed allocation leaves the array as it was.
#include "scene/attributes/KrzGenericArray.h"

#include <cstring>

#include "foundation/KrzMemory.h"

namespace krzsdk {

namespace {

// Manages one contiguous block of elements whose size, copying and destruction come from a table
// of operations. Whole-content changes build a new block and hand it to Replace, while appends and
// insertions go through OpenGap, which grows the block, shifts the tail and leaves raw slots for
// the caller to fill. Growth and shifting move elements as bytes, without calling the table, so
// element types must tolerate being relocated that way. Positions passed in by callers are turned
// into indices by IndexOf first, because growth may move the storage.
std::int64_t MaxElements(std::int32_t elementSize)
{
    const std::int64_t byBytes = KrzGenericArrayMaxBytes / elementSize;
    return byBytes < INT32_MAX ? byBytes : INT32_MAX;
}

// Comparing as integers gives a defined result even for pointers into unrelated blocks, which the
// overlap and containment tests need.
std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// Prefers the single copy, then the bulk copy with a count of 1, then plain bytes. The result is
// whatever copyOne returns, otherwise the destination.
void* CopyOneWith(const KrzElementOps& ops, void* destination, const void* source)
{
    if (ops.copyOne) return ops.copyOne(destination, source);
    if (ops.copyMany) {
        ops.copyMany(destination, source, 1);
    } else {
        std::memcpy(destination, source, static_cast<std::size_t>(ops.elementSize));
    }
    return destination;
}

void CopyManyWith(const KrzElementOps& ops, void* destination, const void* source, int n)
{
    // Returning here also keeps null pointers of empty arrays away from memcpy.
    if (n <= 0) return;
    if (ops.copyMany) {
        ops.copyMany(destination, source, n);
    } else if (ops.copyOne) {
        for (int i = 0; i < n; ++i) {
            const std::size_t offset = std::size_t(i) * std::size_t(ops.elementSize);
            ops.copyOne(static_cast<unsigned char*>(destination) + offset,
                        static_cast<const unsigned char*>(source) + offset);
        }
    } else {
        std::memcpy(destination, source, std::size_t(n) * std::size_t(ops.elementSize));
    }
}

// Allocates storage for n elements (none for n = 0); false when n is out of range or memory is short.
bool AllocateElements(std::int64_t n, std::int32_t elementSize, void** block)
{
    *block = nullptr;
    // The limit comes from a division by the element size, so the product passed to the allocator
    // below cannot exceed the byte cap.
    if (n < 0 || n > MaxElements(elementSize)) return false;
    if (n == 0) return true;
    *block = KrzMalloc(static_cast<std::size_t>(n * elementSize));
    return *block != nullptr;
}

} // namespace

// The index is 64 bits wide, so the offset does not overflow for large arrays. The table must be
// set; callers check Usable() or IndexOf first.
unsigned char* KrzGenericArray::Byte(std::int64_t index) const noexcept
{
    return static_cast<unsigned char*>(items) + index * ops->elementSize;
}

void* KrzGenericArray::End() const noexcept { return items && Usable() ? Byte(count) : items; }

void* KrzGenericArray::At(int index) const noexcept
{
    if (index < 0 || index >= count || !items || !Usable()) return nullptr;
    return Byte(index);
}

// Turns a position into an index, with the end position counted as valid. For 12-byte elements and
// a count of 3, offset 24 gives 2, offset 36 gives 3 (the end), and offsets 30 and 48 give -1.
std::int64_t KrzGenericArray::IndexOf(const void* position) const noexcept
{
    if (!Usable()) return -1;
    // Also accepts null on an array without storage, so the first insertion into an empty array
    // works.
    if (position == items) return 0;
    if (!items || Address(position) < Address(items)) return -1;
    const std::uintptr_t offset = Address(position) - Address(items);
    if (offset % std::uintptr_t(ops->elementSize) != 0) return -1;
    const std::uintptr_t index = offset / std::uintptr_t(ops->elementSize);
    return index <= std::uintptr_t(count) ? std::int64_t(index) : -1;
}

bool KrzGenericArray::Contains(const void* pointer) const noexcept
{
    if (!items || !Usable()) return false;
    // The whole capacity counts, not just the live elements, since a reallocation moves all of it.
    return Address(pointer) >= Address(items) && Address(pointer) < Address(Byte(capacity));
}

// Sets the exact capacity and does not look at count, so callers must not go below the live
// elements. Zero frees the block.
bool KrzGenericArray::SetCapacity(std::int64_t n) noexcept
{
    if (n < 0 || n > MaxElements(ops->elementSize)) return false;
    if (n == 0) {
        KrzFreeIfSet(items);
        items = nullptr;
        capacity = 0;
        return true;
    }
    // The result goes to a separate variable first, so items and capacity keep their old values
    // when the reallocation fails.
    void* grown = KrzRealloc(items, static_cast<std::size_t>(n * ops->elementSize));
    if (!grown) return false;
    items = grown;
    capacity = static_cast<std::int32_t>(n);
    return true;
}

// Capacity goes 0, 8, 16, 24, 32, then doubles to 64, 128 and so on, up to the element limit. At
// the limit no room is gained and the result is false.
bool KrzGenericArray::GrowForOne() noexcept
{
    if (count < capacity) return true;
    std::int64_t grown = capacity < 32 ? std::int64_t(capacity) + 8 : std::int64_t(capacity) * 2;
    const std::int64_t limit = MaxElements(ops->elementSize);
    if (grown > limit) grown = limit;
    if (grown <= count) return false;
    return SetCapacity(grown);
}

// Opens n unconstructed slots before `index` (<= count), growing by the one-element rule (n = 1)
// or exactly. `alias`, when it points into the storage, follows its element through the growth and
// the move.
void* KrzGenericArray::OpenGap(std::int64_t index, std::int64_t n, bool oneElementRule,
                               const void** alias) noexcept
{
    const std::int64_t total = std::int64_t(count) + n;
    if (n < 0 || total > MaxElements(ops->elementSize)) return nullptr;
    const bool aliased = alias && *alias && Contains(*alias);
    // The offset is taken before growing, because the old address means nothing once the block has
    // moved.
    const std::uintptr_t aliasOffset = aliased ? Address(*alias) - Address(items) : 0;
    if (total > capacity && !(oneElementRule ? GrowForOne() : SetCapacity(total))) return nullptr;
    if (index < count) {
        // With 5 elements and a gap of 2 at index 3, elements 3 and 4 move to 5 and 6, leaving
        // slots 3 and 4 open. The regions may overlap, hence memmove.
        std::memmove(Byte(index + n), Byte(index), static_cast<std::size_t>((count - index) * ops->elementSize));
    }
    // The open slots are counted from here on, so the caller has to fill them before anything
    // destroys or copies the content.
    count = static_cast<std::int32_t>(total);
    if (aliased) {
        const std::uintptr_t gapOffset = std::uintptr_t(index * ops->elementSize);
        // Elements at or behind the gap have moved up by its size. In the case above with 8-byte
        // elements, an alias to element 4 has offset 32, the gap starts at 24, and the shift of 16
        // leads to 48, which is element 6.
        const std::uintptr_t shift = aliasOffset >= gapOffset ? std::uintptr_t(n * ops->elementSize) : 0;
        *alias = static_cast<unsigned char*>(items) + aliasOffset + shift;
    }
    return Byte(index);
}

void KrzGenericArray::DestroyRange(std::int64_t index, std::int64_t n) noexcept
{
    if (n > 0 && ops && ops->destroyMany) ops->destroyMany(Byte(index), static_cast<int>(n));
}

// Takes ownership of the new block after destroying the old elements and freeing their storage.
// Destruction uses the current table, so callers that change `ops` do it afterwards.
void KrzGenericArray::Replace(void* newItems, int newCount, int newCapacity) noexcept
{
    if (items) {
        if (Usable()) DestroyRange(0, count);
        KrzFree(items);
    }
    items = newItems;
    count = newCount;
    capacity = newCapacity;
}

bool KrzGenericArray::Construct(int n, ConstructManyFn constructMany, const KrzElementOps* elementOps) noexcept
{
    if (!elementOps || elementOps->elementSize <= 0) return false;
    void* block = nullptr;
    const int size = n > 0 ? n : 0;
    if (!AllocateElements(size, elementOps->elementSize, &block)) return false;
    Replace(block, size, size);
    // Set only after Replace, which still needed the previous table for the old elements.
    ops = elementOps;
    // Without a constructor function the elements are counted but their memory is left as
    // allocated.
    if (constructMany && size > 0) constructMany(items, size);
    return true;
}

bool KrzGenericArray::ConstructFilled(int n, const void* prototype, const KrzElementOps* elementOps) noexcept
{
    if (!elementOps || elementOps->elementSize <= 0) return false;
    const int size = n > 0 ? n : 0;
    if (size > 0 && !prototype) return false;
    void* block = nullptr;
    if (!AllocateElements(size, elementOps->elementSize, &block)) return false;
    // The copies are finished before Replace runs, so the prototype may be an element of the old
    // content.
    for (int i = 0; i < size; ++i) {
        CopyOneWith(*elementOps, static_cast<unsigned char*>(block) + std::size_t(i) * std::size_t(elementOps->elementSize),
                    prototype);
    }
    Replace(block, size, size);
    ops = elementOps;
    return true;
}

bool KrzGenericArray::CopyConstruct(const KrzGenericArray& other) noexcept
{
    if (&other == this) return true;
    void* block = nullptr;
    if (other.count > 0) {
        if (!other.Usable() || !AllocateElements(other.count, other.ops->elementSize, &block)) return false;
        CopyManyWith(*other.ops, block, other.items, other.count);
    }
    Replace(block, other.count > 0 ? other.count : 0, other.count > 0 ? other.count : 0);
    // Unlike AssignFrom, this takes over the source's table, even when the source is empty.
    ops = other.ops;
    return true;
}

// The table stays set, so the array can be filled again afterwards.
void KrzGenericArray::Destroy() noexcept { Replace(nullptr, 0, 0); }

bool KrzGenericArray::Swap(KrzGenericArray& other) noexcept
{
    if (&other == this) return true;
    // Only storage, count and capacity change hands; each array keeps its own table, so the
    // element sizes have to agree.
    if (ElementSize() != other.ElementSize()) return false;
    void* otherItems = other.items;
    const std::int32_t otherCount = other.count;
    const std::int32_t otherCapacity = other.capacity;
    other.items = items;
    other.count = count;
    other.capacity = capacity;
    items = otherItems;
    count = otherCount;
    capacity = otherCapacity;
    return true;
}

bool KrzGenericArray::AdoptOpsOf(const KrzGenericArray& other) noexcept
{
    // An array that has no table and no elements takes the other's; otherwise its own stays and
    // only the element sizes are compared.
    if (!ops && count == 0) ops = other.ops;
    return Usable() && ElementSize() == other.ElementSize();
}

bool KrzGenericArray::AssignFrom(const KrzGenericArray& other) noexcept
{
    if (&other == this) return true;
    if (!AdoptOpsOf(other)) return false;
    void* block = nullptr;
    if (!AllocateElements(other.count, ops->elementSize, &block)) return false;
    CopyManyWith(*ops, block, other.items, other.count);
    // The new block fits the source's count exactly, so spare capacity from before is not kept.
    Replace(block, other.count, other.count);
    return true;
}

// Number of elements from first to last, negative for a reversed range. The distance function
// receives last before first. Without one, 40 bytes of 8-byte elements give 5.
std::int64_t KrzGenericArray::RangeLength(const void* first, const void* last, DistanceFn distanceFn) const noexcept
{
    if (!distanceFn) distanceFn = ops->distance;
    if (distanceFn) return distanceFn(last, first);
    if (Address(last) < Address(first)) return -1;
    return std::int64_t((Address(last) - Address(first)) / std::uintptr_t(ops->elementSize));
}

bool KrzGenericArray::Overlaps(const void* first, std::int64_t n) const noexcept
{
    if (!items || n <= 0) return false;
    const std::uintptr_t begin = Address(first);
    const std::uintptr_t end = begin + std::uintptr_t(n * ops->elementSize);
    // Two half-open byte ranges overlap when each begins before the other ends; a range that
    // merely touches the block does not count.
    return begin < Address(Byte(capacity)) && end > Address(items);
}

bool KrzGenericArray::Assign(const void* first, const void* last) noexcept
{
    return Assign(first, last, nullptr, nullptr);
}

bool KrzGenericArray::Assign(const void* first, const void* last, DistanceFn distanceFn,
                             CopyManyFn copyManyFn) noexcept
{
    if (!Usable()) return false;
    const std::int64_t n = RangeLength(first, last, distanceFn);
    if (n < 0 || n > MaxElements(ops->elementSize)) return false;
    if (n > 0 && !first) return false;
    auto copy = [&](void* destination) {
        if (n == 0) return;
        if (copyManyFn) {
            copyManyFn(destination, first, static_cast<int>(n));
        } else {
            CopyManyWith(*ops, destination, first, static_cast<int>(n));
        }
    };
    // Reusing the storage destroys the old elements before copying, which is allowed only if the
    // source range does not lie among them.
    if (n <= capacity && !Overlaps(first, n)) {
        DestroyRange(0, count);
        // The count stays at zero while copying, as no live elements exist at that point.
        count = 0;
        copy(items);
        count = static_cast<std::int32_t>(n);
        return true;
    }
    // Fresh storage: the range does not fit, or lies in the elements about to be destroyed.
    const std::int64_t newCapacity = n > capacity ? n : capacity;
    void* block = nullptr;
    if (!AllocateElements(newCapacity, ops->elementSize, &block)) return false;
    copy(block);
    Replace(block, static_cast<int>(n), static_cast<int>(newCapacity));
    return true;
}

// Destroys the elements but keeps the storage for later use.
void KrzGenericArray::Clear() noexcept
{
    if (!Usable()) return;
    DestroyRange(0, count);
    count = 0;
}

bool KrzGenericArray::Resize(int n, ConstructManyFn constructMany) noexcept
{
    if (!Usable() || n < 0) return false;
    if (n == count) return true;
    if (n < count) {
        DestroyRange(n, count - n);
        count = n;
        return true;
    }
    if (n > capacity && !SetCapacity(n)) return false;
    // Without a constructor function the new elements are counted with their memory unset, and the
    // caller has to fill them.
    if (constructMany) constructMany(Byte(count), n - count);
    count = n;
    return true;
}

bool KrzGenericArray::ResizeFilled(int n, const void* prototype) noexcept
{
    if (!Usable() || n < 0) return false;
    // Shrinking needs no prototype, so null is accepted here and refused only for growth.
    if (n <= count) return Resize(n);
    if (!prototype) return false;
    const bool aliased = Contains(prototype);
    const std::uintptr_t aliasOffset = aliased ? Address(prototype) - Address(items) : 0;
    if (n > capacity && !SetCapacity(n)) return false;
    // The prototype was an element of this array, and its address has to be rebuilt from its
    // offset after the reallocation.
    if (aliased) prototype = static_cast<unsigned char*>(items) + aliasOffset;
    for (std::int64_t i = count; i < n; ++i) CopyOneWith(*ops, Byte(i), prototype);
    count = n;
    return true;
}

bool KrzGenericArray::Reserve(int n) noexcept
{
    if (!Usable() || n < 0) return false;
    return n <= capacity || SetCapacity(n);
}

// The returned slot is already counted but not constructed; the caller must write it.
void* KrzGenericArray::AppendSlot() noexcept
{
    if (!Usable()) return nullptr;
    if (count < capacity) return Byte(count++);  // the common case: room at the end
    return OpenGap(count, 1, true, nullptr);
}

void* KrzGenericArray::AppendWith(ConstructFn construct) noexcept
{
    void* slot = AppendSlot();
    if (!slot || !construct) return slot;
    return construct(slot);
}

void* KrzGenericArray::AppendWithArg(const void* argument, ConstructWithArgFn construct) noexcept
{
    if (!Usable()) return nullptr;
    // Passing the address of `argument` lets OpenGap correct it when it points into this array, so
    // the constructor reads the moved element.
    void* slot = OpenGap(count, 1, true, &argument);
    if (!slot || !construct) return slot;
    return construct(slot, argument);
}

void* KrzGenericArray::AppendCopy(const void* source) noexcept
{
    if (!Usable() || !source) return nullptr;
    void* slot = OpenGap(count, 1, true, &source);
    return slot ? CopyOneWith(*ops, slot, source) : nullptr;
}

void* KrzGenericArray::AppendPointer(void* value) noexcept
{
    // The pointer value itself becomes the element, which works only when elements have the size
    // of a pointer.
    if (ElementSize() != int(sizeof(void*))) return nullptr;
    void* slot = AppendSlot();
    if (slot) std::memcpy(slot, &value, sizeof(value));
    return slot;
}

// Expects a count that the caller has already raised by one, and writes the last slot. With count
// 9 and capacity 8, the count goes back to 8, growth gives capacity 16, the count returns to 9 and
// the value lands at index 8.
void* KrzGenericArray::AppendPointerGrow(void* value) noexcept
{
    if (ElementSize() != int(sizeof(void*)) || count <= 0) return nullptr;
    if (count > capacity) {
        const std::int64_t wanted = count;
        count = capacity;  // the slot is not there until the growth succeeds
        // On refusal the count stays at the capacity, so it does not cover a slot without storage.
        if (wanted != std::int64_t(capacity) + 1 || !GrowForOne()) return nullptr;
        count = static_cast<std::int32_t>(wanted);
    }
    void* slot = Byte(count - 1);
    std::memcpy(slot, &value, sizeof(value));
    return slot;
}

bool KrzGenericArray::AppendAll(const KrzGenericArray& other) noexcept
{
    if (!AdoptOpsOf(other)) return false;
    // Read before this array's count changes, so appending an array to itself copies just the
    // original elements: 3 become 6.
    const int otherCount = other.count;
    const std::int64_t total = std::int64_t(count) + otherCount;
    // Sets the capacity to exactly the total, giving up spare room; two empty arrays end up with
    // no storage.
    if (!SetCapacity(total)) return false;
    // When other is this array its items moved with the reallocation.
    if (otherCount > 0) CopyManyWith(*ops, Byte(count), other.items, otherCount);
    count = static_cast<std::int32_t>(total);
    return true;
}

void* KrzGenericArray::InsertSlotAt(void* position) noexcept
{
    // The end position is accepted as well, which makes the insertion an append.
    const std::int64_t index = IndexOf(position);
    if (index < 0) return nullptr;
    return OpenGap(index, 1, true, nullptr);
}

void* KrzGenericArray::InsertAt(void* position, ConstructFn construct) noexcept
{
    void* slot = InsertSlotAt(position);
    if (!slot || !construct) return slot;
    return construct(slot);
}

void* KrzGenericArray::InsertWithArgAt(void* position, const void* argument, ConstructWithArgFn construct) noexcept
{
    const std::int64_t index = IndexOf(position);
    if (index < 0) return nullptr;
    void* slot = OpenGap(index, 1, true, &argument);
    if (!slot || !construct) return slot;
    return construct(slot, argument);
}

void* KrzGenericArray::InsertCopyAt(void* position, const void* source) noexcept
{
    const std::int64_t index = IndexOf(position);
    if (index < 0 || !source) return nullptr;
    // OpenGap redirects `source` if it lies in this array: inserting a copy of element 2 at the
    // front reads it from index 3.
    void* slot = OpenGap(index, 1, true, &source);
    return slot ? CopyOneWith(*ops, slot, source) : nullptr;
}

void* KrzGenericArray::InsertPointerAt(void* position, void* value) noexcept
{
    if (ElementSize() != int(sizeof(void*))) return nullptr;
    void* slot = InsertSlotAt(position);
    if (slot) std::memcpy(slot, &value, sizeof(value));
    return slot;
}

bool KrzGenericArray::InsertCopies(void* position, int n, const void* prototype) noexcept
{
    const std::int64_t index = IndexOf(position);
    if (index < 0 || n < 0) return false;
    if (n == 0) return true;
    if (!prototype) return false;
    // Grows to exactly the needed size rather than by the one-element rule. The prototype is
    // followed as in a single insertion.
    void* slot = OpenGap(index, n, false, &prototype);
    if (!slot) return false;
    for (std::int64_t i = 0; i < n; ++i) CopyOneWith(*ops, Byte(index + i), prototype);
    return true;
}

bool KrzGenericArray::InsertRange(void* position, const void* first, const void* last) noexcept
{
    return InsertRange(position, first, last, nullptr, nullptr);
}

bool KrzGenericArray::InsertRange(void* position, const void* first, const void* last, DistanceFn distanceFn,
                                  CopyManyFn copyManyFn) noexcept
{
    const std::int64_t index = IndexOf(position);
    if (index < 0) return false;
    const std::int64_t n = RangeLength(first, last, distanceFn);
    if (n < 0 || n > MaxElements(ops->elementSize)) return false;
    if (n == 0) return true;
    if (!first) return false;
    if (Overlaps(first, n)) {
        // The range would move under the tail shift: copy it out first.
        KrzGenericArray scratch(ops);
        if (!scratch.Assign(first, last, distanceFn, copyManyFn)) return false;
        if (!OpenGap(index, n, false, nullptr)) return false;
        // The finished copies are moved over as bytes, with no second call to the table's copy
        // functions.
        std::memcpy(Byte(index), scratch.items, static_cast<std::size_t>(n * ops->elementSize));
        scratch.count = 0;  // the elements now live in this array
        return true;
    }
    if (!OpenGap(index, n, false, nullptr)) return false;
    if (copyManyFn) {
        copyManyFn(Byte(index), first, static_cast<int>(n));
    } else {
        CopyManyWith(*ops, Byte(index), first, static_cast<int>(n));
    }
    return true;
}

bool KrzGenericArray::PopBack() noexcept
{
    if (!Usable() || count <= 0) return false;
    // Single removals use destroyOne, while DestroyRange uses destroyMany, and neither falls back
    // on the other. A table whose elements need destruction must therefore supply both.
    --count;
    if (ops->destroyOne) ops->destroyOne(Byte(count));
    return true;
}

bool KrzGenericArray::EraseAt(void* position) noexcept
{
    const std::int64_t index = IndexOf(position);
    // The end position is a valid index for IndexOf but has no element to erase.
    if (index < 0 || index >= count) return false;
    --count;
    if (ops->destroyOne) ops->destroyOne(Byte(index));
    // The count is already lowered: erasing index 1 of 5 leaves 4, and 4 - 1 = 3 elements move
    // down by one.
    std::memmove(Byte(index), Byte(index + 1), static_cast<std::size_t>((count - index) * ops->elementSize));
    return true;
}

bool KrzGenericArray::EraseRange(void* first, void* last) noexcept
{
    const std::int64_t begin = IndexOf(first);
    const std::int64_t end = IndexOf(last);
    if (begin < 0 || end < begin) return false;
    const std::int64_t n = end - begin;
    if (n == 0) return true;
    count -= static_cast<std::int32_t>(n);
    DestroyRange(begin, n);
    // Closes the hole by moving the tail down. Erasing indices 1 and 2 of 6 leaves a count of 4,
    // so 3 elements move from index 3 to index 1. The capacity does not change.
    std::memmove(Byte(begin), Byte(end), static_cast<std::size_t>((count - begin) * ops->elementSize));
    return true;
}

} // namespace krzsdk
