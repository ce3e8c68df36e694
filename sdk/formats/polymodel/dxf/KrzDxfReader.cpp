// The DXF reader.
#include "formats/polymodel/dxf/KrzDxfReader.h"

#include "formats/polymodel/KrzPolyModelScene.h"
#include "foundation/KrzPath.h"
#include "formats/polymodel/KrzPolyModelText.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/detail/KrzKeyedHash.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectNameRecord.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzClassBlueprint.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

constexpr const char* kDerivationOption = "Import|AdvOptGrp|Dxf|ObjectDerivation";
constexpr const char* kWeldOption = "Import|AdvOptGrp|Dxf|WeldVertices";
constexpr const char* kReferenceNodeOption = "Import|AdvOptGrp|Dxf|ReferenceNode";
constexpr double kTolerance = 1e-6;
constexpr std::int64_t kProgressBytes = 64 << 10;

template <typename T, typename... Args>
T* NewInHeap(Args&&... args) noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory != nullptr ? ::new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

template <typename T>
void DeleteInHeap(T* object) noexcept
{
    if (object == nullptr) return;
    object->~T();
    KrzFree(object);
}

KrzVector4 FilePoint(double x, double y, double z) noexcept
{
    return KrzVector4(x, z, -y, 1.0);
}

bool Coincide(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return std::fabs(a.x - b.x) <= kTolerance && std::fabs(a.y - b.y) <= kTolerance && std::fabs(a.z - b.z) <= kTolerance;
}

std::int32_t ClampIndex(std::int64_t value) noexcept
{
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// The points of one face list hashed by cells of four times the weld tolerance: a point within the
// tolerance of a corner lies in the cells the corner's tolerance box touches, so the first match
// of the list is found without a scan of every point. The cells are centred on multiples of their
// width, so a round coordinate (the common case in drawings) has its box in one cell on that axis;
// any other spans two on an axis half the time. That is 1 to about 3.4 look-ups a corner (cells of
// twice the tolerance, with edges on round values, took 8), and a cell still holds at most
// 5 x 5 x 5 points that no weld joins.
class WeldGrid {
public:
    WeldGrid() noexcept = default;
    ~WeldGrid() { KrzFree(mSlots); }
    WeldGrid(const WeldGrid&) = delete;
    WeldGrid& operator=(const WeldGrid&) = delete;

    // The lowest index of a point within the tolerance of p, or -1.
    int Find(const KrzVector4& p, const KrzArray<KrzVector4>& points) const noexcept
    {
        if (mCount == 0 || !Finite(p)) return -1;
        std::int64_t low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = Cell(p[axis] - kTolerance);
            high[axis] = Cell(p[axis] + kTolerance);
        }
        int best = -1;
        for (std::int64_t x = low[0]; x <= high[0]; ++x) {
            for (std::int64_t y = low[1]; y <= high[1]; ++y) {
                for (std::int64_t z = low[2]; z <= high[2]; ++z) {
                    const Slot* slot = Lookup(x, y, z);
                    if (slot == nullptr) continue;
                    // Chains run in index order: the first match is the cell's lowest.
                    for (std::int32_t i = slot->head; i >= 0; i = mNext[i]) {
                        if (best >= 0 && i >= best) break;
                        if (Coincide(points[i], p)) {
                            best = i;
                            break;
                        }
                    }
                }
            }
        }
        return best;
    }

    // Registers point `index` (indices come in increasing order); false when memory is short.
    bool Insert(const KrzVector4& p, std::int32_t index) noexcept
    {
        while (mNext.GetCount() <= index) {
            if (mNext.Add(-1) < 0) return false;
        }
        // Points that can match nothing (NaN or infinite parts) need no cell.
        if (!Finite(p)) return true;
        if ((std::uint64_t(mCount) + 1) * 2 > mCapacity && !Grow()) return false;
        Slot* slot = Place(Cell(p.x), Cell(p.y), Cell(p.z));
        if (slot->head < 0) {
            slot->head = slot->tail = index;
            ++mCount;
        } else {
            mNext[slot->tail] = index;
            slot->tail = index;
        }
        return true;
    }

private:
    struct Slot {
        std::int64_t x, y, z;
        std::int32_t head;  // -1 while free
        std::int32_t tail;
    };

    static bool Finite(const KrzVector4& p) noexcept
    {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    }
    static constexpr double kCellWidth = 4.0 * kTolerance;

    static std::int64_t Cell(double value) noexcept
    {
        const double scaled = value / kCellWidth + 0.5;
        constexpr double kLimit = 4611686018427387904.0;  // 2^62
        if (!(scaled > -kLimit)) return -(std::int64_t(1) << 62);
        if (!(scaled < kLimit)) return std::int64_t(1) << 62;
        // The floor by truncation: std::floor is a library call without SSE4.1.
        std::int64_t cell = static_cast<std::int64_t>(scaled);
        if (static_cast<double>(cell) > scaled) --cell;
        return cell;
    }
    std::uint32_t Hash(std::int64_t x, std::int64_t y, std::int64_t z) const noexcept
    {
        const std::int64_t key[3] = {x, y, z};
        return static_cast<std::uint32_t>(detail::KrzKeyedHash(key, sizeof key));
    }
    const Slot* Lookup(std::int64_t x, std::int64_t y, std::int64_t z) const noexcept
    {
        const std::uint32_t mask = mCapacity - 1;
        for (std::uint32_t i = Hash(x, y, z) & mask;; i = (i + 1) & mask) {
            const Slot& slot = mSlots[i];
            if (slot.head < 0) return nullptr;
            if (slot.x == x && slot.y == y && slot.z == z) return &slot;
        }
    }
    Slot* Place(std::int64_t x, std::int64_t y, std::int64_t z) noexcept
    {
        const std::uint32_t mask = mCapacity - 1;
        for (std::uint32_t i = Hash(x, y, z) & mask;; i = (i + 1) & mask) {
            Slot& slot = mSlots[i];
            if (slot.head < 0) {
                slot.x = x;
                slot.y = y;
                slot.z = z;
                return &slot;
            }
            if (slot.x == x && slot.y == y && slot.z == z) return &slot;
        }
    }
    bool Grow() noexcept
    {
        const std::uint64_t capacity = mCapacity == 0 ? 64 : std::uint64_t(mCapacity) * 2;
        if (capacity > (std::uint64_t(1) << 31)) return false;
        auto* slots = static_cast<Slot*>(KrzMalloc(sizeof(Slot) * capacity));
        if (slots == nullptr) return false;
        for (std::uint64_t i = 0; i < capacity; ++i) slots[i].head = -1;
        Slot* old = mSlots;
        const std::uint32_t oldCapacity = mCapacity;
        mSlots = slots;
        mCapacity = static_cast<std::uint32_t>(capacity);
        for (std::uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].head < 0) continue;
            Slot* slot = Place(old[i].x, old[i].y, old[i].z);
            slot->head = old[i].head;
            slot->tail = old[i].tail;
        }
        KrzFree(old);
        return true;
    }

    Slot* mSlots = nullptr;
    std::uint32_t mCapacity = 0;  // zero or a power of two
    std::uint32_t mCount = 0;
    KrzArray<std::int32_t> mNext;
};

} // namespace

struct KrzDxfReader::KrzDxfFaceList {
    KrzArray<KrzVector4> points;
    KrzArray<std::int32_t> records;
    WeldGrid* grid = nullptr;
    // The last corners welded and their points. Points are only appended, so the lowest index
    // within the tolerance of a corner never changes once the corner has one: a corner met again
    // (faces of a mesh share corners with the faces just before) needs no look-up in the grid.
    struct RecentCorner {
        double x, y, z;
        std::int32_t index;
    };
    static constexpr int kRecentCorners = 8;
    RecentCorner recent[kRecentCorners] = {};
    int recentCount = 0;
    int recentNext = 0;
    bool weld = false;
    bool failed = false;

    explicit KrzDxfFaceList(bool welding) noexcept : weld(welding)
    {
        if (records.Add(0) < 0 || records.Add(0) < 0) failed = true;
    }
    ~KrzDxfFaceList() { DeleteInHeap(grid); }
    KrzDxfFaceList(const KrzDxfFaceList&) = delete;
    KrzDxfFaceList& operator=(const KrzDxfFaceList&) = delete;

    // Appends a point (a POLYLINE vertex, or an unwelded corner); its index, or -1.
    std::int32_t AppendPoint(const KrzVector4& p) noexcept
    {
        const int index = points.Add(p);
        if (index < 0) {
            failed = true;
            return -1;
        }
        if (grid != nullptr && !grid->Insert(p, index)) {
            failed = true;
            return -1;
        }
        return index;
    }
    // A 3DFACE corner: the first point within the tolerance with welding on, else a new point.
    // The grid is made at the first corner, over the points so far: a list of POLYLINE vertices
    // alone is never searched and needs none.
    std::int32_t CornerPoint(const KrzVector4& p) noexcept
    {
        if (weld) {
            if (grid == nullptr) {
                grid = NewInHeap<WeldGrid>();
                if (grid == nullptr) {
                    failed = true;
                    return -1;
                }
                for (int i = 0; i < points.GetCount(); ++i) {
                    if (!grid->Insert(points[i], i)) {
                        failed = true;
                        return -1;
                    }
                }
            }
            for (int i = 0; i < recentCount; ++i) {
                const RecentCorner& corner = recent[i];
                if (corner.x == p.x && corner.y == p.y && corner.z == p.z) return corner.index;
            }
            const int found = grid->Find(p, points);
            if (found >= 0) {
                Remember(p, found);
                return found;
            }
        }
        const std::int32_t index = AppendPoint(p);
        // A point with a NaN or infinite part joins no other: never remembered.
        if (weld && index >= 0 && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) Remember(p, index);
        return index;
    }
    void Remember(const KrzVector4& p, std::int32_t index) noexcept
    {
        recent[recentNext] = {p.x, p.y, p.z, index};
        recentNext = (recentNext + 1) % kRecentCorners;
        if (recentCount < kRecentCorners) ++recentCount;
    }
    void Record(std::int32_t value) noexcept
    {
        if (records.Add(value) < 0) failed = true;
    }
};

// --- Slots ---------------------------------------------------------------------------------------

KrzDxfReader::KrzDxfReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status)
{}

KrzDxfReader::KrzDxfReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status)
{
    if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
}

KrzDxfReader::~KrzDxfReader()
{
    CloseFile();
    DeleteInHeap(mLines);
    for (KrzString* name : mOpenBlocks) DeleteInHeap(name);
}

bool KrzDxfReader::OpenFile(const char* name)
{
    if (mFile.IsOpen()) CloseFile();
    if (name == nullptr || !mFile.Open(name, KrzFile::ReadOnly, true)) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    mFileName = name;
    return true;
}

bool KrzDxfReader::CloseFile()
{
    if (mFile.IsOpen()) mFile.Close();
    mFileName.Clear();
    return true;
}

bool KrzDxfReader::IsOpen()
{
    return mFile.IsOpen();
}

bool KrzDxfReader::GetOptions(bool)
{
    return true;
}

void KrzDxfReader::AddDetail(const char* text) noexcept
{
    KrzPolyModelAddFileDetail(GetManager(), text);
}

// --- Groups and values ------------------------------------------------------------------------------

namespace {

bool IsBlankByte(char c) noexcept
{
    // Most bytes lie above the blanks: one comparison tells them.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (byte == ' ' || (byte >= '\t' && byte <= '\r'));
}

// The code of a group as the decimal integer that starts `text` after blanks, clamped to 32
// bits; false (the code left as it was) when no digit follows.
bool ParseCode(const char* p, const char* end, std::int32_t& code) noexcept
{
    KrzTextCursor cursor(p, end);
    return KrzScanInt(cursor, code, true);
}

// The first word of [p, end) after blanks.
void FirstWord(const char* p, const char* end, const char*& word, std::size_t& length) noexcept
{
    while (p < end && IsBlankByte(*p)) ++p;
    word = p;
    while (p < end && !IsBlankByte(*p)) ++p;
    length = static_cast<std::size_t>(p - word);
}

// A blank that does not end a line.
bool IsLineBlank(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f');
}

bool IsLineEnd(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= '\r' && (byte == '\n' || byte == '\r');
}

// The start of the line after the line end at `p` (p < end), or null when a "\r" ends the span
// and may still pair with a "\n" after it.
const char* AfterLineEnd(const char* p, const char* end) noexcept
{
    if (*p == '\n') return p + 1;
    if (p + 1 >= end) return nullptr;
    return p[1] == '\n' ? p + 2 : p + 1;
}

// The first byte at or below ' ' in [p, limit), or limit: eight bytes at a time where eight are
// left (a byte below 0x21 sets its high bit in (x - 0x21..21) & ~x; a borrow only marks bytes
// above the first such byte, so the lowest mark is exact).
[[gnu::always_inline]] inline const char* FindByteAtOrBelowSpace(const char* p, const char* limit) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        while (limit - p >= 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, p, sizeof bytes);
            const std::uint64_t marks = (bytes - kOnes * 0x21) & ~bytes & (kOnes * 0x80);
            if (marks != 0) return p + (std::countr_zero(marks) >> 3);
            p += 8;
        }
    }
    while (p < limit && static_cast<unsigned char>(*p) > ' ') ++p;
    return p;
}

// A group as it lies in the block read: its code when the code line has digits, the first word of
// its value line, and where the next group starts.
struct KrzDxfGroupSpan {
    bool coded = false;
    std::int32_t code = 0;
    const char* word = nullptr;
    std::size_t length = 0;
    const char* next = nullptr;
};

// Splits the group that starts at `begin` (before `end`): the code clamped to 32 bits. Each byte is
// looked at once, each line only up to the longest length it may have. False, `group` to be
// ignored, for a group that runs past `end`, a "\r" at `end` that may pair with a "\n" after it,
// or a line longer than the value buffer: those are left to the line reader.
[[gnu::always_inline]] inline bool SplitGroup(const char* begin, const char* end, KrzDxfGroupSpan& group) noexcept
{
    constexpr std::ptrdiff_t kLongest = static_cast<std::ptrdiff_t>(KrzDxfReader::kTextBufferSize) - 1;
    const char* limit = end - begin > kLongest + 1 ? begin + kLongest + 1 : end;
    const char* p = begin;
    while (p < limit && IsLineBlank(*p)) ++p;
    const char* valueLine = nullptr;
    // Most code lines are one or two digits and a "\n".
    const unsigned first = static_cast<unsigned char>(p < limit ? *p : 0) - unsigned('0');
    if (limit - p >= 3 && first <= 9 && p[1] == '\n') {
        group.coded = true;
        group.code = static_cast<std::int32_t>(first);
        valueLine = p + 2;
    } else if (const unsigned second = limit - p >= 3 ? static_cast<unsigned char>(p[1]) - unsigned('0') : 10;
               first <= 9 && second <= 9 && p[2] == '\n') {
        group.coded = true;
        group.code = static_cast<std::int32_t>(first * 10 + second);
        valueLine = p + 3;
    } else {
        bool negative = false;
        if (p < limit && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        const char* digits = p;
        // Past the 32-bit range the magnitude stays at a value the clamp below treats alike.
        constexpr std::int64_t kBeyond = std::int64_t(INT32_MAX) + 2;
        std::int64_t magnitude = 0;
        unsigned digit = 0;
        for (; p < limit && (digit = static_cast<unsigned char>(*p) - unsigned('0')) <= 9; ++p)
            magnitude = std::min(magnitude * 10 + digit, kBeyond);
        group.coded = p > digits;
        if (group.coded) {
            const std::int64_t value = negative ? -magnitude : magnitude;
            group.code = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
        }
        while (p < limit && !IsLineEnd(*p)) ++p;
        if (p >= limit) return false;
        valueLine = AfterLineEnd(p, end);
        if (valueLine == nullptr) return false;
    }
    limit = end - valueLine > kLongest + 1 ? valueLine + kLongest + 1 : end;
    p = valueLine;
    while (p < limit && IsLineBlank(*p)) ++p;
    const char* word = p;
    p = FindByteAtOrBelowSpace(p, limit);
    const char* next = nullptr;
    const char* wordEnd = p;
    if (p < limit && *p == '\n') {
        next = p + 1;
    } else {
        while (p < limit && !IsBlankByte(*p)) p = FindByteAtOrBelowSpace(p + 1, limit);
        wordEnd = p;
        while (p < limit && !IsLineEnd(*p)) ++p;
        if (p >= limit) return false;
        next = AfterLineEnd(p, end);
        if (next == nullptr) return false;
    }
    group.word = word;
    group.length = static_cast<std::size_t>(wordEnd - word);
    group.next = next;
    return true;
}

bool IsEofWord(const char* word, std::size_t length) noexcept
{
    // As ValueIs("EOF"): the word up to its first NUL byte.
    return length >= 3 && word[0] == 'E' && word[1] == 'O' && word[2] == 'F' && (length == 3 || word[3] == '\0');
}

} // namespace

bool KrzDxfReader::ReadGroupInBlock() noexcept
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!mLines->PeekBuffered(begin, end)) return false;
    KrzDxfGroupSpan group;
    if (!SplitGroup(begin, end, group)) return false;
    if (group.coded) mCode = group.code;
    mValue = group.word;
    mValueLength = group.length;
    mLines->SkipBuffered(static_cast<std::size_t>(group.next - begin));
    return true;
}

void KrzDxfReader::SkipUnindexedGroups() noexcept
{
    // While the blocks are indexed, a group whose code is neither 0 nor (with a block name
    // awaited) 2 and whose value is not "EOF" changes nothing but the code carried to the next
    // group; those are passed over in one run through the block read, stopping before any other
    // group and before the group at which progress is next reported, which ReadGroup reads.
    if (!mIndexing || mGroupHeld) return;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!mLines->PeekBuffered(begin, end)) return;
    const std::int64_t start = mLines->Tell();
    const std::int64_t reportAt = mReportedUpTo + kProgressBytes;
    std::int32_t code = mCode;
    const char* p = begin;
    for (;;) {
        if (start + (p - begin) >= reportAt) break;
        KrzDxfGroupSpan group;
        if (!SplitGroup(p, end, group)) break;
        const std::int32_t groupCode = group.coded ? group.code : code;
        if (groupCode == 0 || (groupCode == 2 && mAwaitingBlockName) || IsEofWord(group.word, group.length)) break;
        code = groupCode;
        p = group.next;
    }
    if (p == begin) return;
    mCode = code;
    mLines->SkipBuffered(static_cast<std::size_t>(p - begin));
}

bool KrzDxfReader::ReadGroup() noexcept
{
    if (mGroupHeld) {
        mGroupHeld = false;
        return true;
    }
    mGroupStart = mLines->Tell();
    // Progress in steps of 64 KiB of the file; the block look-ups that seek back add
    // nothing. A cancel ends the groups.
    if (mGroupStart >= mReportedUpTo + kProgressBytes) {
        if (!mProgress.Step(static_cast<double>(mGroupStart - mReportedUpTo))) return false;
        mReportedUpTo = mGroupStart;
    }
    if (!ReadGroupInBlock() && !ReadGroupByLines()) return false;
    if (mIndexing) IndexGroup();
    return true;
}

bool KrzDxfReader::ReadGroupByLines() noexcept
{
    const char* text = nullptr;
    std::size_t length = 0;
    // The rest of a line longer than the buffer is read past, never taken for the next line.
    if (!mLines->NextLine(text, length, kTextBufferSize, true)) return false;
    // A code line with no digits leaves the previous code.
    ParseCode(text, text + length, mCode);
    if (!mLines->NextLine(text, length, kTextBufferSize, true)) return false;
    // The value is the line's first word, lent from the line reader until the next group.
    FirstWord(text, text + length, mValue, mValueLength);
    return true;
}

KrzString KrzDxfReader::ValueText() const noexcept
{
    return KrzString(mValue, ValueTextLength());
}

std::size_t KrzDxfReader::ValueTextLength() const noexcept
{
    // As a C text the value ends at its first NUL byte.
    const void* nul = std::memchr(mValue, '\0', mValueLength);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - mValue) : mValueLength;
}

void KrzDxfReader::CopyValueTo(char* buffer) const noexcept
{
    const std::size_t length = ValueTextLength();
    std::memcpy(buffer, mValue, length);
    buffer[length] = '\0';
}

namespace {

// A value that is all a plain decimal ("-0.498178", "12", "3."): at most 19 digits, at most 22
// after the point and a mantissa up to 2^53, so that the mantissa and the power of ten are exact
// doubles and one division gives the correctly rounded value, the double the foundation's scan
// gives. False for anything else, which goes to that scan.
bool PlainDecimalValue(const char* p, const char* end, double& value) noexcept
{
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    std::uint64_t mantissa = 0;
    const char* first = p;
    unsigned digit = 0;
    for (; p < end && (digit = static_cast<unsigned char>(*p) - unsigned('0')) <= 9; ++p) mantissa = mantissa * 10 + digit;
    std::ptrdiff_t fraction = 0;
    std::ptrdiff_t count = p - first;
    if (p < end && *p == '.') {
        const char* point = ++p;
        for (; p < end && (digit = static_cast<unsigned char>(*p) - unsigned('0')) <= 9; ++p) mantissa = mantissa * 10 + digit;
        fraction = p - point;
        count += fraction;
    }
    // The fraction's digits are among the at most 19, so within the 22 powers of ten.
    if (p != end || count == 0 || (count > 15 && (count > 19 || mantissa > (std::uint64_t(1) << 53)))) return false;
    const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

double KrzDxfReader::ValueAsDouble() const noexcept
{
    double plain = 0.0;
    if (PlainDecimalValue(mValue, mValue + mValueLength, plain)) return plain;
    KrzTextCursor cursor(mValue, mValue + mValueLength);
    double value = 0.0;
    return KrzScanDouble(cursor, value) ? value : 0.0;
}

inline std::int32_t KrzDxfReader::ValueAsInt() const noexcept
{
    // A value of at most nine digits and a sign needs no clamping.
    const char* p = mValue;
    const char* end = mValue + mValueLength;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p < end && end - p <= 9) {
        std::int32_t magnitude = 0;
        unsigned digit = 0;
        for (; p < end && (digit = static_cast<unsigned char>(*p) - unsigned('0')) <= 9; ++p)
            magnitude = magnitude * 10 + static_cast<std::int32_t>(digit);
        if (p == end) return negative ? -magnitude : magnitude;
    }
    KrzTextCursor cursor(mValue, mValue + mValueLength);
    std::int32_t value = 0;
    return KrzScanInt(cursor, value) ? value : 0;
}

std::int32_t KrzDxfReader::LayerColour(const char* layer) const noexcept
{
    const std::size_t length = std::strlen(layer);
    if (mLastLayerColour.Matches(layer, length)) return static_cast<std::int32_t>(mLastLayerColour.value);
    const int index = mLayerColours.Find(layer);
    const std::int32_t colour =
        index < 0 ? 0 : static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(mLayerColours.ValueAt(index)));
    mLastLayerColour.Remember(layer, length, colour);
    return colour;
}

std::int32_t KrzDxfReader::EntityColour(std::int32_t own, const char* layer) const noexcept
{
    if (own != 0) return own;
    const std::int32_t colour = LayerColour(layer);
    if (colour == INT32_MIN) return INT32_MAX;
    return colour < 0 ? -colour : colour;
}

void KrzDxfReader::ColorFromIndex(std::int32_t colour, double rgb[3]) noexcept
{
    static const double kBase[10][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1},
                                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0.502, 0.502, 0.502},
                                        {0.753, 0.753, 0.753}};
    rgb[0] = rgb[1] = rgb[2] = 0.0;
    if (colour >= 1 && colour <= 9) {
        for (int i = 0; i < 3; ++i) rgb[i] = kBase[colour][i];
        return;
    }
    if (colour >= 10 && colour <= 249) {
        static const double kA[8] = {4, 4, 4, 4, 4, 3, 2, 1};
        static const double kC[8] = {0, 1, 2, 3, 4, 4, 4, 4};
        static const double kBrightness[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
        int start = 10;
        if (colour >= 170) start = 170;
        else if (colour >= 90) start = 90;
        const int k = (colour - start) / 10;
        double channels[3] = {0, 0, 0};
        if (start == 10) {
            channels[0] = kA[k];
            channels[1] = kC[k];
        } else if (start == 90) {
            channels[1] = kA[k];
            channels[2] = kC[k];
        } else {
            channels[0] = kC[k];
            channels[2] = kA[k];
        }
        const double brightness = kBrightness[(colour % 10) / 2];
        for (int i = 0; i < 3; ++i) {
            const double v = colour % 2 != 0 ? 0.5 + channels[i] * 0.125 : channels[i] * 0.25;
            rgb[i] = v * brightness;
        }
        return;
    }
    if (colour >= 250 && colour <= 255) {
        const double grey = (colour % 10) * 0.134 + 0.33;
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
}

KrzSurfaceLambert* KrzDxfReader::ColourMaterial(std::int32_t colour) noexcept
{
    if (colour < 0 || colour > 255) return nullptr;
    if (mColourMaterials[colour] != nullptr) return mColourMaterials[colour];
    const KrzString name = KrzString("Material") + mMaterialCounter;
    KrzSurfaceLambert* material = KrzSurfaceLambert::Create(GetManager(), name.Text());
    if (material == nullptr) return nullptr;
    ++mMaterialCounter;
    double rgb[3];
    ColorFromIndex(colour, rgb);
    material->DiffuseColor.SetVector({rgb[0], rgb[1], rgb[2]});
    mColourMaterials[colour] = material;
    return material;
}

// --- Tables -------------------------------------------------------------------------------------------

bool KrzDxfReader::ReadTables() noexcept
{
    if (!ReadGroup()) return false;
    for (;;) {
        if (mCode == 0 && ValueIs("ENDSEC")) return true;
        if (ValueIs("EOF")) return false;
        if (!(mCode == 0 && ValueIs("TABLE"))) {
            if (!ReadGroup()) return false;
            continue;
        }
        if (!ReadGroup()) return false;
        const bool layers = mCode == 2 && ValueIs("LAYER");
        if (mCode != 0 && !ReadGroup()) return false;
        while (!(mCode == 0 && (ValueIs("ENDTAB") || ValueIs("ENDSEC"))) && !ValueIs("EOF")) {
            if (!(layers && mCode == 0 && ValueIs("LAYER"))) {
                if (!ReadGroup()) return false;
                continue;
            }
            KrzString name;
            std::int32_t colour = 0;
            for (;;) {
                if (!ReadGroup()) return false;
                if (mCode == 0) break;
                if (mCode == 2) name = ValueText();
                else if (mCode == 62) colour = ValueAsInt();
            }
            if (!name.IsEmpty()) {
                mLayerColours.Set(name.Text(), reinterpret_cast<void*>(static_cast<std::intptr_t>(colour)));
                mLastLayerColour.Forget();
            }
        }
        if (mCode == 0 && ValueIs("ENDTAB")) {
            if (!ReadGroup()) return false;
        }
    }
}

// --- Entities: headers and records ------------------------------------------------------------------

bool KrzDxfReader::ReadPolylineHeader(char* layer, std::int32_t& colour, bool& vertices) noexcept
{
    layer[0] = '\0';
    colour = 0;
    for (;;) {
        if (!ReadGroup()) return false;
        if (mCode == 0) break;
        if (mCode == 8) CopyValueTo(layer);
        else if (mCode == 62) colour = ValueAsInt();
    }
    vertices = ValueIs("VERTEX");
    return true;
}

bool KrzDxfReader::ReadVertexRecord(KrzDxfFaceList& list, std::int32_t baseIndex, std::int32_t colour, bool& more) noexcept
{
    double point[3] = {0, 0, 0};
    std::int32_t own = 0;
    std::int32_t flags = 0;
    std::int32_t indices[4] = {0, 0, 0, 0};
    for (;;) {
        if (!ReadGroup()) return false;
        if (mCode == 0) break;
        switch (mCode) {
        case 10: point[0] = ValueAsDouble(); break;
        case 20: point[1] = ValueAsDouble(); break;
        case 30: point[2] = ValueAsDouble(); break;
        case 62: own = ValueAsInt(); break;
        case 70: flags = ValueAsInt(); break;
        case 71: indices[0] = ValueAsInt(); break;
        case 72: indices[1] = ValueAsInt(); break;
        case 73: indices[2] = ValueAsInt(); break;
        case 74: indices[3] = ValueAsInt(); break;
        default: break;
        }
    }
    more = ValueIs("VERTEX");
    if (flags == 192) {
        list.AppendPoint(FilePoint(point[0], point[1], point[2]));
    } else if (flags == 128) {
        const std::int32_t faceColour = own != 0 ? own : colour;
        if (faceColour > 0) list.records[0] = 1;
        if (indices[0] != 0 && indices[1] != 0 && indices[2] != 0) {
            const bool quad = indices[3] != 0;
            const bool repeated = indices[0] == indices[1] || indices[1] == indices[2] || indices[0] == indices[2];
            if (quad || !repeated) {
                const auto corner = [&](std::int32_t index) {
                    const std::int64_t magnitude = index < 0 ? -std::int64_t(index) : std::int64_t(index);
                    list.Record(ClampIndex(magnitude - 1 + baseIndex));
                };
                list.Record(quad ? 4 : 3);
                list.Record(faceColour);
                if (quad) corner(indices[3]);
                corner(indices[2]);
                corner(indices[1]);
                corner(indices[0]);
            }
        }
    }
    return true;
}

bool KrzDxfReader::ReadVertexRecords(KrzDxfFaceList& list, std::int32_t baseIndex, std::int32_t colour) noexcept
{
    bool more = true;
    while (more) {
        if (!ReadVertexRecord(list, baseIndex, colour, more)) return false;
    }
    return true;
}

bool KrzDxfReader::ReadFace(KrzVector4 corners[4], int& count, std::int32_t& colour, char* layer, bool& kept) noexcept
{
    double values[4][3] = {};
    std::int32_t own = 0;
    layer[0] = '\0';
    for (;;) {
        if (!ReadGroup()) return false;
        if (mCode == 0) break;
        switch (mCode) {
        case 8: CopyValueTo(layer); break;
        case 62: own = ValueAsInt(); break;
        case 10: case 11: case 12: case 13: values[mCode - 10][0] = ValueAsDouble(); break;
        case 20: case 21: case 22: case 23: values[mCode - 20][1] = ValueAsDouble(); break;
        case 30: case 31: case 32: case 33: values[mCode - 30][2] = ValueAsDouble(); break;
        default: break;
        }
    }
    // The group that ended the face is read again by the caller: held for its next ReadGroup (a
    // seek back and a second split cost each face a group), or found again while the blocks are
    // indexed, where each group read is indexed.
    if (mIndexing) mLines->Seek(mGroupStart);
    else mGroupHeld = true;
    colour = EntityColour(own, layer);
    KrzVector4 all[4];
    for (int i = 0; i < 4; ++i) all[i] = FilePoint(values[i][0], values[i][1], values[i][2]);
    // Repeated consecutive corners (the fourth repeating the third makes a triangle) are merged;
    // the face stands when three distinct corners remain.
    count = 0;
    for (int i = 0; i < 4; ++i) {
        if (count > 0 && Coincide(corners[count - 1], all[i])) continue;
        corners[count++] = all[i];
    }
    while (count > 1 && Coincide(corners[count - 1], corners[0])) --count;
    kept = count >= 3;
    for (int i = 0; i < count && kept; ++i) {
        for (int j = i + 1; j < count && kept; ++j) kept = !Coincide(corners[i], corners[j]);
    }
    return true;
}

KrzDxfReader::KrzDxfFaceList* KrzDxfReader::LayerFaceList(KrzPolyNameIndex& layers, const char* layer) noexcept
{
    const std::size_t length = std::strlen(layer);
    if (mLastLayerList.Matches(layer, length)) return reinterpret_cast<KrzDxfFaceList*>(mLastLayerList.value);
    const int found = layers.Find(layer);
    KrzDxfFaceList* list = found >= 0 ? static_cast<KrzDxfFaceList*>(layers.ValueAt(found)) : nullptr;
    if (list == nullptr) {
        list = NewInHeap<KrzDxfFaceList>(mWeldVertices);
        if (list == nullptr) return nullptr;
        if (list->failed || layers.Set(layer, list) < 0) {
            DeleteInHeap(list);
            return nullptr;
        }
    }
    mLastLayerList.Remember(layer, length, reinterpret_cast<std::intptr_t>(list));
    return list;
}

bool KrzDxfReader::CollectPolyline(KrzDxfFaceList* single, KrzPolyNameIndex* layers) noexcept
{
    char layer[kTextBufferSize];
    std::int32_t own = 0;
    bool vertices = false;
    if (!ReadPolylineHeader(layer, own, vertices)) return false;
    KrzDxfFaceList* list = single != nullptr ? single : LayerFaceList(*layers, layer);
    if (list == nullptr) return false;
    if (!vertices) return true;
    return ReadVertexRecords(*list, list->points.GetCount(), EntityColour(own, layer)) && !list->failed;
}

bool KrzDxfReader::CollectFace(KrzDxfFaceList* single, KrzPolyNameIndex* layers) noexcept
{
    char layer[kTextBufferSize];
    KrzVector4 corners[4];
    int count = 0;
    std::int32_t colour = 0;
    bool kept = false;
    if (!ReadFace(corners, count, colour, layer, kept)) return false;
    if (!kept) return true;
    KrzDxfFaceList* list = single != nullptr ? single : LayerFaceList(*layers, layer);
    if (list == nullptr) return false;
    if (colour > 0) list->records[0] = 1;
    list->Record(count);
    list->Record(colour);
    for (int i = count - 1; i >= 0; --i) list->Record(list->CornerPoint(corners[i]));
    return !list->failed;
}

// --- Meshes --------------------------------------------------------------------------------------------

KrzMesh* KrzDxfReader::BuildMesh(KrzDxfFaceList& list, KrzNode* node) noexcept
{
    KrzMesh* mesh = KrzMesh::Create(GetManager(), "");
    if (mesh == nullptr) return nullptr;
    const int pointCount = list.points.GetCount();
    if (pointCount > 0) {
        if (!mesh->InitControlPoints(pointCount) || mesh->ControlPointCount() != pointCount) {
            mesh->Destroy();
            return nullptr;
        }
        std::memcpy(static_cast<void*>(mesh->ControlPoints()), list.points.GetAddressAt(0), sizeof(KrzVector4) * pointCount);
    }
    const KrzArray<std::int32_t>& records = list.records;
    if (records.GetCount() >= 1 && records[0] != 0) mesh->PrepareMaterialMapping(3);
    if (records.GetCount() < 3) return mesh;
    const KrzVector4* points = list.points.GetCount() > 0 ? list.points.GetAddressAt(0) : nullptr;
    std::int32_t nodeIndex[256];
    for (std::int32_t& index : nodeIndex) index = -1;
    std::int64_t position = 2;
    const std::int64_t end = records.GetCount();
    while (position + 2 <= end) {
        const std::int32_t n = records[static_cast<int>(position)];
        const std::int32_t colour = records[static_cast<int>(position + 1)];
        if (n < 2 || position + 2 + n > end) {
            mesh->Destroy();
            return nullptr;
        }
        int material = -1;
        if (colour >= 0 && colour <= 255) {
            if (nodeIndex[colour] < 0) {
                KrzSurfaceLambert* lambert = ColourMaterial(colour);
                nodeIndex[colour] = lambert != nullptr ? node->AddMaterial(lambert) : -1;
            }
            material = nodeIndex[colour];
        }
        std::int32_t corners[4];
        int count = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t index = records[static_cast<int>(position + 2 + k)];
            if (index < 0 || index >= pointCount) {
                if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::IndexOutOfRange);
                mesh->Destroy();
                return nullptr;
            }
            if (count < 4) corners[count++] = index;
        }
        position += 2 + n;
        if (count > 1 && corners[count - 1] == corners[0]) --count;
        if (count == 2) corners[count++] = corners[0];
        bool keepOrder = true;
        if (count >= 2) {
            const KrzVector4& p0 = points[corners[0]];
            const KrzVector4& p1 = points[corners[1]];
            const KrzVector4& pl = points[corners[count - 1]];
            const KrzVector4 u(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0.0);
            const KrzVector4 w(p0.x - pl.x, p0.y - pl.y, p0.z - pl.z, 0.0);
            keepOrder = w.DotProduct(u.CrossProduct(u.CrossProduct(w))) >= 0.0;
        }
        mesh->OpenPolygon(material, -1, -1);
        for (int k = 0; k < count; ++k) mesh->AppendPolygonCorner(corners[keepOrder ? k : count - 1 - k]);
        mesh->ClosePolygon();
    }
    return mesh;
}

KrzMesh* KrzDxfReader::PolylineToMesh(KrzNode* node, bool& ok) noexcept
{
    ok = true;
    char layer[kTextBufferSize];
    std::int32_t own = 0;
    bool vertices = false;
    if (!ReadPolylineHeader(layer, own, vertices)) {
        ok = false;
        return nullptr;
    }
    if (!vertices) return nullptr;
    KrzDxfFaceList list(false);
    if (list.failed || !ReadVertexRecords(list, 0, EntityColour(own, layer))) {
        ok = false;
        return nullptr;
    }
    KrzMesh* mesh = KrzMesh::Create(GetManager(), "");
    if (mesh == nullptr) return nullptr;
    const int pointCount = list.points.GetCount();
    if (pointCount > 0) {
        if (!mesh->InitControlPoints(pointCount) || mesh->ControlPointCount() != pointCount) {
            mesh->Destroy();
            return nullptr;
        }
        std::memcpy(static_cast<void*>(mesh->ControlPoints()), list.points.GetAddressAt(0), sizeof(KrzVector4) * pointCount);
    }
    if (list.records[0] != 0) mesh->PrepareMaterialMapping(3);
    std::int32_t nodeIndex[256];
    for (std::int32_t& index : nodeIndex) index = -1;
    const std::int64_t end = list.records.GetCount();
    std::int64_t position = 2;
    while (position + 2 <= end) {
        const std::int32_t n = list.records[static_cast<int>(position)];
        const std::int32_t colour = list.records[static_cast<int>(position + 1)];
        if (n < 0 || position + 2 + n > end) break;
        const std::int64_t first = position + 2;
        position = first + n;
        if (n <= 2) continue;
        // A face with a corner outside the points of its POLYLINE is dropped.
        bool inside = true;
        for (std::int32_t k = 0; k < n && inside; ++k) {
            const std::int32_t index = list.records[static_cast<int>(first + k)];
            inside = index >= 0 && index < pointCount;
        }
        if (!inside) {
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::IndexOutOfRange);
            continue;
        }
        int material = 0;
        if (colour >= 1 && colour <= 255) {
            if (nodeIndex[colour] < 0) {
                KrzSurfaceLambert* lambert = ColourMaterial(colour);
                nodeIndex[colour] = lambert != nullptr ? node->AddMaterial(lambert) : -1;
            }
            material = nodeIndex[colour] >= 0 ? nodeIndex[colour] : 0;
        }
        mesh->OpenPolygon(material, -1, -1);
        for (std::int32_t k = 0; k < n; ++k) mesh->AppendPolygonCorner(list.records[static_cast<int>(first + k)]);
        mesh->ClosePolygon();
    }
    return mesh;
}

KrzMesh* KrzDxfReader::ReadFaceMesh(KrzNode* node, bool& ok) noexcept
{
    ok = true;
    char layer[kTextBufferSize];
    KrzVector4 corners[4];
    int count = 0;
    std::int32_t colour = 0;
    bool kept = false;
    if (!ReadFace(corners, count, colour, layer, kept)) {
        ok = false;
        return nullptr;
    }
    if (!kept) return nullptr;
    KrzMesh* mesh = KrzMesh::Create(GetManager(), "");
    if (mesh == nullptr) return nullptr;
    if (!mesh->InitControlPoints(count) || mesh->ControlPointCount() != count) {
        mesh->Destroy();
        return nullptr;
    }
    for (int i = 0; i < count; ++i) mesh->ControlPoints()[i] = corners[count - 1 - i];
    int material = 0;
    if (colour >= 1 && colour <= 255) {
        mesh->PrepareMaterialMapping(3);
        KrzSurfaceLambert* lambert = ColourMaterial(colour);
        const int index = lambert != nullptr ? node->AddMaterial(lambert) : -1;
        material = index >= 0 ? index : 0;
    }
    mesh->OpenPolygon(material, -1, -1);
    for (int i = 0; i < count; ++i) mesh->AppendPolygonCorner(i);
    mesh->ClosePolygon();
    return mesh;
}

// --- Entity sections --------------------------------------------------------------------------------

void KrzDxfReader::FreeFaceLists(KrzPolyNameIndex& layers) noexcept
{
    mLastLayerList.Forget();
    for (int i = 0; i < layers.GetCount(); ++i) DeleteInHeap(static_cast<KrzDxfFaceList*>(layers.ValueAt(i)));
    layers.Clear();
}

bool KrzDxfReader::BuildLayerNodes(KrzPolyNameIndex& layers, KrzNode* parent) noexcept
{
    // Layers in the order of their names, compared ignoring case.
    KrzArray<std::int32_t> order;
    if (!layers.SortedPositions(order)) return false;
    for (std::int32_t position : order) {
        const char* layer = layers.NameAt(position);
        auto* list = static_cast<KrzDxfFaceList*>(layers.ValueAt(position));
        if (list == nullptr) continue;
        KrzObjectNameRecord record(layer);
        mNames.MakeUnique(record);
        KrzNode* node = KrzNode::Create(GetManager(), record.GetName().Text());
        if (node == nullptr) return false;
        KrzMesh* mesh = BuildMesh(*list, node);
        if (mesh == nullptr) {
            node->Destroy();
            continue;
        }
        node->SetNodeAttribute(mesh);
        if (LayerColour(layer) < 0) {
            node->SetVisibility(false);
            node->Show.SetBool(false);
        }
        parent->AddChild(node);
    }
    return true;
}

bool KrzDxfReader::ReadEntitiesByLayer(KrzNode* parent) noexcept
{
    KrzPolyNameIndex layers(false);
    mLastLayerList.Forget();
    bool result = false;
    for (;;) {
        if (!ReadGroup()) break;
        if (mCode != 0) continue;
        if (ValueIs("POLYLINE")) {
            if (!CollectPolyline(nullptr, &layers)) break;
        } else if (ValueIs("3DFACE")) {
            if (!CollectFace(nullptr, &layers)) break;
        } else if (ValueIs("INSERT")) {
            if (!ReadInsert(parent)) break;
        } else if (ValueIs("ENDSEC") || ValueIs("ENDBLK")) {
            result = BuildLayerNodes(layers, parent);
            break;
        }
    }
    FreeFaceLists(layers);
    return result;
}

bool KrzDxfReader::ReadEntitiesByEntity(KrzNode* parent) noexcept
{
    for (;;) {
        if (!ReadGroup()) return false;
        if (mCode != 0) continue;
        const bool polyline = ValueIs("POLYLINE");
        if (polyline || ValueIs("3DFACE")) {
            KrzObjectNameRecord record(polyline ? "POLYLINE" : "3DFACE");
            mNames.MakeUnique(record);
            KrzNode* node = KrzNode::Create(GetManager(), record.GetName().Text());
            if (node == nullptr) return false;
            bool ok = true;
            KrzMesh* mesh = polyline ? PolylineToMesh(node, ok) : ReadFaceMesh(node, ok);
            if (mesh != nullptr) {
                node->SetNodeAttribute(mesh);
                parent->AddChild(node);
            } else {
                node->Destroy();
            }
            if (!ok) return false;
        } else if (ValueIs("INSERT")) {
            if (!ReadInsert(parent)) return false;
        } else if (ValueIs("ENDSEC") || ValueIs("ENDBLK")) {
            return true;
        }
    }
}

bool KrzDxfReader::ReadBlockNode(KrzNode* parent, const char* name, const KrzDxfInsertTransform& transform,
                                 bool referencesToParent) noexcept
{
    KrzNode* node = KrzNode::Create(GetManager(), name);
    if (node == nullptr) return false;
    KrzDxfFaceList* list = NewInHeap<KrzDxfFaceList>(mWeldVertices);
    if (list == nullptr || list->failed) {
        DeleteInHeap(list);
        return false;
    }
    bool geometry = false;
    bool references = false;
    bool ended = false;
    for (;;) {
        if (!ReadGroup()) break;
        if (mCode != 0) continue;
        if (ValueIs("POLYLINE")) {
            geometry = true;
            if (!CollectPolyline(list, nullptr)) break;
        } else if (ValueIs("3DFACE")) {
            geometry = true;
            if (!CollectFace(list, nullptr)) break;
        } else if (ValueIs("INSERT")) {
            if (!referencesToParent) references = true;
            if (!ReadInsert(referencesToParent ? parent : node)) break;
        } else if (ValueIs("ENDSEC") || ValueIs("ENDBLK")) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        // Left unattached; the manager releases it.
        DeleteInHeap(list);
        return false;
    }
    if (geometry) {
        if (KrzMesh* mesh = BuildMesh(*list, node)) node->SetNodeAttribute(mesh);
    }
    DeleteInHeap(list);
    if (!geometry && !references) {
        node->Destroy();
        return true;
    }
    const double* s = transform.scale;
    if (s[0] != 1.0 || s[1] != 1.0 || s[2] != 1.0) node->LclScaling.SetVector({s[0], s[2], s[1]});
    if (transform.rotation != 0.0) node->LclRotation.SetVector({0.0, transform.rotation, 0.0});
    const double* t = transform.translation;
    if (t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0) node->LclTranslation.SetVector({t[0], t[2], -t[1]});
    parent->AddChild(node);
    return true;
}

void KrzDxfReader::IndexGroup() noexcept
{
    // The first code-2 group after (0, "BLOCK") names the block; the file position after it is
    // where its header goes on. A header that meets (0, "ENDSEC") first ends the search (nothing
    // after it can be found), any other code-0 group is looked at as a group of its own.
    if (ValueIs("EOF")) {
        mIndexing = false;
        mBlocksIndexed = true;
        return;
    }
    if (mAwaitingBlockName) {
        if (mCode == 0) {
            mAwaitingBlockName = false;
            if (ValueIs("ENDSEC")) {
                mIndexing = false;
                mBlocksIndexed = true;
                return;
            }
        } else if (mCode == 2) {
            mAwaitingBlockName = false;
            if (mBlockIndex.Find(mValue, mValueLength) >= 0) return;
            // The name is copied first: finding the position may refill the block it lies in.
            char name[kTextBufferSize];
            CopyValueTo(name);
            const int place = mBlockPlaces.Add(mLines->Tell());
            if (place < 0 || mBlockIndex.Set(name, reinterpret_cast<void*>(static_cast<std::intptr_t>(place) + 1)) < 0)
                mIndexFailed = true;
            return;
        }
    }
    if (mCode == 0 && ValueIs("BLOCK")) mAwaitingBlockName = true;
}

bool KrzDxfReader::IndexRest() noexcept
{
    // The part of the file the main scan did not index, read through to the end once.
    if (mIndexResume > 0) {
        mGroupHeld = false;
        mLines->Seek(mIndexResume);
    } else {
        bool found = false;
        while (!found) {
            if (!ReadGroup() || ValueIs("EOF")) {
                mBlocksIndexed = true;
                return false;
            }
            if (mCode != 0 || !ValueIs("SECTION")) continue;
            if (!ReadGroup()) {
                mBlocksIndexed = true;
                return false;
            }
            found = mCode == 2 && ValueIs("BLOCKS");
        }
        mBlocksPosition = mLines->Tell();
    }
    mIndexing = true;
    for (;;) {
        SkipUnindexedGroups();
        if (!mIndexing || !ReadGroup()) break;
    }
    mIndexing = false;
    mBlocksIndexed = true;
    return !mIndexFailed;
}

bool KrzDxfReader::FindBlock(const char* name) noexcept
{
    int found = mBlockIndex.Find(name);
    if (found < 0 && !mBlocksIndexed) {
        IndexRest();
        found = mBlockIndex.Find(name);
    }
    if (found < 0) return false;
    void* entry = mBlockIndex.ValueAt(found);
    const std::intptr_t place = reinterpret_cast<std::intptr_t>(entry) - 1;
    if (place < 0 || place >= mBlockPlaces.GetCount()) return false;
    mGroupHeld = false;
    return mLines->Seek(mBlockPlaces[static_cast<int>(place)]);
}

bool KrzDxfReader::ReadBlockHeader(double basePoint[3], std::int32_t& flags) noexcept
{
    basePoint[0] = basePoint[1] = basePoint[2] = 0.0;
    flags = 0;
    for (;;) {
        if (!ReadGroup()) return false;
        if (mCode == 0) break;
        if (mCode == 10) basePoint[0] = ValueAsDouble();
        else if (mCode == 20) basePoint[1] = ValueAsDouble();
        else if (mCode == 30) basePoint[2] = ValueAsDouble();
        else if (mCode == 70) flags = ValueAsInt();
    }
    mGroupHeld = false;
    return mLines->Seek(mGroupStart);
}

bool KrzDxfReader::ReadInsert(KrzNode* parent) noexcept
{
    const std::int64_t remembered = mLines->Tell();
    KrzString name;
    KrzDxfInsertTransform transform;
    for (;;) {
        if (!ReadGroup()) return false;
        if (mCode == 0) break;
        switch (mCode) {
        case 2: name = ValueText(); break;
        case 10: transform.translation[0] = ValueAsDouble(); break;
        case 20: transform.translation[1] = ValueAsDouble(); break;
        case 30: transform.translation[2] = ValueAsDouble(); break;
        case 41: transform.scale[0] = ValueAsDouble(); break;
        case 42: transform.scale[1] = ValueAsDouble(); break;
        case 43: transform.scale[2] = ValueAsDouble(); break;
        case 50: transform.rotation = ValueAsDouble(); break;
        default: break;
        }
    }
    if (!name.IsEmpty()) {
        bool open = false;
        for (const KrzString* block : mOpenBlocks) open = open || *block == name;
        if (open) {
            const KrzString detail = KrzString("Block \"") + name + "\" inserts itself; the reference is skipped.\n";
            AddDetail(detail.Text());
        } else if (mOpenBlocks.GetCount() >= kMaximumBlockNesting) {
            const KrzString detail =
                KrzString("Block references nest deeper than 64 levels; \"") + name + "\" is skipped.\n";
            AddDetail(detail.Text());
        } else {
            double base[3] = {0, 0, 0};
            std::int32_t flags = 0;
            if (FindBlock(name.Text()) && ReadBlockHeader(base, flags)) {
                KrzObjectNameRecord record(name.Text());
                mNames.MakeUnique(record);
                for (int i = 0; i < 3; ++i) transform.translation[i] += base[i];
                KrzString* open = NewInHeap<KrzString>(name);
                if (open != nullptr && mOpenBlocks.Add(open) >= 0) {
                    ReadBlockNode(parent, record.GetName().Text(), transform, false);
                    mOpenBlocks.RemoveLast();
                }
                DeleteInHeap(open);
            }
        }
    }
    mGroupHeld = false;
    return mLines->Seek(remembered);
}

// --- Document ------------------------------------------------------------------------------------------

bool KrzDxfReader::ReadDocument(KrzDocument* document)
{
    // Every false answer carries its reason: memory, else a file that could not be read as one.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const bool read = ReadDocumentBody(document);
    return KrzPolyModelOutcome(read, GetStatus(), memory, KrzStatusCode::InvalidFile, "File is corrupted %s",
                               KrzPathGetFileName(mFileName.Text(), true).Text());
}

bool KrzDxfReader::ReadDocumentBody(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    if (document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzScene* scene = KrzPolyModelCast<KrzScene>(document);
    if (scene == nullptr || scene->GetRootNode() == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Document not supported");
        return false;
    }
    if (!mFile.IsOpen()) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    // The mesh class's last object went with the last scene read: its template comes from the
    // blueprint the first read left.
    static const KrzClassInfo* const kMade[] = {&KrzMesh::ClassId};
    detail::KrzBlueprintScope templates(GetManager(), kMade, 1);
    const bool result = templates.Prepared() && ReadScene(scene);
    templates.Finish(result);
    return result;
}

bool KrzDxfReader::ReadScene(KrzScene* scene)
{
    KrzStatus* status = GetStatus();
    KrzIOSettings* settings = GetSettingsTree();
    mObjectDerivation = settings != nullptr ? settings->GetEnumProp(kDerivationOption, 0) : 0;
    mWeldVertices = settings != nullptr ? settings->GetBoolProp(kWeldOption, true) : true;
    mReferenceNode = settings != nullptr ? settings->GetBoolProp(kReferenceNodeOption, true) : true;
    mScene = scene;
    DeleteInHeap(mLines);
    mFile.Seek(0, 0);
    mLines = NewInHeap<KrzTextLineReader>(&mFile);
    if (mLines == nullptr) return false;
    mGroupHeld = false;
    mLastLayerColour.Forget();
    mLastLayerList.Forget();
    mBlocksIndexed = false;
    mIndexing = false;
    mAwaitingBlockName = false;
    mIndexFailed = false;
    mIndexResume = 0;
    mBlockIndex.Clear();
    mBlockPlaces.Free();
    mProgress.Begin(static_cast<double>(mFile.GetSize()));
    mReportedUpTo = 0;

    KrzNode* parent = scene->GetRootNode();
    if (mReferenceNode) {
        KrzNode* reference = KrzNode::Create(GetManager(), "Krz_Root");
        if (reference == nullptr) return false;
        parent->AddChild(reference);
        reference->LclRotation.SetVector({90.0, 0.0, 0.0});
        parent = reference;
    }
    bool result = false;
    for (;;) {
        SkipUnindexedGroups();
        if (!ReadGroup()) break;
        if (ValueIs("EOF")) {
            result = true;
            break;
        }
        if (mCode != 0 || !ValueIs("SECTION")) continue;
        if (!ReadGroup()) break;
        if (ValueIs("EOF")) {
            result = true;
            break;
        }
        if (mCode != 2) continue;
        if (ValueIs("TABLES")) {
            ReadTables();
        } else if (ValueIs("BLOCKS")) {
            // The blocks are indexed as the scan passes them.
            mBlocksPosition = mLines->Tell();
            mIndexing = !mBlocksIndexed;
        } else if (ValueIs("ENTITIES")) {
            if (mIndexing) {
                mIndexing = false;
                mIndexResume = mLines->Tell();
            }
            switch (mObjectDerivation) {
            case 0: result = ReadEntitiesByLayer(parent); break;
            case 1: result = ReadEntitiesByEntity(parent); break;
            case 2: result = ReadBlockNode(parent, "ENTITIES", KrzDxfInsertTransform(), true); break;
            default: result = false; break;
            }
            break;
        }
    }
    DeleteInHeap(mLines);
    mLines = nullptr;
    mValue = "";
    mValueLength = 0;
    for (KrzString* name : mOpenBlocks) DeleteInHeap(name);
    mOpenBlocks.Free();
    if (mProgress.Cancelled()) {
        result = false;
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Read cancelled");
    }
    if (result) KrzPolyModelElementsToConnections(scene);
    return result;
}

} // namespace krzsdk
