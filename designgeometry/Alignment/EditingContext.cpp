/*
 * Reads grip settings from a JSON context into a list of GripContext entries, passing the same
 * annotation flag to each.
 */
#include "Alignment/EditingContext.h"

#include "Quv_Platform/StringUtils.h"

namespace kiv::CDGConfig {

GripsContext::GripContext::GripContext(const kiv::Dom& context, bool annoApi) : useAnnoApi(annoApi) {
    if (context["GripType"].textView() == "PassThruPtGrip") gripType = ePassThruPtGrip;
    const kiv::Dom& annotations = context["Annotations"];
    // The grip type has been read by now; without an annotations object the remaining fields keep
    // their initial values.
    if (!annotations.isObject()) return;
    if (annotations["Positioning"].textView() == "FixedAtInitialPosition") positioning = 1;
    const kiv::Dom& style = annotations["ActiveStyleID"];
    if (style.isString()) activeStyleId = kiv::Utf8ToW(style.textView());
    enableDimensionLine = annotations["EnableDimensionLine"].asBool(false);
    dimensionLineOffset = annotations["DimensionLineOffset"].asDouble(0.0);
}

EditingContext::EditingContext(const kiv::Dom& context, bool useAnnoApi) {
    const kiv::Dom& grips = context["GripsContext"];
    // Accepts a list or a single object, which acts as a list of one; list entries that are not
    // objects are skipped.
    if (grips.isArray()) {
        for (const kiv::Dom& grip : grips.array()) {
            if (grip.isObject()) gripsContext.gripContexts.emplace_back(grip, useAnnoApi);
        }
    } else if (grips.isObject()) {
        gripsContext.gripContexts.emplace_back(grips, useAnnoApi);
    }
}

} // namespace kiv::CDGConfig
