/*
 * Builds asset instances from identifiers or JSON descriptions and writes the described values
 * into their properties. createFromDom makes the instance and passes it to applyProperties, which
 * finds each named property and hands it to applyProperty; from there writeValues picks the
 * conversion by type code. A nested "Asset" leads from applyProperty back into applyProperties or
 * createFromDom, with a depth count that bounds the recursion. Number conversions report bad text
 * by throwing, so references held along the way sit in InstanceRef. The name and unit tables are
 * built on first use and only read afterwards.
 */
#include "GlimmetUtil.h"

#include "CMLibraryUtility.h"

#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

namespace kiv {
namespace {

using brunvale::platform::assets::IAsset;
using brunvale::platform::assets::IAssetInstance;
using brunvale::platform::assets::IAssetLibrary;
using brunvale::platform::assets::IAssetLibraryManager;
using brunvale::platform::assets::IProperty;

// Names a description never sets, sorted once for bisection.
const std::vector<std::string>& excludedNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = {
            "ShadingModel", "MultiLayer", "TextureTypeUse", "Texture alpha", "CurrentMappingType", "WrapModeU",
            "WrapModeV", "UVSwap", "Translation", "Rotation", "Scaling", "TextureRotationPivot",
            "TextureScalingPivot", "UseMaterial", "UseMipMap", "CurrentTextureBlendMode", "UVSet",
            "connectionEnabled", "PatternOffset", "InternalType", "lightProfileCacheData",
            "unifiedbitmap_RealWorldScale", "ImplementationGenericAdditionalFiles", "materialId", "decalelementId",
            "unifiedbitmap_MapChannel", "checker_MapChannel", "texture_MapChannel", "gradient_MapChannel", "keyword",
            "category"};
        // The bisection in isExcludedName needs this order, so a new name may be added anywhere in
        // the list above.
        std::sort(list.begin(), list.end());
        return list;
    }();
    return names;
}

const std::map<std::string, std::int32_t>& unitWords()
{
    static const std::map<std::string, std::int32_t> words = {
        {"DUT_METERS", 0x2001},       {"DUT_CENTIMETERS", 0x200D},    {"DUT_MILLIMETERS", 0x200E},
        {"DUT_DECIMAL_FEET", 0x2017}, {"DUT_DECIMAL_INCHES", 0x2016},
    };
    return words;
}

// The standard text-to-number conversions, with their error texts.
std::int32_t toInt(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol sets errno only on failure and never clears it, so an old ERANGE would otherwise be
    // taken for an error of this call.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    // Only a text without any leading number fails here; what follows the number is ignored, so
    // "12.7" gives 12.
    if (end == start) throw std::invalid_argument("invalid stoi argument");
    // The comparison with INT_MIN and INT_MAX matters where long is wider than 32 bits, as strtol
    // then accepts values that the cast below would cut.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

double toDouble(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    if (end == start) throw std::invalid_argument("invalid stod argument");
    if (errno == ERANGE) throw std::out_of_range("stod argument out of range");
    return value;
}

float toFloat(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(start, &end);
    if (end == start) throw std::invalid_argument("invalid stof argument");
    if (errno == ERANGE) throw std::out_of_range("stof argument out of range");
    return value;
}

std::vector<std::string> split(const std::string& text, const char* delimiter)
{
    return StringUtils::Split(text, delimiter, StringUtils::SplitCallback());
}

// One reference, released when the holder goes (also when an error passes).
struct InstanceRef {
    // Holds one reference or null. Copying is disabled because two holders would release the same
    // reference twice; release() hands the reference to the caller and leaves the destructor
    // nothing to do.
    IAssetInstance* instance = nullptr;
    InstanceRef() = default;
    explicit InstanceRef(IAssetInstance* held) : instance(held) {}
    InstanceRef(const InstanceRef&) = delete;
    InstanceRef& operator=(const InstanceRef&) = delete;
    ~InstanceRef()
    {
        if (instance != nullptr) instance->Release();
    }
    IAssetInstance* release()
    {
        IAssetInstance* out = instance;
        instance = nullptr;
        return out;
    }
};

// Declared ahead because applyProperty calls both of them and both lead back to it.
IAssetInstance* createFromDom(const Dom& description, int depth);
bool applyProperties(IAssetInstance* instance, const Dom& description, int depth);

// A single text is a comma list, so "1,2,3" fills indices 0 to 2; several texts are taken as one
// value each and are not cut. Values are written as they are parsed, so a bad piece throws with
// the earlier ones already set.
void writeNumbers(IProperty& property, const std::vector<std::string>& texts, const Dom& item)
{
    const std::vector<std::string> pieces = texts.size() == 1 ? split(texts[0], ",") : texts;
    if (auto* integers = dynamic_cast<IProperty::IIntegerValue*>(property.Value())) {
        for (std::size_t i = 0; i < pieces.size(); ++i) integers->Set(i, toInt(pieces[i]));
    } else if (auto* scalars = dynamic_cast<IProperty::IScalarValue*>(property.Value())) {
        for (std::size_t i = 0; i < pieces.size(); ++i) scalars->Set(i, toDouble(pieces[i]));
        // Only scalars take a unit, and a word missing from the table leaves the property's unit
        // as it was.
        const Dom& unit = item["UnitType"];
        if (!unit.isNull()) {
            const auto found = unitWords().find(unit.asString(std::string()));
            if (found != unitWords().end()) scalars->SetUnitType(found->second);
        }
    }
}

void writeColor(IProperty& property, const std::vector<std::string>& texts)
{
    auto* color = dynamic_cast<IProperty::IColorValue*>(property.Value());
    if (color == nullptr) return;
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (texts.size() == 1) {
        // Cut at every single space or comma; two in a row leave an empty piece, which fails.
        const std::string& text = texts[0];
        std::size_t position = 0;
        // "0.5,0.25 1" gives 0.5, 0.25 and 1, and the fourth number stays 0. A separator at the
        // very end adds no piece, since position then equals the text's length; anything after the
        // fourth number is ignored.
        for (int count = 0; count < 4 && position < text.size(); ++count) {
            const std::size_t separator = std::min(text.find_first_of(" ,", position), text.size());
            rgba[count] = toFloat(text.substr(position, separator - position));
            position = separator + 1;
        }
    } else {
        for (std::size_t i = 0; i < texts.size() && i < 4; ++i) rgba[i] = toFloat(texts[i]);
    }
    // Set once after all parsing, so a colour with a bad number is left unchanged.
    color->Set(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Needs at least one text, as several cases read texts[0] directly; applyProperty ensures that.
// Each cast is checked, so a property whose value object does not offer the expected interface is
// skipped without an error.
void writeValues(IProperty& property, const std::vector<std::string>& texts, const Dom& item)
{
    switch (property.Type()) {
    case 2:
    case 11:
        if (auto* text = dynamic_cast<IProperty::IStringValue*>(property.Value())) text->Set(0, Utf8ToW(texts[0]));
        break;
    case 4:
        if (auto* uris = dynamic_cast<IProperty::IUriValue*>(property.Value())) {
            const std::vector<std::string> pieces = split(texts[0], "|");
            if (pieces.empty()) break;
            uris->Resize(pieces.size());
            std::size_t index = 0;
            // The index advances only on non-empty pieces, so the paths written are contiguous
            // from 0.
            for (const std::string& piece : pieces)
                if (!piece.empty()) uris->Set(index++, Utf8ToW(piece));
        }
        break;
    case 5:
        // The match is exact: "true" or "1" writes false.
        if (auto* flag = dynamic_cast<IProperty::IBooleanValue*>(property.Value())) flag->Set(0, texts[0] == "True");
        break;
    case 6:
    case 10:
    case 7: writeNumbers(property, texts, item); break;
    case 8: writeColor(property, texts); break;
    default: break;
    }
}

void applyProperty(IProperty& property, const Dom& item, int depth)
{
    // Null and empty entries are dropped and later ones move up: for an integer property "4", "",
    // "6" writes 4 at index 0 and 6 at index 1.
    std::vector<std::string> texts;
    for (const Dom& value : item["Values"].array()) {
        if (value.isNull()) continue;
        std::string text = value.asString(std::string());
        if (!text.empty()) texts.push_back(std::move(text));
    }
    if (!texts.empty()) writeValues(property, texts, item);

    const Dom& nested = item["Asset"];
    // The top description has depth 0, so a nested one is still applied at depth 64, and an
    // "Asset" found inside that one is ignored.
    if (nested.isNull() || depth >= GlimmetUtil::kMaxAssetNesting) return;
    // An asset that is already connected is changed in place, and the nested "AssetID" and
    // "Schema" are not looked at. Only an empty connection gets a new instance. In both cases the
    // reference held here is released on return.
    InstanceRef connected(property.ConnectedAsset(0));
    if (connected.instance != nullptr) {
        applyProperties(connected.instance, nested, depth + 1);
        return;
    }
    InstanceRef created(createFromDom(nested, depth + 1));
    if (created.instance != nullptr) property.ConnectAsset(created.instance);
}

// False means there was nothing to walk: no instance, no description, or "Properties" is not an
// array. Excluded, unnamed and unknown properties are skipped one by one and do not change the
// result.
bool applyProperties(IAssetInstance* instance, const Dom& description, int depth)
{
    if (instance == nullptr || description.isNull()) return false;
    const Dom& properties = description["Properties"];
    if (!properties.isArray()) return false;
    for (const Dom& item : properties.array()) {
        const Dom& name = item["Name"];
        if (name.isNull()) continue;
        const std::string text = name.asString(std::string());
        if (GlimmetUtil::isExcludedName(text)) continue;
        IProperty* property = instance->FindProperty(Utf8ToW(text));
        if (property == nullptr) continue;
        if (!item["Values"].isNull() || !item["Asset"].isNull()) applyProperty(*property, item, depth);
    }
    return true;
}

IAssetInstance* createFromDom(const Dom& description, int depth)
{
    if (description.isNull() || description["AssetID"].isNull()) return nullptr;
    qsv::WideString identifier(Utf8ToW(description["AssetID"].asString(std::string())));
    InstanceRef instance(GlimmetUtil::createAssetInstance(identifier));
    // "Schema" is a fallback for an "AssetID" that is present but yields no instance; a
    // description without "AssetID" has already been turned down above.
    if (instance.instance == nullptr && !description["Schema"].isNull()) {
        qsv::WideString schema(Utf8ToW(description["Schema"].asString(std::string())));
        // Direct assignment loses no reference here, because the holder is known to be null.
        instance.instance = GlimmetUtil::createAssetInstance(schema);
    }
    if (instance.instance == nullptr) return nullptr;
    // A value that fails to parse releases the instance on its way out.
    applyProperties(instance.instance, description, depth);
    return instance.release();
}

} // namespace

IAssetInstance* GlimmetUtil::createAssetInstance(qsv::IString& identifier)
{
    const std::wstring wanted = identifier.Wide();
    if (const IAssetLibrary* library = CMLibraryUtility::Library()) {
        // Once the system library has the asset, its answer is final; the manager is not asked
        // even if CreateInstance returns null.
        if (const IAsset* asset = library->FindAsset(wanted)) return library->CreateInstance(*asset);
    }
    // The manager can be there without a system library, so the search goes on when Library()
    // returned null.
    IAssetLibraryManager* manager = CMLibraryUtility::Manager();
    if (manager == nullptr) return nullptr;
    const IAsset* asset = manager->FindAsset(wanted);
    if (asset == nullptr) return nullptr;
    return manager->CreateInstance(*asset, IAssetLibraryManager::kSystemLibraryIdentifier, std::wstring());
}

IAssetInstance* GlimmetUtil::createAssetInstanceFromDom(const Dom& description) { return createFromDom(description, 0); }

std::int32_t GlimmetUtil::unitTypeOf(const std::string& word)
{
    const auto found = unitWords().find(word);
    return found != unitWords().end() ? found->second : 0;
}

bool GlimmetUtil::isExcludedName(const std::string& name)
{
    // The comparison is case-sensitive and covers the whole name.
    return std::binary_search(excludedNames().begin(), excludedNames().end(), name);
}

} // namespace kiv
