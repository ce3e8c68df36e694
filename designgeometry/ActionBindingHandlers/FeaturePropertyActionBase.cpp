/*
 * Passes alignment changes from an action to the host by setting properties, and keeps a snapshot
 * of what was last sent. A preview is sent and the shared alignment is then put back, so the
 * previewed state survives in the snapshot until commitPreviewSnapshot copies it over or an empty
 * change withdraws it. While the snapshot is not permanent, the next change goes out as a delta
 * against it; otherwise it goes out whole. The status is a property too, and notificationShown
 * records whether this action has a notification to hide.
 */
#include "ActionBindingHandlers/FeaturePropertyActionBase.h"

#include "Alignment/StatusCodeInfo.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Platform/FeatureToggles.h"
#include "RuxoAlignment/CurveUtils.h"

namespace kiv::DesignGeometry {

namespace {

// The map lives until the program ends, so callers with nothing to skip can pass it by reference
// without building a temporary.
const std::map<std::string, RuxoAlignmentCDG::HCurve>& noCurves() {
    static const std::map<std::string, RuxoAlignmentCDG::HCurve> none;
    return none;
}

// Only the keys are taken. A map without entries gives an empty array, so the receiver finds the
// key present even when nothing changed.
kiv::Dom idArray(const CurveChangeInfo::Map& curves) {
    kiv::Dom ids = kiv::Dom::Array();
    for (const auto& entry : curves) ids.append(entry.first);
    return ids;
}

} // namespace

kiv::Dom changeInfoToDom(const CurveChangeInfo& change,
                         const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves) {
    namespace Keys = FeaturePropertyKeys;
    kiv::Dom dom = kiv::Dom::Object();
    dom[Keys::ResyncWithChangeInfoDom_Added] = idArray(change.getAdded());
    dom[Keys::ResyncWithChangeInfoDom_Modified] = idArray(change.getModified());
    dom[Keys::ResyncWithChangeInfoDom_Deleted] = idArray(change.getDeleted());
    dom[Keys::ResyncWithChangeInfoDom_SkipOverrideBindingHandler] = idArray(skipCurves);
    return dom;
}

// Both constructors add "_status" with 0, so getStatus has a property to read before any
// setStatus.
FeaturePropertyActionBase::FeaturePropertyActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment)
    : sharedAlignment(alignment) {
    addProperty("_status", kiv::Dom(0), 3, nullptr);
}

FeaturePropertyActionBase::FeaturePropertyActionBase() { addProperty("_status", kiv::Dom(0), 3, nullptr); }

// The dispatcher is shared by the process, so hiding depends on the flag: without it, destroying
// this action could remove a notification another one is showing.
FeaturePropertyActionBase::~FeaturePropertyActionBase() {
    if (notificationShown) kiv::UserNotificationDispatcher::Instance().hideNotification();
}

eGeometryType FeaturePropertyActionBase::getGeometryType(const Property&) { return eGeometryType(0); }

// The number is ignored: the id of the last connected curve is stored as a one-element array. With
// no alignment or no such curve, "_modifiedIds" keeps its previous value.
void FeaturePropertyActionBase::setChangingIds(int) {
    if (!sharedAlignment) return;
    RuxoAlignmentCDG::HCurve last;
    if (!sharedAlignment->hAlignment.getLastConnectedCurve(last)) return;
    kiv::Dom ids = kiv::Dom::Array();
    ids.append(last.getGuid());
    setPropertyValue("_modifiedIds", ids);
}

// Declaring the int overload in this class hides the base's overloads of the same name, so this
// one and the next two pass their argument on unchanged.
void FeaturePropertyActionBase::setChangingIds(const std::string& id) {
    FeaturePropertyActionBaseAbstract::setChangingIds(id);
}

void FeaturePropertyActionBase::setChangingIds(const kiv::Dom& id) { FeaturePropertyActionBaseAbstract::setChangingIds(id); }

void FeaturePropertyActionBase::setChangingIds(const std::vector<kiv::Dom>& ids) {
    FeaturePropertyActionBaseAbstract::setChangingIds(ids);
}

void FeaturePropertyActionBase::onMouseLocationChanging(const Property*, const kiv::Dom&, bool*) {}

void FeaturePropertyActionBase::onMouseButtonDown(const Property*, const kiv::Dom&, bool*) {}

void FeaturePropertyActionBase::onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto) {
    const CurveChangeInfo none;
    // Previews put the shared alignment back, so an empty change measured against it takes an open
    // preview away. This must precede the reset below, because the delta is computed from the
    // snapshot.
    if (sharedAlignment) setPermanentChangeInfo(none, *sharedAlignment);
    else setCurveChangeInfo(none, noCurves(), false);
    previewSnapshot.reset();
    FeaturePropertyActionBaseAbstract::onEscapeKeyDown(property, value, veto);
    notificationShown = false;
}

std::shared_ptr<FeaturePropertyActionBase::Property>
FeaturePropertyActionBase::getElementProperty(const std::string&, const std::string& name) const {
    return getProperty(name);
}

bool FeaturePropertyActionBase::isPropertyVisible(const std::string&, const std::string&) const { return true; }

void FeaturePropertyActionBase::setPreviewChangeInfo(const CurveChangeInfo& change,
                                                     const RuxoAlignmentCDG::Alignment3d& preview,
                                                     const RuxoAlignmentCDG::Alignment3d& before,
                                                     const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves) {
    // Sending comes before the restore because the preview may be the shared alignment itself,
    // which the restore overwrites.
    setCurveChangeInfo(change, preview, skipCurves, true);
    // Only the snapshot and the host keep the preview.
    if (sharedAlignment && sharedAlignment.get() != &before) *sharedAlignment = before;
    setPropertyValue("_hAlignmentReverted", kiv::Dom(0));
}

// For callers that have already changed the shared alignment in place. It is sent as it stands,
// then putBack undoes the horizontal part; with an empty putBack the horizontal change stays.
void FeaturePropertyActionBase::setPreviewChangeInfo(
    const CurveChangeInfo& change, const std::function<void(RuxoAlignmentCDG::HAlignment&)>& putBack,
    const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves) {
    if (!sharedAlignment) return;
    // putBack receives only the horizontal alignment, so the vertical one is saved here and
    // written back at the end, leaving it as it was on entry.
    const RuxoAlignmentCDG::VAlignment vertical = sharedAlignment->vAlignment;
    setCurveChangeInfo(change, *sharedAlignment, skipCurves, true);
    if (putBack) putBack(sharedAlignment->hAlignment);
    sharedAlignment->vAlignment = vertical;
    setPropertyValue("_hAlignmentReverted", kiv::Dom(0));
}

void FeaturePropertyActionBase::setPermanentChangeInfo(const CurveChangeInfo& change,
                                                       const RuxoAlignmentCDG::Alignment3d& alignment) {
    setCurveChangeInfo(change, alignment, noCurves(), false);
    // The flag is set after sending, since the call above reads the old value to choose between a
    // delta and a full change. Set earlier, it would make an open preview go out as a full change.
    if (previewSnapshot) previewSnapshot->permanent = true;
}

// An open preview is withdrawn with an empty change before the properties are unbound. With a
// shared alignment the snapshot stays but counts as permanent, so a later commit does nothing.
void FeaturePropertyActionBase::setSuspended() {
    if (previewSnapshot && !previewSnapshot->permanent) {
        const CurveChangeInfo none;
        if (sharedAlignment) setPermanentChangeInfo(none, *sharedAlignment);
        else setCurveChangeInfo(none, noCurves(), false);
    }
    for (const auto& entry : getProperties()) entry.second->unbind(this);
}

// Even after a delta was sent, this gives the whole change of the last call, not the delta;
// without a snapshot it is empty.
CurveChangeInfo FeaturePropertyActionBase::lastChangeInfo() const {
    return previewSnapshot ? previewSnapshot->changeInfo : CurveChangeInfo();
}

RuxoAlignmentCDG::ContinuityConstraint FeaturePropertyActionBase::getContinuityConstraint() const {
    using RuxoAlignmentCDG::ContinuityConstraint;
    ContinuityConstraint::ContinuityType kind = ContinuityConstraint::None;
    const kiv::Dom& setting = getPropertyValue("ContinuityConstraint");
    if (setting.isObject()) {
        // KeepConnected wins when both settings are true. A setting that is not an object leaves
        // the kind at None.
        if (setting[FeaturePropertyKeys::KeepConnected].asBool(false)) kind = ContinuityConstraint::KeepConnected;
        else if (setting[FeaturePropertyKeys::KeepTangential].asBool(false)) kind = ContinuityConstraint::KeepTangential;
    }
    ContinuityConstraint constraint(kind, 1.0);
    const auto& toggles = kiv::FeatureToggles::instance();
    if (toggles.isEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 4)) constraint.addOption(2);
    return constraint;
}

// A status below the failure threshold, and a failure whose info asks for no notification, both
// fall through to the end and hide what an earlier status showed.
void FeaturePropertyActionBase::updateNotificationForStatus(bool firstFlag, bool secondFlag) {
    const RuxoAlignmentCDG::StatusCode status = getStatus();
    if (status >= RuxoAlignmentCDG::kFailureThreshold) {
        const kiv::OskAlignment::StatusCodeInfo info = kiv::OskAlignment::getStatusCodeInfo(status, !firstFlag);
        if (info.showNotification) {
            kiv::UserNotification notification;
            notification.kind = info.isCurveAngleLimit ? 5 : 4;
            notification.identifier = "kiv::AlignmentStatusCodeInfo";
            notification.text = info.message;
            if (secondFlag) {
                notification.flag = true;
                notification.number = 10000;
            }
            kiv::UserNotificationDispatcher::Instance().showNotification(notification);
            notificationShown = true;
            return;
        }
    }
    if (notificationShown) {
        kiv::UserNotificationDispatcher::Instance().hideNotification();
        notificationShown = false;
    }
}

// The host already has the preview, so no change is sent; only the shared alignment has to catch
// up from the snapshot. A second call finds the snapshot permanent and returns.
void FeaturePropertyActionBase::commitPreviewSnapshot() {
    if (!previewSnapshot || previewSnapshot->permanent) return;
    if (sharedAlignment) *sharedAlignment = previewSnapshot->alignment;
    previewSnapshot->permanent = true;
    setEndAction(kiv::Dom());
}

void FeaturePropertyActionBase::setStatus(RuxoAlignmentCDG::StatusCode status) {
    setPropertyValue("_status", kiv::Dom(status));
}

RuxoAlignmentCDG::StatusCode FeaturePropertyActionBase::getStatus() const {
    return static_cast<RuxoAlignmentCDG::StatusCode>(getPropertyValue("_status").asInt(0));
}

void FeaturePropertyActionBase::clearStatus() { setStatus(RuxoAlignmentCDG::kSuccess); }

// Preview P1 finds no snapshot and goes out whole, P2 goes out as the delta from P1, and a
// permanent change as the delta from P2. After that the snapshot is permanent, so P3 goes out
// whole again.
void FeaturePropertyActionBase::setCurveChangeInfo(const CurveChangeInfo& change,
                                                   const RuxoAlignmentCDG::Alignment3d& alignment,
                                                   const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves,
                                                   bool preview) {
    if (previewSnapshot && !previewSnapshot->permanent) {
        // The library leaves the shown alignment as it was when it fails, so the snapshot's own
        // alignment serves as the temporary.
        CurveChangeInfo delta;
        const RuxoAlignmentCDG::StatusCode status = RuxoAlignmentCDG::CurveUtils::updateHAlignmentByChangeInfoDelta(
            change, alignment.hAlignment, previewSnapshot->changeInfo, previewSnapshot->alignment.hAlignment, delta);
        if (status == RuxoAlignmentCDG::kSuccess) {
            // The shared alignment takes the new state here, which is why the preview caller
            // restores it afterwards. No copy is needed when the caller passed the shared
            // alignment itself.
            if (sharedAlignment && sharedAlignment.get() != &alignment) *sharedAlignment = previewSnapshot->alignment;
            // The record that brought the host here: the next delta and lastChangeInfo() need it,
            // not the one of the first preview.
            previewSnapshot->changeInfo = change;
            setCurveChangeInfo(delta, skipCurves, preview);
            return;
        }
    }
    // Also reached when the delta fails: the full change is then sent. The new snapshot is
    // completed before it replaces the old one, so an exception while copying leaves the old one
    // in place.
    auto snapshot = std::make_unique<PreviewSnapshot>();
    snapshot->alignment = alignment;
    snapshot->changeInfo = change;
    previewSnapshot = std::move(snapshot);
    setCurveChangeInfo(change, skipCurves, preview);
}

// Sends the record without touching the snapshot, so a direct call leaves the base of the next
// delta as it was.
void FeaturePropertyActionBase::setCurveChangeInfo(const CurveChangeInfo& change,
                                                   const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves,
                                                   bool preview) {
    const kiv::Dom dom = changeInfoToDom(change, skipCurves);
    if (preview) setPropertyValue("_hAlignmentModified", kiv::Dom(0));
    setChangeInfo(dom);
}

} // namespace kiv::DesignGeometry
