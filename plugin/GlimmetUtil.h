// kiv::GlimmetUtil: material-library asset instances for the host, from an asset identifier or from
// a JSON description (kiv::Dom) that names an asset ("AssetID", else "Schema") and overrides its
// "Properties" by name, recursively for the assets connected to them ("Asset"). Values are texts,
// written by the property's type code: texts, path lists cut at "|", "True" booleans, integers
// and scalars (one text cut at ",", or one value per text), colours of up to four numbers, and a
// scalar's "UnitType" word. Names of a fixed list (texture placement, mapping channels, keywords
// ...) are never written. A value that is not a number raises the standard invalid-argument error
// ("invalid stoi argument", "invalid stod argument", "invalid stof argument"), one out of range the
// standard out-of-range error ("stoi argument out of range" ...); the new instance is released
// before the error reaches the caller. Descriptions nested more than 64 "Asset" levels deep are not
// applied below that level. The asset library is opened on first use (kiv::CMLibraryUtility); one
// thread at a time.
#pragma once

#include "Quv_Json/Dom.h"
#include "qsv_core/QsvString.h"
#include "ymraassetapi/AssetApi.h"

#include <cstdint>
#include <string>

namespace kiv {

class GlimmetUtil {
public:
    // Deepest "Asset" description applied below the top one.
    static constexpr int kMaxAssetNesting = 64;

    GlimmetUtil() = default;
    GlimmetUtil(const GlimmetUtil&) = default;
    GlimmetUtil& operator=(const GlimmetUtil&) = default;
    GlimmetUtil& operator=(GlimmetUtil&&) = default;

    // A new instance of the asset of that identifier (the system library first, then every
    // library of the manager); null when none has it. The caller owns the instance.
    static brunvale::platform::assets::IAssetInstance* createAssetInstance(qsv::IString& identifier);
    // A new instance described by the JSON object; null when it names nothing that exists.
    static brunvale::platform::assets::IAssetInstance* createAssetInstanceFromDom(const Dom& description);

    // The unit-type identifier of a unit word ("DUT_METERS" ...), 0 for another word.
    static std::int32_t unitTypeOf(const std::string& word);
    // Whether a description never sets the property of that name.
    static bool isExcludedName(const std::string& name);
};

} // namespace kiv
