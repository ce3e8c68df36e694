// KrzFormatReader and KrzFormatWriter: the base classes of every format reader and writer, as the
// native scene-file object needs them: the manager, the registry format id and the status the
// reader or writer reports into, and whether its format is one of the registry's built-in ones.
#pragma once

namespace krzsdk {

class KrzManager;
class KrzStatus;

class KrzFormatReader {
public:
    KrzFormatReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : mManager(manager), mFormatId(formatId), mStatus(status)
    {}
    virtual ~KrzFormatReader() = default;
    KrzFormatReader(const KrzFormatReader&) = delete;
    KrzFormatReader& operator=(const KrzFormatReader&) = delete;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetFormatId() const noexcept { return mFormatId; }
    KrzStatus* GetStatus() const noexcept { return mStatus; }
    // The registry's built-in flag of the reader id; false without a manager or outside the table.
    bool IsBuiltInFormat() const noexcept;

private:
    KrzManager* mManager;
    int mFormatId;
    KrzStatus* mStatus;
};

class KrzFormatWriter {
public:
    KrzFormatWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : mManager(manager), mFormatId(formatId), mStatus(status)
    {}
    virtual ~KrzFormatWriter() = default;
    KrzFormatWriter(const KrzFormatWriter&) = delete;
    KrzFormatWriter& operator=(const KrzFormatWriter&) = delete;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetFormatId() const noexcept { return mFormatId; }
    KrzStatus* GetStatus() const noexcept { return mStatus; }
    // The registry's built-in flag of the writer id; false without a manager or outside the table.
    bool IsBuiltInFormat() const noexcept;

private:
    KrzManager* mManager;
    int mFormatId;
    KrzStatus* mStatus;
};

} // namespace krzsdk
