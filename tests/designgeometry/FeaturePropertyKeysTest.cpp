/*
 * Checks that containerLayer finds a container's layer by exact name: different case, a trailing
 * space or an empty name makes it return false.
 */
#include "FeaturePropertySystem/FeaturePropertyKeys.h"

#include <gtest/gtest.h>

namespace {

using namespace kiv::DesignGeometry;

TEST(FeaturePropertyKeys, ContainerLayersByExactName) {
    struct Row {
        const char* name;
        bool known;
        eClassificationLayer layer;
    };
    const Row rows[] = {
        {"AssetLevel", true, eAssetLayer},
        {"MarkupLevel", true, eAssetLayer},
        {"MarkupGripLevel", true, eAssetLayer},
        {"GripLevel", true, eAssetLayer},
        {"PIGripLevel", true, eAssetLayer},
        {"ContextualElementLevel", true, eContextualLayer},
        {"ContextualGripCrossDimensioningLevel", true, eContextualLayer},
        {"assetlevel", false, eAssetLayer},
        {"GripLevel ", false, eAssetLayer},
        {"", false, eAssetLayer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        eClassificationLayer layer = eAssetLayer;
        EXPECT_EQ(FeaturePropertyKeys::containerLayer(row.name, layer), row.known);
        // For unknown names the layer in the row is just a filler equal to the starting value, so
        // comparing it would prove nothing.
        if (row.known) {
            EXPECT_EQ(layer, row.layer);
        }
    }
    // Evaluated at compile time, so a change to this key's text, including its odd capitals, stops
    // the build.
    static_assert(std::string_view(FeaturePropertyKeys::CreateNewUiELem) == "CreateNewUiELem");
}

} // namespace
