// kiv::CDGConfig::EditingContext and GripsContext: how the dimension inputs of grips are shown
// while a grip is dragged (annotation style, dimension line, fixed position), as a tool
// configuration's "EditingContext" member gives them. Parsing takes what is there: members that
// are absent, null or of another kind read as their defaults, and grip contexts that are not
// objects give nothing.
#pragma once

#include "Quv_Json/Dom.h"

#include <string>
#include <vector>

namespace kiv::CDGConfig {

class GripsContext {
public:
    class GripContext {
    public:
        // 1: the pass-through-point grip ("PassThruPtGrip"); 0 any other.
        enum GripType : int {
            eOtherGrip = 0,
            ePassThruPtGrip = 1,
        };

        GripContext() = default;
        // From one grip-context object, with the configurator's annotation-API flag.
        GripContext(const kiv::Dom& context, bool useAnnoApi);

        GripType gripType = eOtherGrip;
        // 1 when the input stays at its first position ("FixedAtInitialPosition").
        int positioning = 0;
        bool useAnnoApi = true;
        std::wstring activeStyleId = L"LengthDimension/Active";
        bool enableDimensionLine = false;
        double dimensionLineOffset = 0.0;
    };

    // In file order.
    std::vector<GripContext> gripContexts;
};

class EditingContext {
public:
    // "GripsContext": an array of grip contexts, or one given alone.
    EditingContext(const kiv::Dom& context, bool useAnnoApi);

    GripsContext gripsContext;
};

} // namespace kiv::CDGConfig
