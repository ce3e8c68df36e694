// The small shared types of the feature-property providers: the joint clue kinds, the cross
// alignments that cross-dimensioning measures against, and the opaque element-information cache
// that status questions may be offered.
#pragma once

#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/ITransformer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

// The relation shown at the joint of two consecutive elements; 0 shows none.
enum eTypeOfClue : std::int32_t {
    eTypeOfClue_None = 0,
    eTypeOfClue_Collinear = 1,
    eTypeOfClue_Perpendicular = 2,
    eTypeOfClue_Tangent = 3,
    eTypeOfClue_NonTangent = 4,
};

// "Collinear", "Perpendicular", "Tangent", "NonTangent"; the empty text for anything else.
std::string typeOfClueText(eTypeOfClue kind);

// One cross alignment: its horizontal alignment and the transformer from the edited alignment's
// local edit coordinates into that alignment's (none: the same system). Neither is owned; a
// record without alignment is passed over.
struct CdgInfo {
    const RuxoAlignmentCDG::HAlignment* alignment = nullptr;
    const RuxoAlignmentCDG::ITransformer* transformer = nullptr;
};

using CdgInfoList = std::shared_ptr<std::vector<std::shared_ptr<CdgInfo>>>;

// A cache of element information that status questions may be offered. Nothing here makes one;
// providers hand an empty pointer.
class ElementInfoCacher;

} // namespace kiv::DesignGeometry
