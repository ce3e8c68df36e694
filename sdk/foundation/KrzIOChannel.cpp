#include "foundation/KrzIOChannel.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

KrzFileChannel::KrzFileChannel() noexcept : mIndex(20) {}

KrzFileChannel::~KrzFileChannel()
{
    mStream.Release();
    FreeRecords();
}

void KrzFileChannel::FreeRecords() noexcept
{
    for (Record* record : mRecords) KrzFree(record);
    mRecords.Free();
    mIndex.Clear();
    mRecordByObject.Clear();
}

bool KrzFileChannel::Reset()
{
    mAppendEnd = -1;
    mStream.Release();
    FreeRecords();
    return mStream.Open(nullptr);
}

KrzFileChannel::Record* KrzFileChannel::FindRecord(const KrzContentHolder* object) noexcept
{
    return static_cast<Record*>(mRecordByObject.Find(object));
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
    if (mAppendEnd < 0 || mStream.GetPosition() != mAppendEnd) {
        std::int64_t end = 0;
        int origin = 2;
        mStream.Seek(end, origin);
    }
    mAppendEnd = -1;

    const bool isNew = record == nullptr;
    if (isNew) {
        record = static_cast<Record*>(KrzMalloc(sizeof(Record)));
        if (!record) return false;
        *record = Record{object, 0, -1};
    }

    const std::int64_t offset = mStream.GetPosition();
    const unsigned char marker = kCurrentCopy;
    bool written = offset >= 0 && mStream.Write(&marker, 1) == 1;
    if (written) written = object->WriteContent(&mStream);

    if (written) {
        record->offset = offset;
        if (isNew) {
            const int slot = mRecords.Add(record);
            if (slot < 0 || !mRecordByObject.Insert(object, record)) {
                if (slot >= 0) mRecords.RemoveLast();
                written = false;
            } else if (!mIndex.Add(object, static_cast<std::uint64_t>(slot))) {
                mRecordByObject.Remove(object);
                mRecords.RemoveLast();
                written = false;
            }
        }
    }
    if (written) {
        mAppendEnd = mStream.GetPosition();
    } else {
        // A partial copy must never be taken for the current one.
        if (offset >= 0) WriteMarker(offset, kSupersededCopy);
        record->offset = -1;
        if (isNew) KrzFree(record);
    }
    // No flush per object: the channel is a private scratch file read back only through this
    // handle, and every access starts with a seek, which is all stdio needs between directions.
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
