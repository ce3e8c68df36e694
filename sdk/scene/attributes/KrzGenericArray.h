// KrzGenericArray: a type-erased growable array whose elements are built, copied, destroyed and
// measured through a shared table of element operations (KrzElementOps). Elements are relocated with
// byte moves, so they must be relocatable. Nothing throws: an operation that cannot allocate, or is
// given a count, size or position outside the array, leaves it unchanged and returns false or null.
#pragma once

#include <cstdint>

namespace krzsdk {

// Element operations of one element type; a static table shared by every array of that type.
// A null copy entry copies bytes, a null distance measures bytes; null destroy entries do nothing.
struct KrzElementOps {
    void* (*copyOne)(void* destination, const void* source);
    void (*copyMany)(void* destination, const void* source, int n);
    void (*destroyOne)(void* element);
    void (*destroyMany)(void* items, int n);
    int (*distance)(const void* last, const void* first);  // elements from first up to last
    std::int32_t elementSize;                                // bytes of one element
};

// Largest storage an array takes (its count stays a 32-bit signed value as well).
inline constexpr std::int64_t KrzGenericArrayMaxBytes = INT32_MAX;

class KrzGenericArray {
public:
    using ConstructManyFn = void (*)(void* items, int n);
    using ConstructFn = void* (*)(void* slot);
    using ConstructWithArgFn = void* (*)(void* slot, const void* argument);
    using DistanceFn = int (*)(const void* last, const void* first);
    using CopyManyFn = void (*)(void* destination, const void* source, int n);

    KrzGenericArray() noexcept = default;
    explicit KrzGenericArray(const KrzElementOps* elementOps) noexcept : ops(elementOps) {}
    ~KrzGenericArray() { Destroy(); }
    KrzGenericArray(const KrzGenericArray&) = delete;
    KrzGenericArray& operator=(const KrzGenericArray&) = delete;

    // Construction. Each builds its new content first and only then destroys what the array held,
    // so a failure leaves the old content in place.
    // count = capacity = n (no storage for n <= 0), then constructMany(items, n) when given.
    bool Construct(int n, ConstructManyFn constructMany, const KrzElementOps* elementOps) noexcept;
    // count = capacity = n, each element copied from the prototype; n <= 0 gives an empty array.
    bool ConstructFilled(int n, const void* prototype, const KrzElementOps* elementOps) noexcept;
    // The other array's table and a copy of its elements.
    bool CopyConstruct(const KrzGenericArray& other) noexcept;
    // Destroys every element and releases the storage; the array is then empty and reusable.
    void Destroy() noexcept;
    // Exchanges items, count and capacity (not the tables); false when the element sizes differ.
    bool Swap(KrzGenericArray& other) noexcept;
    // A copy of the other array's elements, in storage of exactly its count.
    bool AssignFrom(const KrzGenericArray& other) noexcept;
    // The elements first ... last (which may lie in this array), through the given or the table's
    // distance and copy functions; storage grows to exactly their count when needed.
    bool Assign(const void* first, const void* last) noexcept;
    bool Assign(const void* first, const void* last, DistanceFn distanceFn, CopyManyFn copyManyFn) noexcept;

    // Size.
    void Clear() noexcept;
    bool Resize(int n, ConstructManyFn constructMany = nullptr) noexcept;
    bool ResizeFilled(int n, const void* prototype) noexcept;
    bool Reserve(int n) noexcept;

    // Appending one element: capacity grows by 8 below 32, else doubles. The slot forms return the
    // new slot (or the construct function's result), null on failure. A source or prototype may be
    // an element of this array.
    void* AppendSlot() noexcept;
    void* AppendWith(ConstructFn construct) noexcept;
    void* AppendWithArg(const void* argument, ConstructWithArgFn construct) noexcept;
    void* AppendCopy(const void* source) noexcept;
    void* AppendPointer(void* value) noexcept;  // arrays of pointers only
    // For a caller that has already counted the new element in a full array: grows by the
    // one-element rule and stores value in the last slot. On failure the caller's count is taken
    // back, so count never exceeds capacity.
    void* AppendPointerGrow(void* value) noexcept;
    // Reallocates to exactly count + other.count, even when the storage was large enough.
    bool AppendAll(const KrzGenericArray& other) noexcept;

    // Inserting before `position`, an element address in [Begin(), End()]. Slot forms return the
    // freed slot (after the move), null on failure or for a position outside the array.
    void* InsertSlotAt(void* position) noexcept;
    void* InsertAt(void* position, ConstructFn construct) noexcept;
    void* InsertWithArgAt(void* position, const void* argument, ConstructWithArgFn construct) noexcept;
    void* InsertCopyAt(void* position, const void* source) noexcept;
    void* InsertPointerAt(void* position, void* value) noexcept;
    bool InsertCopies(void* position, int n, const void* prototype) noexcept;
    bool InsertRange(void* position, const void* first, const void* last) noexcept;
    bool InsertRange(void* position, const void* first, const void* last, DistanceFn distanceFn,
                     CopyManyFn copyManyFn) noexcept;

    // Removing; false (nothing changed) for an empty array or a position outside it.
    bool PopBack() noexcept;
    bool EraseAt(void* position) noexcept;
    bool EraseRange(void* first, void* last) noexcept;

    // Access.
    int Count() const noexcept { return count; }
    int Capacity() const noexcept { return capacity; }
    int ElementSize() const noexcept { return ops ? ops->elementSize : 0; }
    void* Begin() const noexcept { return items; }
    void* End() const noexcept;
    void* At(int index) const noexcept;  // null outside [0, count)

    // Readable as they are; changed only through the operations above.
    void* items = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    const KrzElementOps* ops = nullptr;

private:
    bool Usable() const noexcept { return ops && ops->elementSize > 0; }
    unsigned char* Byte(std::int64_t index) const noexcept;
    std::int64_t IndexOf(const void* position) const noexcept;  // -1 unless an element boundary
    bool Contains(const void* pointer) const noexcept;
    bool Overlaps(const void* first, std::int64_t n) const noexcept;
    std::int64_t RangeLength(const void* first, const void* last, DistanceFn distanceFn) const noexcept;
    bool AdoptOpsOf(const KrzGenericArray& other) noexcept;
    bool SetCapacity(std::int64_t n) noexcept;
    bool GrowForOne() noexcept;
    void* OpenGap(std::int64_t index, std::int64_t n, bool oneElementRule, const void** alias) noexcept;
    void DestroyRange(std::int64_t index, std::int64_t n) noexcept;
    void Replace(void* newItems, int newCount, int newCapacity) noexcept;
};

// A pointer and a 32-bit value (a position in an array), initialised from both.
struct KrzGenericArrayPosition {
    void* pointer = nullptr;
    std::int32_t position = 0;

    KrzGenericArrayPosition() noexcept = default;
    KrzGenericArrayPosition(void* pointerValue, std::int32_t positionValue) noexcept
        : pointer(pointerValue), position(positionValue) {}
};

} // namespace krzsdk
