// kiv::DesignGeometryFeaturizerBase: ties one design geometry (the alignment being drawn, shared
// with the actions) to its feature in the host database: it starts a new geometry at a reference
// point or reads a stored one, writes the alignment back into the host's design-geometry
// definition, and runs the commit protocol that reports the touched feature classes and the
// areas to redraw. Writing the feature itself (commitNew, commitUpdate) is the subclasses'; the
// base reports failure. A null database makes initialisation and commit do nothing.
#pragma once

#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/BBox.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/Alignment3d.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv {

class Database;
class DesignGeometryDef;
class IDesignGeometryDef;
class LocalCSTransforms;

class DesignGeometryFeaturizerBase {
public:
    // Per feature class, the areas to redraw.
    using RegenAreas = std::map<short, std::vector<BBox<2, double>>>;

    explicit DesignGeometryFeaturizerBase(Database* db);
    DesignGeometryFeaturizerBase(const DesignGeometryFeaturizerBase&) = delete;
    DesignGeometryFeaturizerBase& operator=(const DesignGeometryFeaturizerBase&) = delete;
    // Disconnects assetCommitted first, waiting for calls in flight.
    virtual ~DesignGeometryFeaturizerBase();

    // A new, empty geometry at a reference point of the database's system, for a feature of the
    // class; the description is kept for subclasses.
    virtual bool initializeDesignGeometry(const Vec<3, double>& referencePoint, const short& classId,
                                          const Dom* description);
    // The stored feature's geometry (readFromDgDef).
    virtual bool initializeDesignGeometry(const ClassFeatureID& id);
    // Commits through commitUpdate (a stored feature) or commitNew and emits assetCommitted on
    // success; answers the feature's id.
    virtual ClassFeatureID commitAsset(RegenAreas& regenAreas, DesignGeometry::eSourceOfChangeKey source,
                                       const BBox<2, double>& area);
    virtual std::shared_ptr<const RuxoAlignmentCDG::Alignment3d> designGeometry() const;
    virtual std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& designGeometry();
    virtual Database* db() const;
    virtual ClassFeatureID id();
    // The definition's local edit system; null without a definition.
    virtual const LocalCSTransforms* getLocalEditCS() const;
    virtual Vec<3, double> getRefPoint();
    virtual bool updateObjectModel();
    virtual bool revertObjectModel();
    // The points of the definition's element geometries, for scaling the view.
    virtual std::vector<Vec<3, double>> tessellateGeomPointsForScaling();

    // The callers' entry: adds the touched classes to `classIds` and grows `extent` by every
    // area to redraw (neither is cleared first).
    ClassFeatureID commitAsset(std::set<short>& classIds, BBox<2, double>& extent,
                               DesignGeometry::eSourceOfChangeKey source);

    std::wstring name() const { return m_name; }
    void setName(const std::wstring& name) { m_name = name; }
    std::wstring assetStyle() const { return m_assetStyle; }
    void setAssetStyle(const std::wstring& style) { m_assetStyle = style; }

    // The default asset feature of a constrained definition: the asset whose GUID the
    // definition names, else the first asset whose parent is the definition; `definitionId`
    // when there is none.
    static ClassFeatureID GetDefaultAssetForConstrainedDefinition(const Database* db,
                                                                  const ClassFeatureID& definitionId);

    // Receives the committed feature's id. Nothing inside the core connects to it.
    signals::signal<void(const ClassFeatureID&)> assetCommitted;

protected:
    virtual bool commitNew(RegenAreas& regenAreas, const BBox<2, double>& area);
    virtual bool commitUpdate(RegenAreas& regenAreas, const BBox<2, double>& area,
                              DesignGeometry::eSourceOfChangeKey source);
    virtual bool readFromDgDef();
    // Resets the definition from the alignment and shares it through `out`.
    virtual bool writeToDgDef(std::shared_ptr<IDesignGeometryDef>& out);

    // Gives each class whose list of areas is empty the single area `area`.
    void processRegenAreas(RegenAreas& regenAreas, const BBox<2, double>& area);

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> geometry;
    std::shared_ptr<DesignGeometryDef> designGeometryDef;
    ClassFeatureID m_id;
    std::wstring m_name;
    std::wstring m_assetStyle;
    Database* m_db = nullptr;
    const Dom* initAttributes = nullptr;
    Vec<3, double> refPoint;
};

} // namespace kiv
