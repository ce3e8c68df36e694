/*
 * Turns the XML description of a cache into the fields of an OvCacheDescription and back, using
 * libxml2. Read parses the file, checks the root name and lets Walk go through the root's
 * children; Walk hands the channel list to ReadChannels, which adds one record per entry through
 * AddChannelInfo. Write makes the reverse trip: it builds a whole document, saves it under a
 * temporary name and then commits it to the target path. Walk and ReadChannels report bad content
 * by returning false and failed text copies by throwing, and Read turns both into false.
 */
#include "components/cache/qc/OvCacheDescription.h"

#include "components/cache/qc/detail/OvCacheReplace.h"
#include "components/cache/qc/detail/OvCacheText.h"
#include "foundation/KrzMemory.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace krzsdk {

namespace {

// The data type code is the index into this table, so the order matters: code 4 is written as
// "Int32Array". A new word needs the bound 6 raised in both functions that use the table.
const char* const kTypeNames[] = {"UnknownData", "Double", "DoubleArray", "DoubleVectorArray", "Int32Array", "FloatArray",
                                  "FloatVectorArray"};

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

bool Named(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, X(name)) == 0;
}

// An attribute value; released with xmlFree.
class Attribute {
public:
    // xmlGetProp returns a fresh copy, or null when the attribute is absent; the bool conversion
    // tells the two apart, so an empty value still counts as present.
    Attribute(xmlNode* node, const char* name) : value(xmlGetProp(node, X(name))) {}
    ~Attribute()
    {
        if (value) xmlFree(value);
    }
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;
    explicit operator bool() const { return value != nullptr; }
    const char* Text() const { return reinterpret_cast<const char*>(value); }

private:
    xmlChar* value;
};

// NoDigits is kept apart from OutOfRange because the callers treat them differently: a text
// without a number leaves the earlier value standing, a number too large fails the read.
enum class Scan { Ok, NoDigits, OutOfRange };

// The C conversion of one integer: leading blanks, an optional sign and decimal digits; `end`
// receives where it stopped. Values beyond 32 bits are refused.
Scan ScanInt(const char* text, std::int32_t& value, const char** end = nullptr)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The sign stays part of the text given to strtoll; the digit test below is needed because
    // strtoll also returns 0 when it finds no number.
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') {
        if (end) *end = text;
        return Scan::NoDigits;
    }
    // strtoll sets errno on overflow but does not clear it, so an older ERANGE would otherwise be
    // taken for this number's.
    errno = 0;
    char* stop = nullptr;
    const long long parsed = std::strtoll(start, &stop, 10);
    if (end) *end = stop;
    if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return Scan::OutOfRange;
    value = static_cast<std::int32_t>(parsed);
    return Scan::Ok;
}

// A text from the file; throws std::bad_alloc when it cannot be made (caught by Read).
OvWString FromUtf8(const char* text)
{
    OvWString converted;
    if (!detail::OvCacheFromUtf8(text, converted)) throw std::bad_alloc();
    return converted;
}

// The element names under the list are not looked at, only their attributes: all seven must be
// present or the read fails. Records added before a failure stay in the description.
bool ReadChannels(OvCacheDescription& description, xmlNode* channels)
{
    for (xmlNode* node = channels->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        Attribute type(node, "ChannelType");
        Attribute interpretation(node, "ChannelInterpretation");
        Attribute name(node, "ChannelName");
        Attribute sampling(node, "SamplingType");
        Attribute rate(node, "SamplingRate");
        Attribute start(node, "StartTime");
        Attribute end(node, "EndTime");
        if (!type || !interpretation || !name || !sampling || !rate || !start || !end) return false;
        // A number text without digits leaves its 0 here; only an overflow rejects the channel.
        std::int32_t numbers[3] = {0, 0, 0};
        const Attribute* texts[3] = {&rate, &start, &end};
        for (int i = 0; i < 3; ++i)
            if (ScanInt(texts[i]->Text(), numbers[i]) == Scan::OutOfRange) return false;
        const std::int32_t samplingType = std::strcmp(sampling.Text(), "Regular") == 0 ? OvCacheRegular : OvCacheIrregular;
        if (!description.AddChannelInfo(FromUtf8(name.Text()), OvCacheDataTypeFromName(type.Text()),
                                        FromUtf8(interpretation.Text()), samplingType, numbers[0], numbers[1], numbers[2]))
            return false;
    }
    return true;
}

// Elements may come in any order, and unknown ones are passed over. A repeated setting overwrites
// the earlier one, while extras and channels add up. Fields whose element is absent keep what they
// held, and a false return leaves the fields read so far in place.
bool Walk(OvCacheDescription& d, xmlDoc* document, xmlNode* root)
{
    for (xmlNode* node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (Named(node, "cacheType")) {
            Attribute type(node, "Type");
            if (!type) return false;
            if (std::strcmp(type.Text(), "OneFilePerFrame") == 0)
                d.cacheType = OvCacheOneFilePerFrame;
            else if (std::strcmp(type.Text(), "OneFile") == 0)
                d.cacheType = OvCacheOneFile;
            else
                return false;
            Attribute format(node, "Format");
            // A missing Format means "qcc", but one that is present and empty leaves length 0 and
            // ends the read through the exception.
            if (!d.format.Assign(format ? FromUtf8(format.Text()) : OvWString(u"qcc")) || d.format.Length() == 0)
                throw std::bad_alloc();
        } else if (Named(node, "cacheVersion")) {
            Attribute version(node, "Version");
            if (!version) return false;
            if (!d.version.Assign(FromUtf8(version.Text()))) throw std::bad_alloc();
        } else if (Named(node, "time")) {
            Attribute range(node, "Range");
            if (!range) return false;
            // The first scan stops at the separator, so a minus sign after it belongs to the
            // second number: "-10--5" gives -10, then rest is "--5" and the scan from rest + 1
            // gives -5.
            const char* rest = nullptr;
            std::int32_t value = 0;
            const Scan first = ScanInt(range.Text(), value, &rest);
            if (first == Scan::OutOfRange) return false;
            if (first == Scan::Ok) {
                d.startTime = value;
                if (*rest == '-') {
                    const Scan second = ScanInt(rest + 1, value);
                    if (second == Scan::OutOfRange) return false;
                    if (second == Scan::Ok) d.endTime = value;
                }
            }
            d.hasTimeRange = true;
        } else if (Named(node, "cacheTimePerFrame")) {
            Attribute ticks(node, "TimePerFrame");
            if (!ticks) return false;
            std::int32_t value = 0;
            const Scan scanned = ScanInt(ticks.Text(), value);
            if (scanned == Scan::OutOfRange) return false;
            // Without digits hasTimePerFrame stays as it was, which lets
            // OvCacheFile::ReadDescription fall back to its own default.
            if (scanned == Scan::Ok) {
                d.timePerFrame = value;
                d.hasTimePerFrame = true;
            }
        } else if (Named(node, "extra")) {
            xmlChar* text = xmlNodeListGetString(document, node->children, 1);
            const bool added = d.AddExtra(FromUtf8(reinterpret_cast<const char*>(text)));
            if (text) xmlFree(text);
            if (!added) return false;
        } else if (Named(node, "Channels")) {
            if (!ReadChannels(d, node)) return false;
        }
    }
    return true;
}

std::string Number(std::int32_t value) { return std::to_string(value); }

} // namespace

// Codes outside 1 to 6 share the word at index 0, so the index never leaves the table.
const char* OvCacheDataTypeName(std::int32_t dataType) noexcept
{
    if (dataType < 1 || dataType > 6) return kTypeNames[0];
    return kTypeNames[dataType];
}

std::int32_t OvCacheDataTypeFromName(const char* word) noexcept
{
    if (!word) return OvCacheUnknownData;
    for (std::int32_t code = 1; code <= 6; ++code)
        if (std::strcmp(word, kTypeNames[code]) == 0) return code;
    return OvCacheUnknownData;
}

// The records were built with placement new in KrzMalloc blocks, so each needs its destructor
// called by hand before KrzFree; delete would not match how they were made.
OvCacheDescription::~OvCacheDescription()
{
    for (OvCacheChannelInfo* info : channels) {
        info->~OvCacheChannelInfo();
        KrzFree(info);
    }
    channels.Free();
}

void OvCacheDescription::GetExtra(int i, OvWString& text) const noexcept
{
    if (i >= 0 && i < extras.Count()) text = extras.At(i);
}

bool OvCacheDescription::AddChannelInfo(const OvWString& name, std::int32_t dataType, const OvWString& interpretation,
                                        std::int32_t samplingType, std::int32_t rate, std::int32_t start, std::int32_t end) noexcept
{
    // The record belongs to this function until channels.Add accepts it; each earlier exit has to
    // destroy and free it.
    void* block = KrzMalloc(sizeof(OvCacheChannelInfo));
    if (!block) return false;
    auto* info = new (block) OvCacheChannelInfo();
    if (!info->name.Assign(name) || !info->interpretation.Assign(interpretation)) {
        info->~OvCacheChannelInfo();
        KrzFree(info);
        return false;
    }
    info->dataType = dataType;
    info->samplingType = samplingType;
    info->samplingRate = rate;
    info->startTime = start;
    info->endTime = end;
    if (channels.Add(info) < 0) {
        info->~OvCacheChannelInfo();
        KrzFree(info);
        return false;
    }
    return true;
}

bool OvCacheDescription::GetChannelName(int i, OvWString& name) const noexcept
{
    const OvCacheChannelInfo* info = Channel(i);
    if (!info) return false;
    name = info->name;
    return true;
}

bool OvCacheDescription::GetChannelDataType(int i, std::int32_t& dataType) const noexcept
{
    const OvCacheChannelInfo* info = Channel(i);
    if (!info) return false;
    dataType = info->dataType;
    return true;
}

bool OvCacheDescription::GetChannelInterpretation(int i, OvWString& interpretation) const noexcept
{
    const OvCacheChannelInfo* info = Channel(i);
    if (!info) return false;
    interpretation = info->interpretation;
    return true;
}

std::int32_t OvCacheDescription::GetChannelSamplingType(int i) const noexcept
{
    const OvCacheChannelInfo* info = Channel(i);
    return info ? info->samplingType : 1;
}

std::int32_t OvCacheDescription::GetChannelSamplingRate(int i) const noexcept
{
    const OvCacheChannelInfo* info = Channel(i);
    return info ? info->samplingRate : -1;
}

// -1 can also be a stored time, so a caller who must tell a bad index apart compares it with
// GetChannelCount first.
std::int32_t OvCacheDescription::GetChannelStartTime(int i) const noexcept
{
    const OvCacheChannelInfo* info = Channel(i);
    return info ? info->startTime : -1;
}

std::int32_t OvCacheDescription::GetChannelEndTime(int i) const noexcept
{
    const OvCacheChannelInfo* info = Channel(i);
    return info ? info->endTime : -1;
}

// The existing fields are not cleared first: a second Read on the same object would add the
// channels and extras again.
bool OvCacheDescription::Read() noexcept
{
    std::string filePath;
    if (!detail::OvCacheUtf8(path, filePath) || filePath.empty()) return false;
    const char* file = filePath.c_str();
    // No network access; entities are not substituted from outside the file.
    xmlDoc* document = xmlReadFile(file, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document) return false;
    xmlNode* root = xmlDocGetRootElement(document);
    bool ok = root && (xmlStrcmp(root->name, X("Brunvale_Cache_File")) == 0 || xmlStrcmp(root->name, X("Sorel_Cache_File")) == 0);
    // The exception must stop here, both because Read is noexcept and because the document still
    // has to be released below.
    try {
        ok = ok && Walk(*this, document, root);
    } catch (...) {
        ok = false;
    }
    xmlFreeDoc(document);
    return ok;
}

bool OvCacheDescription::Write() noexcept
{
    if (cacheType != OvCacheOneFile && cacheType != OvCacheOneFilePerFrame) return false;
    for (const OvCacheChannelInfo* info : channels)
        if (info->samplingType != OvCacheRegular && info->samplingType != OvCacheIrregular) return false;
    std::string targetPath;
    if (!detail::OvCacheUtf8(path, targetPath) || targetPath.empty()) return false;
    try {
        xmlDoc* document = xmlNewDoc(X("1.0"));
        if (!document) return false;
        // ok carries the first failure through the straight run of steps below. Once it is false,
        // child returns null and attribute does nothing, so a null node is not passed to libxml2.
        bool ok = true;
        xmlNode* root = xmlNewDocNode(document, nullptr, X("Brunvale_Cache_File"), nullptr);
        if (!root) ok = false;
        if (ok) xmlDocSetRootElement(document, root);
        auto child = [&](xmlNode* parent, const char* name) -> xmlNode* {
            xmlNode* node = ok ? xmlNewChild(parent, nullptr, X(name), nullptr) : nullptr;
            if (!node) ok = false;
            return node;
        };
        // value is evaluated before this body runs, so a failed utf8 call has already cleared ok
        // and its incomplete text is not stored.
        auto attribute = [&](xmlNode* node, const char* name, const std::string& value) {
            if (ok && !xmlSetProp(node, X(name), X(value.c_str()))) ok = false;
        };
        auto utf8 = [&](const OvWString& text) {
            std::string bytes;
            if (!detail::OvCacheUtf8(text, bytes)) ok = false;
            return bytes;
        };
        xmlNode* type = child(root, "cacheType");
        attribute(type, "Type", cacheType == OvCacheOneFile ? "OneFile" : "OneFilePerFrame");
        attribute(type, "Format", utf8(format));
        if (hasTimeRange) attribute(child(root, "time"), "Range", Number(startTime) + "-" + Number(endTime));
        attribute(child(root, "cacheTimePerFrame"), "TimePerFrame", Number(timePerFrame));
        attribute(child(root, "cacheVersion"), "Version", utf8(version));
        for (int i = 0; ok && i < extras.Count(); ++i) {
            const std::string text = utf8(extras.At(i));
            // xmlNewTextChild escapes the text; xmlNewChild would take an & in its content as the
            // start of an entity reference.
            if (ok && !xmlNewTextChild(root, nullptr, X("extra"), X(text.c_str()))) ok = false;
        }
        xmlNode* list = child(root, "Channels");
        for (int i = 0; ok && i < channels.GetCount(); ++i) {
            const OvCacheChannelInfo* info = channels[i];
            xmlNode* node = child(list, ("channel" + std::to_string(i)).c_str());
            attribute(node, "ChannelName", utf8(info->name));
            attribute(node, "ChannelType", OvCacheDataTypeName(info->dataType));
            attribute(node, "ChannelInterpretation", utf8(info->interpretation));
            attribute(node, "SamplingType", info->samplingType == OvCacheRegular ? "Regular" : "Irregular");
            attribute(node, "SamplingRate", Number(info->samplingRate));
            attribute(node, "StartTime", Number(info->startTime));
            attribute(node, "EndTime", Number(info->endTime));
        }
        std::string temporary;
        if (ok && !detail::OvCacheMakeTemporary(targetPath, temporary)) ok = false;
        if (ok) {
            // The format argument of xmlSaveFormatFile indents only while this libxml2 global is
            // set.
            xmlIndentTreeOutput = 1;
            ok = xmlSaveFormatFile(temporary.c_str(), document, 1) >= 0;
        }
        xmlFreeDoc(document);
        if (!ok) {
            detail::OvCacheDiscardTemporary(temporary);
            return false;
        }
        return detail::OvCacheCommitTemporary(temporary, targetPath);
    } catch (...) {
        return false;
    }
}

} // namespace krzsdk
