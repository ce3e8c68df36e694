// kiv::DesignGeometry::FeaturePropertyActionBase: an action on the draw tool's shared alignment.
// It publishes the alignment library's change records on "_changeInfo" as previews and permanent
// changes, sending after the first preview only the difference from what the host last saw (the
// preview snapshot), keeps the last status code in "_status" and shows failures (100 and up) as
// the host's user notification. Built without an alignment it publishes records but changes no
// alignment.
#pragma once

#include "ActionBindingHandlers/FeaturePropertyActionBaseAbstract.h"
#include "RuxoAlignment/Alignment3d.h"
#include "RuxoAlignment/ChangeInfo.h"
#include "RuxoAlignment/ContinuityConstraint.h"
#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/StatusCode.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

using CurveChangeInfo = RuxoAlignmentCDG::ChangeInfo::CurveChangeInfo<RuxoAlignmentCDG::HCurve>;

// What the host was last shown: the alignment, the record that brought it there, and whether it
// is permanent (false while it describes a preview).
struct PreviewSnapshot {
    RuxoAlignmentCDG::Alignment3d alignment;
    CurveChangeInfo changeInfo;
    bool permanent = false;
};

class FeaturePropertyActionBase : public FeaturePropertyActionBaseAbstract {
public:
    // Takes a share of the caller's alignment.
    explicit FeaturePropertyActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    FeaturePropertyActionBase();
    ~FeaturePropertyActionBase() override;

    eGeometryType getGeometryType(const Property& property) override;
    // The callers pass -1 (the last element): "_modifiedIds" becomes the id of the alignment's
    // last connected curve; nothing is written without one.
    void setChangingIds(int index) override;
    void setChangingIds(const std::string& id) override;
    void setChangingIds(const kiv::Dom& id) override;
    void setChangingIds(const std::vector<kiv::Dom>& ids) override;
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonDown(const Property* property, const kiv::Dom& value, bool* veto) override;
    // Publishes what removes a preview, forgets the snapshot and hides the notification.
    void onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto) override;

    // The property of that name (the element is not looked at here).
    virtual std::shared_ptr<Property> getElementProperty(const std::string& elementId, const std::string& name) const;
    virtual bool isPropertyVisible(const std::string& elementId, const std::string& name) const;
    // Publishes a preview held by `preview` (the shared alignment, for the creation actions) and
    // then puts `before` back into the shared alignment; the skip curves' ids go out beside it.
    virtual void setPreviewChangeInfo(const CurveChangeInfo& change, const RuxoAlignmentCDG::Alignment3d& preview,
                                      const RuxoAlignmentCDG::Alignment3d& before,
                                      const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves);
    // The same for a preview made in the shared alignment's horizontal shape: `putBack` puts
    // that shape back as it was (moving back or replacing what the edit replaced) rather than a
    // copy of the whole alignment being assigned.
    void setPreviewChangeInfo(const CurveChangeInfo& change,
                              const std::function<void(RuxoAlignmentCDG::HAlignment&)>& putBack,
                              const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves);
    // Publishes a change that stays and marks the snapshot permanent.
    virtual void setPermanentChangeInfo(const CurveChangeInfo& change, const RuxoAlignmentCDG::Alignment3d& alignment);
    // Drops a preview the host still shows, then stops reacting to any property write.
    virtual void setSuspended();

    // The record of the change last published (empty before the first).
    CurveChangeInfo lastChangeInfo() const;

protected:
    // Kind 1 keep connected, 2 keep tangential, from "ContinuityConstraint"; option 2 when the
    // CDG toggle 4 is on.
    virtual RuxoAlignmentCDG::ContinuityConstraint getContinuityConstraint() const;
    // Shows the status (100 and up) when its message is to be shown, else hides what this
    // action showed. The first flag false asks to show a plain solve failure (101); the second
    // marks the notification (flag set, number 10000).
    virtual void updateNotificationForStatus(bool firstFlag, bool secondFlag);

    // Mouse-up of the editing actions: a preview still on screen becomes the shared alignment,
    // the snapshot is marked permanent and the action ends ("_endAction" null). A snapshot that
    // is permanent already is left alone, so a click without a drag puts nothing old back.
    void commitPreviewSnapshot();

    void setStatus(RuxoAlignmentCDG::StatusCode status);
    RuxoAlignmentCDG::StatusCode getStatus() const;
    void clearStatus();

    // Publishes the change against the snapshot: the difference from the preview on screen when
    // there is one, else the whole record (which starts a new snapshot).
    void setCurveChangeInfo(const CurveChangeInfo& change, const RuxoAlignmentCDG::Alignment3d& alignment,
                            const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves, bool preview);
    // Writes the change Dom ("_hAlignmentModified" = 0 first for a preview).
    void setCurveChangeInfo(const CurveChangeInfo& change,
                            const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves, bool preview);

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> sharedAlignment;
    std::unique_ptr<PreviewSnapshot> previewSnapshot;

private:
    bool notificationShown = false;
};

// The published form of a change record: {"ResyncWithChangeInfoDom_Added": [...], "..._Modified",
// "..._Deleted", "..._SkipOverrideBindingHandler"}, ids in ascending text order.
kiv::Dom changeInfoToDom(const CurveChangeInfo& change,
                         const std::map<std::string, RuxoAlignmentCDG::HCurve>& skipCurves);

} // namespace kiv::DesignGeometry
