// KrzFormatReader and KrzFormatWriter: the base classes of every format reader and writer, as the
// native scene-file object needs them: the manager, the registry format id and the status the
// reader or writer reports into, and whether its format is one of the registry's built-in ones.
#pragma once

namespace krzsdk {

class KrzManager;
class KrzStatus;

// What readers and writers share: manager, format id and status, none of them owned.
class KrzFormatHandler {
public:
    virtual ~KrzFormatHandler() = default;
    KrzFormatHandler(const KrzFormatHandler&) = delete;
    KrzFormatHandler& operator=(const KrzFormatHandler&) = delete;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetFormatId() const noexcept { return mFormatId; }
    KrzStatus* GetStatus() const noexcept { return mStatus; }

protected:
    KrzFormatHandler(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : mManager(manager), mFormatId(formatId), mStatus(status)
    {}

private:
    KrzManager* mManager;
    int mFormatId;
    KrzStatus* mStatus;
};

class KrzFormatReader : public KrzFormatHandler {
public:
    KrzFormatReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : KrzFormatHandler(manager, formatId, status)
    {}
    // The registry's built-in flag of the reader id; false without a manager or outside the table.
    bool IsBuiltInFormat() const noexcept;
};

class KrzFormatWriter : public KrzFormatHandler {
public:
    KrzFormatWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : KrzFormatHandler(manager, formatId, status)
    {}
    // The registry's built-in flag of the writer id; false without a manager or outside the table.
    bool IsBuiltInFormat() const noexcept;
};

} // namespace krzsdk
