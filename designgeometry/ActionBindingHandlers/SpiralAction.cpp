/*
 * Routes a host write of either spiral property through one editor call. The write starts out
 * vetoed, the property's name picks the editor function, and that function fills a copy which
 * replaces the shared horizontal alignment only on success. The status is published before the
 * outcome is judged, so a refused edit is reported as well as vetoed.
 */
#include "ActionBindingHandlers/SpiralAction.h"

#include "RuxoAlignment/Editors.h"

namespace kiv::DesignGeometry {

using namespace RuxoAlignmentCDG;

namespace {

using Edit = StatusCode (*)(const HAlignment&, const std::string&, double, HAlignment&, EditorChange&);

// Both spiral editor functions fit the Edit signature, so the copy-then-install step is written
// once. The editor reads the shared shape while it writes to `result`.
StatusCode applyEdit(Alignment3d* alignment, Edit edit, const std::string& elementId, double value,
                     CurveChangeInfo& change) {
    if (!alignment) return kCannotSolve;
    HAlignment result = alignment->hAlignment;
    const StatusCode status = edit(alignment->hAlignment, elementId, value, result, change);
    if (isSuccess(status)) alignment->hAlignment = std::move(result);
    return status;
}

} // namespace

SpiralAction::SpiralAction(std::shared_ptr<Alignment3d>& alignment) : FeaturePropertyActionBase(alignment) {
    for (const char* name : {"_aValue", "_spiralLength"}) {
        // The handler calls the virtual onPropertyChanging, so a subclass override receives these
        // writes too.
        addProperty(name, kiv::Dom(0.0), 3, nullptr)
            ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
                guardedChanging(veto, [&] { onPropertyChanging(property, value, veto); });
            });
    }
}

SpiralAction::~SpiralAction() = default;

eGeometryType SpiralAction::getGeometryType(const Property&) { return eGeometryType(3); }

void SpiralAction::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    FeaturePropertyActionBase::onMouseButtonUp(property, value, veto);
}

void SpiralAction::onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto) {
    FeaturePropertyActionBase::onEscapeKeyDown(property, value, veto);
}

StatusCode SpiralAction::updateAValue(const std::string& elementId, double value, CurveChangeInfo& change) {
    return applyEdit(sharedAlignment.get(), &SpiralEditor::setAValue, elementId, value, change);
}

StatusCode SpiralAction::updateLength(const std::string& elementId, double value, CurveChangeInfo& change) {
    return applyEdit(sharedAlignment.get(), &SpiralEditor::setLength, elementId, value, change);
}

// Requires a non-null `veto`. It is set first and cleared only after a successful edit, so an
// early return refuses the write.
void SpiralAction::onPropertyChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    *veto = true;
    // Without an alignment there is nothing to edit, and no status to report about it.
    if (!property || !sharedAlignment) return;
    const std::string elementId = value["_elemId"]["BaseId"].asString();
    if (elementId.empty()) return;
    CurveChangeInfo change;
    StatusCode status = kCannotSolve;
    const std::string& name = property->getName();
    // A property with another name keeps kCannotSolve and is reported like a failed edit.
    if (name == "_aValue") status = updateAValue(elementId, value["_aValue"].asDouble(0.0), change);
    else if (name == "_spiralLength") status = updateLength(elementId, value["_spiralLength"].asDouble(0.0), change);
    setStatus(status);
    updateNotificationForStatus(false, false);
    if (isFailure(status)) return;
    *veto = false;
    // An edit that changed no curve is accepted without ending the action.
    if (!change.isEmpty()) setEndAction(kiv::Dom());
}

} // namespace kiv::DesignGeometry
