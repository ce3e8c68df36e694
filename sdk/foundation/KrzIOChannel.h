// Content channels: stores into which an object unloads its content and from which it reloads it.
// KrzFileChannel keeps every copy in one private temporary file (a marker byte, 255 current or 254
// superseded, then the object's bytes; offsets are 64-bit); KrzNullChannel simply drops content.
// Channels reach objects only through KrzContentHolder, which the object base implements.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzStream.h"
#include "foundation/detail/KrzNumberedRecords.h"

#include <cstdint>

namespace krzsdk {

// What a channel needs of an object whose content it stores. The object base implements it:
// IsContentLoaded tells whether the object holds its content now; WriteContent writes the content
// to the stream and ReadContent reads it back from there (both false on a short write or read).
class KrzContentHolder {
public:
    virtual bool IsContentLoaded() const = 0;
    virtual bool WriteContent(KrzStream* stream) = 0;
    virtual bool ReadContent(KrzStream* stream) = 0;

protected:
    ~KrzContentHolder() = default;
};

class KrzIOChannel {
public:
    virtual ~KrzIOChannel() = default;
    virtual bool Reset() = 0;
    // True when the content is stored (the object may then drop it).
    virtual bool UnloadContent(KrzContentHolder* object) = 0;
    // True when the content was read back into the object.
    virtual bool LoadContent(KrzContentHolder* object) = 0;
    virtual bool CanUnload(KrzContentHolder* object) = 0;
    virtual bool CanLoad(KrzContentHolder* object) = 0;
    // Notification hooks; neither channel here uses them.
    virtual void ContentUnloaded(KrzContentHolder* /*object*/) {}
    virtual void ContentLoaded(KrzContentHolder* /*object*/) {}
};

class KrzFileChannel : public KrzIOChannel {
public:
    // Marker bytes in front of each stored copy.
    static constexpr unsigned char kCurrentCopy = 255;
    static constexpr unsigned char kSupersededCopy = 254;

    KrzFileChannel() noexcept;
    // Deletes the temporary file and every record.
    ~KrzFileChannel() override;
    KrzFileChannel(const KrzFileChannel&) = delete;
    KrzFileChannel& operator=(const KrzFileChannel&) = delete;

    // Drops every stored copy and starts a new temporary file.
    bool Reset() override;
    // False for null, for an object whose content is not loaded, or when the copy could not be
    // written completely (no copy is then marked current for the object). True means the copy has
    // been handed to the file (flushed), so the object may free its content.
    bool UnloadContent(KrzContentHolder* object) override;
    // False for null, for an object never unloaded, or when its copy is not current.
    bool LoadContent(KrzContentHolder* object) override;
    bool CanUnload(KrzContentHolder* object) override { return object != nullptr; }
    bool CanLoad(KrzContentHolder* object) override { return CanUnload(object); }

    // File offset of the object's current copy (its marker byte), -1 when it has none.
    std::int64_t GetCopyOffset(const KrzContentHolder* object) noexcept;
    // The stream behind the channel (its temporary file).
    KrzStdioStream& GetStream() noexcept { return mStream; }

private:
    struct Record {
        KrzContentHolder* object;
        std::uint64_t reserved;
        std::int64_t offset;  // marker byte of the current copy, -1 when none
    };

    Record* FindRecord(const KrzContentHolder* object) const noexcept;
    bool WriteMarker(std::int64_t offset, unsigned char marker) noexcept;
    void FreeRecords() noexcept;

    KrzStdioStream mStream;
    KrzArray<Record*> mRecords;
    // Object to record index, filled unsorted: the channel finds records through mRecordByObject,
    // and a map searched later sorts itself once then.
    KrzSortedPointerMap mIndex;
    // Where the records live, numbered as mRecords numbers them: chunks filled in order that never
    // move, so a new record costs no allocation of its own and records lie densely in memory.
    detail::KrzNumberedRecords mRecordStore{sizeof(Record)};
    // Record numbers by a tag of their object (8 bytes a slot, grown in one ordered pass): objects
    // come in any order, and a search of the sorted map is a binary search per pending run.
    detail::KrzTagIndex mRecordByObject;
    // Where the stream stood after this channel's last copy, the file's end; -1 once anything
    // moved it. A seek there would drop the write buffer and read a block back for nothing.
    std::int64_t mAppendEnd = -1;
};

class KrzNullChannel : public KrzIOChannel {
public:
    bool Reset() override { return true; }
    bool UnloadContent(KrzContentHolder* /*object*/) override { return true; }
    bool LoadContent(KrzContentHolder* /*object*/) override { return false; }
    bool CanUnload(KrzContentHolder* object) override { return object != nullptr; }
    bool CanLoad(KrzContentHolder* /*object*/) override { return false; }
};

} // namespace krzsdk
