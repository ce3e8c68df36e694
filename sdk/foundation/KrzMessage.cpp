/*
 * Keeps messages as maps from attribute name to Base64 text and turns log messages into display
 * text. Setters encode a value before storing it, and getters find the name and decode again, so
 * numbers and flags are parsed from decoded text. The class path is an ordinary attribute with
 * colon-separated parts; it drives both the kind test and the label lookup in one process-wide
 * table. Formatting takes the raw text, swaps in a translation if the catalogue has one, and fills
 * placeholders from the message's own attributes. Messages live in KrzMalloc blocks and must end
 * through Destroy.
 */
#include "foundation/KrzMessage.h"

#include "foundation/KrzBase64.h"
#include "foundation/KrzLocalization.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/detail/KrzNoDestroy.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>

namespace krzsdk {

namespace {

constexpr const char* kClassAttribute = "KrzMessageClass";
constexpr const char* kRawAttribute = "KrzLogMsgRawMessage";
constexpr const char* kIdAttribute = "KrzLogMsgID";

KrzMap<KrzString, KrzString>& LabelTable() noexcept
{
    // Never destroyed: the last manager empties it, possibly from a static destructor.
    static KrzNoDestroy<KrzMap<KrzString, KrzString>> table;
    return table.Get();
}

// Decodes into a fresh buffer with one spare NUL byte after the decoded bytes.
bool DecodeToBuffer(const char* encoded, KrzBufferHolder& holder, int& count) noexcept
{
    count = -1;
    if (!encoded) return false;
    const std::size_t length = std::strlen(encoded);
    // Keeps length + 1 within the range of int, since the decoder takes int sizes.
    if (length > static_cast<std::size_t>(INT_MAX) - 1) return false;
    // Base64 turns four characters into at most three bytes, so a buffer as long as the input is
    // large enough.
    holder.Reset(KrzMalloc(length + 1));
    if (!holder.Get()) return false;
    std::memset(holder.Get(), 0, length + 1);
    count = KrzBase64().Decode(encoded, static_cast<int>(length), holder.Get(),
                               static_cast<int>(length));
    if (length == 0) count = 0;
    // True means only that the buffer exists; callers must still check count for the outcome of
    // the decoding.
    return true;
}

// Needs at least sizeof(T) decoded bytes and ignores extra ones: four bytes are too few for a
// 64-bit integer, while twelve are accepted and the first eight used. out is left untouched on
// failure, and the bytes are copied in the machine's own order.
template <typename T>
bool DecodeFixed(const char* encoded, T& out) noexcept
{
    KrzBufferHolder holder;
    int count = -1;
    if (!DecodeToBuffer(encoded, holder, count) || count < static_cast<int>(sizeof(T))) return false;
    std::memcpy(&out, holder.Get(), sizeof(T));
    return true;
}

// Writes into a bounded buffer; remembers whether anything had to be cut.
class BoundedWriter {
public:
    // capacity must be at least 1, because one byte is held back for the terminator; with 0 the
    // limit would wrap to a huge value.
    BoundedWriter(char* buffer, int capacity) noexcept
        : mBuffer(buffer), mLimit(static_cast<std::size_t>(capacity) - 1)
    {
    }
    void Put(const char* text, std::size_t count) noexcept
    {
        // mLength never passes mLimit, so this subtraction cannot wrap. With capacity 8 the limit
        // is 7: after "abcde" the room is 2, "xyz" is cut to "xy", and later text adds nothing.
        const std::size_t room = mLimit - mLength;
        if (count > room) {
            count = room;
            mCut = true;
        }
        std::memcpy(mBuffer + mLength, text, count);
        mLength += count;
    }
    void Put(const char* text) noexcept { Put(text, std::strlen(text)); }
    bool Finish() noexcept
    {
        mBuffer[mLength] = '\0';
        return !mCut;
    }

private:
    char* mBuffer;
    std::size_t mLimit;
    std::size_t mLength = 0;
    bool mCut = false;
};

// Kinds without a row here, such as KrzLogMsg:PluginError, get the "LOG" fallback of GetLabel
// unless a label is registered for them.
const char* const kStandardLabels[][2] = {
    {"KrzLogMsg", "LOG"},
    {"KrzLogMsg:Debug", "DEBUG"},
    {"KrzLogMsg:Info", "INFO"},
    {"KrzLogMsg:Warning", "WARNING"},
    {"KrzLogMsg:Fatal", "FATAL"},
    {"KrzLogMsg:Error", "ERROR"},
    {"KrzLogMsg:Progress", "PROGRESS"},
    {"KrzLogMsg:BeginOp", "BEGIN-OP"},
    {"KrzLogMsg:EndOp", "END-OP"},
    {"KrzLogMsg:Journal", "JOURNAL"},
};

} // namespace

bool KrzMessageEncodeBytes(const void* data, int size, KrzString& out) noexcept
{
    out.Clear();
    if (size < 0) return false;
    if (size == 0) return true;
    return KrzBase64().EncodeToString(data, size, out) > 0;
}

bool KrzMessageEncodeText(const char* text, KrzString& out) noexcept
{
    if (!text) text = "";
    const std::size_t length = std::strlen(text);
    // Base64 grows data by about a third, so half of INT_MAX as the limit leaves room for the
    // encoded length in an int.
    if (length >= static_cast<std::size_t>(INT_MAX) / 2) return false;
    // The terminator is encoded too, so an empty text becomes one zero byte and not an empty
    // encoding.
    return KrzMessageEncodeBytes(text, static_cast<int>(length + 1), out);
}

bool KrzMessageEncodeInt(std::int32_t value, KrzString& out) noexcept
{
    unsigned char bytes[4];
    // Bytes go out lowest first whatever the machine's order: 0x01020304 is stored as 04 03 02 01.
    // KrzMessageDecodeInt rebuilds the value in the same order.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(value) >> (8 * i));
    return KrzMessageEncodeBytes(bytes, 4, out);
}

bool KrzMessageEncodeDouble(double value, KrzString& out) noexcept
{
    return KrzMessageEncodeBytes(&value, 8, out);
}

bool KrzMessageEncodeByte(std::uint8_t value, KrzString& out) noexcept
{
    return KrzMessageEncodeBytes(&value, 1, out);
}

bool KrzMessageDecodeText(const char* encoded, KrzString& out) noexcept
{
    KrzBufferHolder holder;
    int count = -1;
    if (!DecodeToBuffer(encoded, holder, count) || count < 0) return false;
    // The text is read up to its first NUL; the spare zero byte of the buffer ends it even when
    // the encoded data carried no terminator.
    out = holder.As<char>();
    return true;
}

bool KrzMessageDecodeInt(const char* encoded, std::int32_t& out) noexcept
{
    unsigned char bytes[4];
    if (!DecodeFixed(encoded, bytes)) return false;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    out = static_cast<std::int32_t>(value);
    return true;
}

bool KrzMessageDecodeInt64(const char* encoded, std::int64_t& out) noexcept
{
    return DecodeFixed(encoded, out);
}

bool KrzMessageDecodeDouble(const char* encoded, double& out) noexcept
{
    return DecodeFixed(encoded, out);
}

bool KrzMessageDecodeByte(const char* encoded, std::uint8_t& out) noexcept
{
    return DecodeFixed(encoded, out);
}

bool KrzMessageDecodeBytes(const char* encoded, unsigned char*& buffer, int& size) noexcept
{
    // The outputs start as null and -1, so an early return never leaves stale values. Once a
    // buffer is handed over, the caller owns it and releases it with KrzFree, whatever size says.
    buffer = nullptr;
    size = -1;
    if (!encoded) return false;
    const std::size_t length = std::strlen(encoded);
    if (length > static_cast<std::size_t>(INT_MAX) - 1) return false;
    buffer = static_cast<unsigned char*>(KrzMalloc(length + 1));
    if (!buffer) return false;
    std::memset(buffer, 0, length + 1);
    size = length == 0 ? 0
                       : KrzBase64().Decode(encoded, static_cast<int>(length), buffer,
                                            static_cast<int>(length));
    return true;
}

// Constructs the object inside a KrzMalloc block, so running out of memory gives null instead of
// an exception. Such an object must not be released with delete.
template <typename T>
T* KrzMessage::Allocate() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

// Counterpart of Allocate: runs the destructor by hand, then returns the block to KrzFree. The
// pointer is dead afterwards.
void KrzMessage::Destroy() noexcept
{
    this->~KrzMessage();
    KrzFree(this);
}

KrzMessage::~KrzMessage() { mAttributes.Clear(); }

KrzMessage* KrzMessage::Create(const char* classPath) noexcept
{
    KrzMessage* message = Allocate<KrzMessage>();
    // A null classPath is stored as an empty text. If the attribute cannot be stored, the
    // half-built message is destroyed, so a caller never sees one without its class.
    if (message && !message->SetAttribute(kClassAttribute, classPath)) {
        message->Destroy();
        return nullptr;
    }
    return message;
}

// Attributes are write-once: a second call with the same name returns false and keeps the first
// value. Null text is stored as empty.
bool KrzMessage::SetAttribute(const char* name, const char* text) noexcept
{
    if (!name) return false;
    if (mAttributes.Find(name)) return false;
    KrzString encoded;
    if (!KrzMessageEncodeText(text, encoded)) return false;
    const KrzString key(name);
    // A length mismatch shows that the name was not copied in full; inserting such a key would
    // file the value under a wrong name.
    if (key.Length() != std::strlen(name)) return false;
    return mAttributes.Insert(key, encoded).inserted;
}

// Follows the same write-once rule as SetAttribute but adds no terminator. A size of 0 stores an
// empty encoding, which GetAttributeBytes reads back as size 0.
bool KrzMessage::SetAttributeBytes(const char* name, const void* data, int size) noexcept
{
    if (!name) return false;
    if (mAttributes.Find(name)) return false;
    KrzString encoded;
    if (!KrzMessageEncodeBytes(data, size, encoded)) return false;
    const KrzString key(name);
    if (key.Length() != std::strlen(name)) return false;
    return mAttributes.Insert(key, encoded).inserted;
}

bool KrzMessage::HasAttribute(const char* name) const noexcept
{
    return name && mAttributes.Find(name) != nullptr;
}

bool KrzMessage::GetAttribute(const char* name, KrzString& out) const noexcept
{
    if (!name) return false;
    const auto* node = mAttributes.Find(name);
    if (!node) return false;
    // The return value tells whether the attribute exists, not whether it could be decoded; an
    // undecodable value reads as empty text.
    if (!KrzMessageDecodeText(node->element.value, out)) out.Clear();
    return true;
}

bool KrzMessage::GetAttributeInt(const char* name, int& out) const noexcept
{
    KrzString text;
    if (!GetAttribute(name, text)) return false;
    const char* begin = text.Text();
    // std::from_chars rejects a leading plus sign, so it is skipped here.
    if (*begin == '+') ++begin;
    int value = 0;
    const auto parsed = std::from_chars(begin, begin + std::strlen(begin), value);
    // Parsing stops at the first character that does not fit, so "12abc" gives 12. Empty,
    // non-numeric or out-of-range text gives 0, still with a true return.
    out = parsed.ec == std::errc() ? value : 0;
    return true;
}

bool KrzMessage::GetAttributeDouble(const char* name, double& out) const noexcept
{
    KrzString text;
    if (!GetAttribute(name, text)) return false;
    const char* begin = text.Text();
    if (*begin == '+') ++begin;
    double value = 0.0;
    // std::from_chars ignores the locale, so the decimal separator is a point on every system.
    const auto parsed = std::from_chars(begin, begin + std::strlen(begin), value);
    out = parsed.ec == std::errc() ? value : 0.0;
    return true;
}

bool KrzMessage::GetAttributeBool(const char* name, bool& out) const noexcept
{
    KrzString text;
    if (!GetAttribute(name, text)) return false;
    out = text == "true";
    return true;
}

bool KrzMessage::GetAttributeBytes(const char* name, unsigned char*& buffer, int& size) const noexcept
{
    buffer = nullptr;
    size = -1;
    if (!name) return false;
    const auto* node = mAttributes.Find(name);
    if (!node) return false;
    // The decoder's result is dropped because true only reports that the attribute exists; buffer
    // is still null if its allocation failed.
    KrzMessageDecodeBytes(node->element.value, buffer, size);
    return true;
}

// Matches the whole class path or any single part of it. "KrzLogMsg:Error" is a kind of
// "KrzLogMsg", of "Error" and of the full path, but for "A:B:C" the partial path "A:B" does not
// match.
bool KrzMessage::IsKindOf(const char* className) const noexcept
{
    if (!className) return false;
    KrzString path;
    if (!GetAttribute(kClassAttribute, path)) return false;
    if (path == className) return true;
    const std::size_t length = std::strlen(className);
    const char* part = path.Text();
    while (true) {
        const char* end = std::strchr(part, ':');
        const std::size_t partLength = end ? static_cast<std::size_t>(end - part) : std::strlen(part);
        // Comparing lengths first keeps a mere prefix such as "KrzLog" from matching "KrzLogMsg".
        if (partLength == length && std::memcmp(part, className, length) == 0) return true;
        if (!end) return false;
        part = end + 1;
    }
}

void KrzLogMsg::Destroy() noexcept { KrzMessage::Destroy(); }

KrzLogMsg* KrzLogMsg::Create(const char* classPath) noexcept
{
    KrzLogMsg* message = Allocate<KrzLogMsg>();
    if (message && !message->SetAttribute(kClassAttribute, classPath)) {
        message->Destroy();
        return nullptr;
    }
    return message;
}

KrzLogMsg* KrzLogMsg::CreateKind(const char* classPath, const char* text, const char* id) noexcept
{
    KrzLogMsg* message = Create(classPath);
    if (!message) return nullptr;
    // Null text or id is stored as an empty attribute, so both names exist on each message made
    // here. Format refuses a message whose raw text is empty.
    if (!message->SetAttribute(kRawAttribute, text) || !message->SetAttribute(kIdAttribute, id)) {
        message->Destroy();
        return nullptr;
    }
    return message;
}

KrzLogMsg* KrzLogMsg::CreateDebug(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:Debug", t, id); }
KrzLogMsg* KrzLogMsg::CreateInfo(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:Info", t, id); }
KrzLogMsg* KrzLogMsg::CreateWarning(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:Warning", t, id); }
KrzLogMsg* KrzLogMsg::CreateFatal(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:Fatal", t, id); }
KrzLogMsg* KrzLogMsg::CreateError(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:Error", t, id); }
KrzLogMsg* KrzLogMsg::CreateError(const KrzStatus& status, const char* id) noexcept { return CreateKind("KrzLogMsg:Error", status.Message(), id); }
KrzLogMsg* KrzLogMsg::CreateProgress(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:Progress", t, id); }
KrzLogMsg* KrzLogMsg::CreateBeginOp(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:BeginOp", t, id); }
KrzLogMsg* KrzLogMsg::CreateEndOp(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:EndOp", t, id); }
KrzLogMsg* KrzLogMsg::CreateJournal(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:Journal", t, id); }
KrzLogMsg* KrzLogMsg::CreateInvalidImages(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:InvalidImages", t, id); }
// The class part differs from the method's name; IsKindOf needs "KrzOOPRendererCrash".
KrzLogMsg* KrzLogMsg::CreateRendererCrash(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:KrzOOPRendererCrash", t, id); }
KrzLogMsg* KrzLogMsg::CreateInsufficientDisk(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:InsufficientDisk", t, id); }
KrzLogMsg* KrzLogMsg::CreateInsufficientMemory(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:InsufficientMemory", t, id); }
KrzLogMsg* KrzLogMsg::CreatePluginError(const char* t, const char* id) noexcept { return CreateKind("KrzLogMsg:PluginError", t, id); }

bool KrzLogMsg::Format(char* buffer, int capacity, const KrzLocalization* catalogue) const noexcept
{
    if (!buffer || capacity <= 0) return false;
    KrzString raw;
    // Nothing has been written up to here, so on these early returns the buffer keeps its old
    // content. A false from Finish is different: the text is then cut but terminated.
    if (!GetAttribute(kRawAttribute, raw) || raw.IsEmpty()) return false;

    const char* text = raw.Text();
    if (catalogue) {
        KrzString id;
        GetAttribute(kIdAttribute, id);
        // The id takes precedence over the raw text as a key. Contains is asked first because
        // Lookup without a default answers an unknown id with the id itself, which would then be
        // shown as the message.
        if (catalogue->Contains(id))
            text = catalogue->Lookup(id, nullptr);
        else if (catalogue->Contains(raw))
            text = catalogue->Lookup(raw, nullptr);
    }

    BoundedWriter out(buffer, capacity);
    for (const char* c = text; *c;) {
        // A backslash before an opening brace yields a literal brace, so "\{name}" comes out as
        // "{name}" without a lookup.
        if (c[0] == '\\' && c[1] == '{') {
            out.Put("{", 1);
            c += 2;
            continue;
        }
        // An opening brace with no closing one after it gives null here and is copied like any
        // other character.
        const char* close = c[0] == '{' ? std::strchr(c + 1, '}') : nullptr;
        if (!close) {
            out.Put(c, 1);
            ++c;
            continue;
        }
        const KrzString name(c + 1, static_cast<std::size_t>(close - c - 1));
        KrzString value;
        // With file set to "a.txt", "Open {file}" becomes "Open a.txt"; a name without an
        // attribute is copied with its braces. The scan resumes after the closing brace of the
        // template, so braces inside an inserted value are not expanded.
        if (GetAttribute(name, value)) {
            out.Put(catalogue ? catalogue->Lookup(value, value) : value.Text());
        } else {
            out.Put(c, static_cast<std::size_t>(close - c + 1));
        }
        c = close + 1;
    }
    return out.Finish();
}

KrzString KrzLogMsg::GetLabel() const noexcept
{
    KrzString path;
    GetAttribute(kClassAttribute, path);
    // Only the complete path is looked up; a label registered for a parent such as "KrzLogMsg" is
    // not inherited.
    if (const auto* node = LabelTable().Find(path)) return node->element.value;
    return KrzString("LOG");
}

bool KrzLogRegisterLabel(const char* classPath, const char* label) noexcept
{
    if (!classPath) return false;
    const auto inserted = LabelTable().Insert(KrzString(classPath), KrzString(label));
    if (!inserted.node) return false;
    // Insert hands back the existing node for a known path, so registering again replaces the
    // label.
    if (!inserted.inserted) inserted.node->element.value = label;
    return true;
}

void KrzLogUnregisterLabel(const char* classPath) noexcept
{
    if (classPath) LabelTable().Remove(KrzString(classPath));
}

void KrzLogRegisterStandardLabels() noexcept
{
    // Results are ignored: a row that cannot be stored simply shows as "LOG". Labels registered
    // earlier for these paths are overwritten.
    for (const auto& entry : kStandardLabels) KrzLogRegisterLabel(entry[0], entry[1]);
}

void KrzLogUnregisterStandardLabels() noexcept
{
    // Removal goes by path alone, so a custom label set on one of these paths disappears too.
    for (const auto& entry : kStandardLabels) KrzLogUnregisterLabel(entry[0]);
}

char* KrzLogTimestamp(char* buffer, int size) noexcept
{
    if (!buffer || size <= 0) return buffer;
    // Terminating first makes the buffer an empty string if the local time cannot be obtained.
    buffer[0] = '\0';
    const std::time_t now = std::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) return buffer;
    // The result needs 20 bytes, 19 characters and the terminator. strftime returns 0 when it does
    // not fit and leaves the content unspecified, hence the reset to an empty string.
    if (std::strftime(buffer, static_cast<std::size_t>(size), "%Y-%m-%d %H:%M:%S", &local) == 0)
        buffer[0] = '\0';
    return buffer;
}

} // namespace krzsdk
