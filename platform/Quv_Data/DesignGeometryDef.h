// kiv::IDesignGeometryDef and kiv::DesignGeometryDef: the host's design-geometry definition, the
// stored form of one road alignment. Stand-in for the Quv_Data classes: it keeps the reference
// point, the horizontal alignment and, per element, its geometry as a polyline buffer; it reads
// a stored definition from kiv::Database and writes nothing back (committing is the host's).
#pragma once

#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Vec.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace RuxoAlignmentCDG {
class HAlignment;
}

namespace kiv {

class Database;
class LocalCSTransforms;

// One element of the definition with its geometry.
struct ConstraintElement {
    std::string guid;
    std::shared_ptr<GeometryBuffer> geometryBuffer;
};

class IDesignGeometryDef {
public:
    virtual ~IDesignGeometryDef() = default;

    // Reads the stored definition `definitionId` of `db` and gives its name; false when the
    // database is null or holds no such definition.
    virtual bool initialize(const Database* db, const ClassFeatureID& definitionId, std::wstring& name) = 0;
    // False for a null database or a non-finite point.
    virtual bool setReferencePoint(const Vec<3, double>& point, const Database* db) = 0;
    // False when the definition holds no horizontal alignment.
    virtual bool getHorizontalAlignment(RuxoAlignmentCDG::HAlignment& out) const = 0;
    virtual bool resetFromHorizontalAlignment(const RuxoAlignmentCDG::HAlignment& alignment) = 0;
    // One element per curve of the horizontal alignment, in travel order; false without one.
    virtual bool getGeomBuffersForElements(std::vector<ConstraintElement>& out) const = 0;
    // The local edit system, or null when none was given.
    virtual const LocalCSTransforms* getLocalEditCS() const = 0;
};

class DesignGeometryDef : public IDesignGeometryDef {
public:
    DesignGeometryDef();
    ~DesignGeometryDef() override;

    bool initialize(const Database* db, const ClassFeatureID& definitionId, std::wstring& name) override;
    bool setReferencePoint(const Vec<3, double>& point, const Database* db) override;
    bool getHorizontalAlignment(RuxoAlignmentCDG::HAlignment& out) const override;
    bool resetFromHorizontalAlignment(const RuxoAlignmentCDG::HAlignment& alignment) override;
    bool getGeomBuffersForElements(std::vector<ConstraintElement>& out) const override;
    const LocalCSTransforms* getLocalEditCS() const override { return m_localEditCS.get(); }

    void setLocalEditCS(std::shared_ptr<const LocalCSTransforms> system) { m_localEditCS = std::move(system); }
    const std::optional<Vec<3, double>>& getReferencePoint() const { return m_referencePoint; }

private:
    std::optional<Vec<3, double>> m_referencePoint;
    std::shared_ptr<const RuxoAlignmentCDG::HAlignment> m_horizontal;
    std::shared_ptr<const LocalCSTransforms> m_localEditCS;
};

} // namespace kiv
