// KrzMessageEmitter hands each message to its listeners in the order they were added, then (Emit)
// destroys it. The log listeners format KrzLogMsg messages into one time-stamped line each and write
// it to the standard error stream, a file (CR LF line ends) or a callback. Nothing here is locked.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzMessage.h"
#include "foundation/KrzString.h"

#include <cstdio>

namespace krzsdk {

class KrzLocalizationManager;

class KrzMessageListener {
public:
    virtual ~KrzMessageListener() = default;
    virtual void Receive(KrzMessage* message) = 0;
};

class KrzMessageEmitter {
public:
    KrzMessageEmitter() noexcept = default;
    // Releases the list only; listeners are not owned.
    virtual ~KrzMessageEmitter();
    KrzMessageEmitter(const KrzMessageEmitter&) = delete;
    KrzMessageEmitter& operator=(const KrzMessageEmitter&) = delete;

    // The same listener may be added twice (and then receives twice).
    virtual bool AddListener(KrzMessageListener* listener);
    // Removes the first registration of the listener.
    virtual bool RemoveListener(KrzMessageListener* listener);
    virtual int GetListenerCount();
    // Null for an index outside 0 ... count - 1.
    virtual KrzMessageListener* GetListener(int index);
    // Broadcast, then the message's Destroy.
    virtual void Emit(KrzMessage* message);
    virtual void Broadcast(KrzMessage* message);

private:
    KrzArray<KrzMessageListener*> mListeners;
};

// A listener with its own localisation manager (catalogue prefix "KRZLOG").
class KrzLogListener : public KrzMessageListener {
public:
    KrzLogListener() noexcept;
    ~KrzLogListener() override;
    KrzLogListener(const KrzLogListener&) = delete;
    KrzLogListener& operator=(const KrzLogListener&) = delete;

    // Null only when it could not be allocated.
    KrzLocalizationManager* GetLocalization() noexcept { return mLocalization; }

protected:
    // "<timestamp>: <label>: <text>" for a formatted message (no line end).
    static KrzString BuildLine(const KrzLogMsg& message, const char* text) noexcept;

private:
    KrzLocalizationManager* mLocalization;
};

class KrzConsoleLogListener : public KrzLogListener {
public:
    // Formats with the current catalogue and writes the line to the standard error stream.
    void Receive(KrzMessage* message) override;
};

// The callback's result is ignored.
using KrzLogCallback = bool (*)(KrzMessage* message, void* userData);

class KrzCallbackLogListener : public KrzLogListener {
public:
    void SetCallback(KrzLogCallback callback, void* userData) noexcept;
    void Receive(KrzMessage* message) override;

private:
    KrzLogCallback mCallback = nullptr;
    void* mUserData = nullptr;
};

class KrzFileLogListener : public KrzLogListener {
public:
    KrzFileLogListener() noexcept = default;
    ~KrzFileLogListener() override;

    // Closes the current file, then opens path for writing ("w" when truncate, else appending).
    // A failed open leaves no file: messages are then ignored.
    bool Open(const char* path, bool truncate) noexcept;
    void Close() noexcept;
    // Formats without a catalogue; written lines end in CR LF, and each two-character "\n" of the
    // text becomes a line break.
    void Receive(KrzMessage* message) override;

private:
    KrzString mFilePath;
    std::FILE* mFile = nullptr;
};

} // namespace krzsdk
