#include "foundation/KrzIOChannel.h"

#include "foundation/detail/KrzPointerSet.h"

#include <cstdint>

namespace krzsdk {

KrzFileChannel::KrzFileChannel() noexcept : mIndex(20) {}

KrzFileChannel::~KrzFileChannel()
{
    mStream.Release();
    FreeRecords();
}

namespace {

std::uint32_t TagOf(const void* object) noexcept
{
    return detail::KrzHashAddress(object);
}

} // namespace

void KrzFileChannel::FreeRecords() noexcept
{
    mRecords.Free();
    mIndex.Clear();
    mRecordByObject.Clear();
    mRecordStore.Clear();
}

bool KrzFileChannel::Reset()
{
    mAppendEnd = -1;
    mStream.Release();
    FreeRecords();
    return mStream.Open(nullptr);
}

KrzFileChannel::Record* KrzFileChannel::FindRecord(const KrzContentHolder* object) const noexcept
{
    const std::uint32_t number = mRecordByObject.Find(TagOf(object), [&](std::uint32_t candidate) {
        return static_cast<const Record*>(mRecordStore.At(candidate))->object == object;
    });
    return number == detail::KrzTagIndex::kNone ? nullptr : static_cast<Record*>(mRecordStore.At(number));
}

bool KrzFileChannel::WriteMarker(std::int64_t offset, unsigned char marker) noexcept
{
    // A seek always separates reading and writing on the same stdio handle.
    mStream.SetPosition(offset);
    return mStream.Write(&marker, 1) == 1;
}

std::int64_t KrzFileChannel::GetCopyOffset(const KrzContentHolder* object) noexcept
{
    const Record* record = FindRecord(object);
    return record ? record->offset : -1;
}

bool KrzFileChannel::UnloadContent(KrzContentHolder* object)
{
    if (!object || !object->IsContentLoaded()) return false;
    if (!mStream.Open(nullptr)) return false;

    Record* record = FindRecord(object);
    if (record && record->offset >= 0) {
        mAppendEnd = -1;
        unsigned char marker = 0;
        mStream.SetPosition(record->offset);
        if (mStream.Read(&marker, 1) == 1 && marker >= kSupersededCopy)
            WriteMarker(record->offset, static_cast<unsigned char>(marker & 0xFE));
        record->offset = -1;
    }

    // The stream may have been moved through GetStream: only our own end counts as the end.
    std::int64_t offset = mAppendEnd >= 0 ? mStream.GetPosition() : -1;
    if (offset < 0 || offset != mAppendEnd) {
        std::int64_t end = 0;
        int origin = 2;
        mStream.Seek(end, origin);
        offset = mStream.GetPosition();
    }
    mAppendEnd = -1;

    // A new record takes the store's next place, counted only once the record is kept.
    const bool isNew = record == nullptr;
    if (isNew) {
        record = static_cast<Record*>(mRecordStore.Next());
        if (!record) return false;
        *record = Record{object, 0, -1};
    }

    const unsigned char marker = kCurrentCopy;
    bool written = offset >= 0 && mStream.Write(&marker, 1) == 1;
    if (written) written = object->WriteContent(&mStream);
    // The object drops its content on a true answer: the copy must be in the file by then, not in
    // the stdio buffer, where a full disk would only show at a later write.
    if (written) written = mStream.Flush();

    if (written) {
        record->offset = offset;
        if (isNew) {
            const int slot = mRecords.Add(record);
            const bool kept = slot >= 0 && mRecordByObject.Reserve(static_cast<std::uint32_t>(slot) + 1) &&
                              mIndex.AddUnsorted(object, static_cast<std::uint64_t>(slot));
            if (kept) {
                mRecordByObject.Insert(TagOf(object), static_cast<std::uint32_t>(slot));
                mRecordStore.Add();
            } else {
                if (slot >= 0) mRecords.RemoveLast();
                written = false;
            }
        }
    }
    if (written) {
        mAppendEnd = mStream.GetPosition();
    } else {
        // A partial copy must never be taken for the current one, in memory or in the file.
        if (offset >= 0) WriteMarker(offset, kSupersededCopy);
        record->offset = -1;
        mStream.Flush();
    }
    return written;
}

bool KrzFileChannel::LoadContent(KrzContentHolder* object)
{
    if (!object) return false;
    if (!mStream.Open(nullptr)) return false;
    const Record* record = FindRecord(object);
    if (!record || record->offset < 0) return false;
    mAppendEnd = -1;
    mStream.SetPosition(record->offset);
    unsigned char marker = 0;
    bool loaded = false;
    if (mStream.Read(&marker, 1) == 1 && marker == kCurrentCopy) loaded = object->ReadContent(&mStream);
    return loaded;
}

} // namespace krzsdk
