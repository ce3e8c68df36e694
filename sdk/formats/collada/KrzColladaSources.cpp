/*
 * Reads the array and accessor numbers of a COLLADA source, and copies chosen components out of
 * number text. Read finds the array element and the three counts, takes the array's text and then
 * moves the position past the offset. RemainingLength and FitsText therefore measure from the
 * first value in use. Skipping and extraction both step through the text by the end pointer the
 * parsers hand back, and both stop when a parse makes no progress.
 */
#include "formats/collada/KrzColladaSources.h"

#include <cstring>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace detail {

xmlNodePtr KrzColladaReadAccessor(xmlNodePtr source, const char* arrayName, const char* secondArrayName,
                                  std::int32_t& count, std::int32_t& stride, std::int32_t& offset) noexcept
{
    count = 0;
    stride = 1;
    offset = 0;
    if (!source) return nullptr;
    xmlNodePtr technique = FindChildElement(source, "technique_common");
    if (xmlNodePtr accessor = FindChildElement(technique, "accessor")) {
        struct Field {
            const char* name;
            std::int32_t* value;
        };
        const Field fields[] = {{"count", &count}, {"stride", &stride}, {"offset", &offset}};
        for (const Field& field : fields) {
            xmlChar* text = xmlGetProp(accessor, reinterpret_cast<const xmlChar*>(field.name));
            if (!text) continue;
            // ParseInt sets its output to 0 before parsing, so a stride attribute without digits
            // replaces the default 1 with 0, which FitsText then rejects.
            ParseInt(reinterpret_cast<const char*>(text), *field.value);
            xmlFree(text);
        }
    }
    xmlNodePtr array = FindChildElement(source, arrayName);
    if (!array && secondArrayName) array = FindChildElement(source, secondArrayName);
    if (!technique && array) {
        xmlChar* text = xmlGetProp(array, reinterpret_cast<const xmlChar*>("count"));
        if (text) {
            ParseInt(reinterpret_cast<const char*>(text), count);
            xmlFree(text);
        }
    }
    return array;
}

const char* KrzColladaSkipValues(const char* text, std::int64_t values, bool tokens) noexcept
{
    const char* p = text;
    for (std::int64_t i = 0; p && *p && i < values; ++i) {
        const char* after = p;
        if (tokens) {
            KrzString token;
            ParseToken(p, token, &after);
        } else {
            double value = 0.0;
            ParseDouble(p, value, &after);
        }
        if (after == p) break;
        p = after;
    }
    return p;
}

} // namespace detail

void KrzColladaSourceReaderBase::Read(xmlNodePtr source, const char* arrayName, const char* secondArrayName,
                                      bool tokens) noexcept
{
    mArray = detail::KrzColladaReadAccessor(source, arrayName, secondArrayName, count, stride, offset);
    TakeContent(mArray);
    if (offset > 0 && GetText()) SetPosition(detail::KrzColladaSkipValues(GetPosition(), offset, tokens));
}

std::int64_t KrzColladaSourceReaderBase::RemainingLength() const noexcept
{
    if (!GetText()) return 0;
    return GetLength() - (GetPosition() - GetText());
}

bool KrzColladaSourceReaderBase::FitsText() const noexcept
{
    if (count < 0 || stride < 1) return false;
    // The last value needs no separator, hence the + 1: "1 2 3" has 5 bytes and can hold (5 + 1) /
    // 2 = 3 values.
    return ValueCount(stride) <= (RemainingLength() + 1) / 2;
}

std::int32_t KrzColladaExtractComponents(const char* text, double* out, std::int32_t limit, std::int32_t first,
                                         std::int32_t take, std::int32_t stride, std::int32_t lead,
                                         std::int32_t group, std::int32_t width, double fill) noexcept
{
    if (!text || !out) return 0;
    if (stride < 1 || group < 1 || lead < 0 || width < lead + group) return 0;
    std::int32_t taken = 0;
    std::int32_t component = 0;
    std::int32_t inGroup = 0;
    // With lead 1, group 2 and width 4, trail is 1, so taking 1 2 4 5 with fill 0 gives 0 1 2 0 0
    // 4 5 0.
    const std::int32_t trail = width - lead - group;
    std::int64_t written = 0;
    const char* p = text;
    while (*p) {
        double value = 0.0;
        const char* after = p;
        const bool ok = ParseDouble(p, value, &after);
        // Comparing the difference with take avoids the sum first + take, which could overflow for
        // a large take.
        if (ok && component >= first && component - first < take) {
            // Tested before the lead fills, so nothing is written for the value over the limit;
            // earlier groups stay in out although 0 is returned.
            if (taken >= limit) return 0;
            if (inGroup == 0) {
                for (std::int32_t i = 0; i < lead; ++i) out[written++] = fill;
            }
            out[written++] = value;
            ++taken;
            if (++inGroup == group) {
                inGroup = 0;
                for (std::int32_t i = 0; i < trail; ++i) out[written++] = fill;
            }
        } else if (after == p) {
            break;
        }
        // A number that failed but used up text, such as one out of range, still counts as a
        // component, so later ones keep their place.
        component = component + 1 == stride ? 0 : component + 1;
        p = after;
    }
    return taken;
}

} // namespace krzsdk
