// KrzMessage: a bag of named attributes whose values are stored as Base64 text (a text with its
// NUL); "KrzMessageClass" holds the class path ("KrzLogMsg:Warning"). KrzLogMsg adds a raw text
// with "{attribute}" placeholders and an id, formats them (optionally translated) and names its
// label. Messages are allocated with KrzMalloc by their factories and released with Destroy.
#pragma once

#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzLocalization;
class KrzStatus;

// Value codec of message attributes. Encoders return false when the text cannot be built; decoders
// return false for invalid Base64 or when fewer bytes than the value needs were stored.
bool KrzMessageEncodeText(const char* text, KrzString& out) noexcept;
bool KrzMessageEncodeInt(std::int32_t value, KrzString& out) noexcept;
bool KrzMessageEncodeDouble(double value, KrzString& out) noexcept;
bool KrzMessageEncodeByte(std::uint8_t value, KrzString& out) noexcept;
bool KrzMessageEncodeBytes(const void* data, int size, KrzString& out) noexcept;
bool KrzMessageDecodeText(const char* encoded, KrzString& out) noexcept;
bool KrzMessageDecodeInt(const char* encoded, std::int32_t& out) noexcept;
bool KrzMessageDecodeInt64(const char* encoded, std::int64_t& out) noexcept;
bool KrzMessageDecodeDouble(const char* encoded, double& out) noexcept;
bool KrzMessageDecodeByte(const char* encoded, std::uint8_t& out) noexcept;
// A new buffer from KrzMalloc (free with KrzFree) of the encoded length + 1 bytes and the decoded
// count (-1 for invalid Base64). False when the buffer cannot be allocated.
bool KrzMessageDecodeBytes(const char* encoded, unsigned char*& buffer, int& size) noexcept;

class KrzMessage {
public:
    // A message created by its class's factory (or Create): KrzMalloc'd and released here.
    virtual void Destroy() noexcept;
    virtual ~KrzMessage();
    virtual const char* GetClassName() const noexcept { return "KrzMessage"; }

    static KrzMessage* Create(const char* classPath) noexcept;

    // A name that is present keeps its first value (false then, and on allocation failure).
    bool SetAttribute(const char* name, const char* text) noexcept;
    bool SetAttributeBytes(const char* name, const void* data, int size) noexcept;
    bool GetAttribute(const char* name, KrzString& out) const noexcept;
    bool GetAttributeInt(const char* name, int& out) const noexcept;
    bool GetAttributeDouble(const char* name, double& out) const noexcept;
    bool GetAttributeBool(const char* name, bool& out) const noexcept;
    // See KrzMessageDecodeBytes; false when the name is absent.
    bool GetAttributeBytes(const char* name, unsigned char*& buffer, int& size) const noexcept;
    bool HasAttribute(const char* name) const noexcept;
    // The class path equals className, or one of its ":"-separated names does.
    bool IsKindOf(const char* className) const noexcept;

protected:
    KrzMessage() noexcept = default;

    template <typename T>
    static T* Allocate() noexcept;

private:
    KrzMap<KrzString, KrzString> mAttributes;
};

class KrzLogMsg : public KrzMessage {
public:
    void Destroy() noexcept override;
    ~KrzLogMsg() override = default;
    const char* GetClassName() const noexcept override { return "KrzLogMsg"; }

    // Expands the raw text (translated through catalogue when given) into buffer: "\{" gives "{",
    // "{name}" gives the attribute's value (or stays as written when there is none). Writes at
    // most capacity - 1 characters and a NUL; true when the whole text fit. False, buffer
    // untouched, for a null buffer, capacity <= 0 or an absent or empty raw text.
    virtual bool Format(char* buffer, int capacity, const KrzLocalization* catalogue) const noexcept;
    // The label registered for the class path, "LOG" when none is.
    virtual KrzString GetLabel() const noexcept;

    // Factories: class path, then "KrzLogMsgRawMessage" = text and "KrzLogMsgID" = id (null: "").
    // Null when memory runs out.
    static KrzLogMsg* Create(const char* classPath) noexcept;
    static KrzLogMsg* CreateDebug(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateInfo(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateWarning(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateFatal(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateError(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateError(const KrzStatus& status, const char* id) noexcept;
    static KrzLogMsg* CreateProgress(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateBeginOp(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateEndOp(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateJournal(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateInvalidImages(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateRendererCrash(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateInsufficientDisk(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreateInsufficientMemory(const char* text, const char* id) noexcept;
    static KrzLogMsg* CreatePluginError(const char* text, const char* id) noexcept;

protected:
    KrzLogMsg() noexcept = default;
    friend class KrzMessage;

private:
    static KrzLogMsg* CreateKind(const char* classPath, const char* text, const char* id) noexcept;
};

// Process-wide labels by class path; written while the SDK is set up and torn down only.
bool KrzLogRegisterLabel(const char* classPath, const char* label) noexcept;
void KrzLogUnregisterLabel(const char* classPath) noexcept;
// The standard table ("KrzLogMsg" LOG, ":Debug" DEBUG ... ":Journal" JOURNAL), for the class
// registration to install and remove.
void KrzLogRegisterStandardLabels() noexcept;
void KrzLogUnregisterStandardLabels() noexcept;

// Current local time as "%Y-%m-%d %H:%M:%S" (20 bytes with the NUL); returns the buffer.
char* KrzLogTimestamp(char* buffer, int size) noexcept;

} // namespace krzsdk
