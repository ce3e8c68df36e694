// kiv::IDesignGeometryDef and kiv::DesignGeometryDef: the host's design-geometry definition, the
// stored form of one road alignment. Stand-in for the Quv_Data classes: it keeps the reference
// point, the horizontal alignment and, per element, its geometry as a polyline buffer; it reads
// a stored definition from kiv::Database and writes nothing back (committing is the host's).
//
// Its elements in the older data model: each curve of the horizontal alignment in travel order is
// one element; the spiral, arc and spiral of a spiral-arc-spiral PI form one curve group (curve
// group type 1) and share a curve id, numbered 0, 1, 2 within it; every other curve has a curve id
// of its own, element number 0. Curve ids count from 1 in travel order.
#pragma once

#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Data/ConstraintManager.h"
#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Vec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace RuxoAlignmentCDG {
class HAlignment;
}

namespace kiv {

class Database;
class LocalCSTransforms;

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

    // The element's own type and the type of the curve group it belongs to (0 for none); false
    // for an id the definition does not hold.
    virtual bool getGeomElementType(const DesignGeom::DesignGeomElementID& id, DesignGeom::DesignGeomElemType& type,
                                    DesignGeom::CurveGroupType& groupType) const = 0;
    // Every element of the curve group the element belongs to, in travel order; false (and
    // `elements` empty) when it belongs to none or the id is unknown.
    virtual bool getCurveGroupGeomElements(const DesignGeom::DesignGeomElementID& id,
                                           std::vector<std::unique_ptr<DesignGeomElement>>& elements) const = 0;
    // The geometry of each element of curve `curveId`, in order: a line's two ends, an arc or
    // spiral `sampleCount` segments (clamped to [1, 4096]). None for an unknown curve id.
    virtual std::vector<ConstraintManager::ConstraintElem> getGeomBuffersForElement(std::uint32_t curveId,
                                                                                   int sampleCount) const = 0;
    // Every element in travel order; false without a horizontal alignment.
    virtual bool getDesignGeomElements(std::vector<std::unique_ptr<DesignGeomElement>>& elements) const = 0;
    // The plan area enclosed by the geometry (an open one closed by the chord from its end to its
    // start), unsigned; 0 without a horizontal alignment.
    virtual double getArea2D() const = 0;
    virtual double getLength() const = 0;
    // The whole geometry as one polyline (a polygon when closed); null without an alignment.
    virtual std::shared_ptr<GeometryBuffer> geometry() const = 0;
    virtual double getStartStation() const = 0;
    virtual double getEndStation() const = 0;
    // The constraint manager of the horizontal alignment; null when there is none it can take.
    virtual const ConstraintManager* getConstraintManager() const = 0;
    // The point at a station; false outside [start, end] or without an alignment.
    virtual bool getPointAtStation(double station, Vec<2, double>& point) const = 0;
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

    bool getGeomElementType(const DesignGeom::DesignGeomElementID& id, DesignGeom::DesignGeomElemType& type,
                            DesignGeom::CurveGroupType& groupType) const override;
    bool getCurveGroupGeomElements(const DesignGeom::DesignGeomElementID& id,
                                   std::vector<std::unique_ptr<DesignGeomElement>>& elements) const override;
    std::vector<ConstraintManager::ConstraintElem> getGeomBuffersForElement(std::uint32_t curveId,
                                                                           int sampleCount) const override;
    bool getDesignGeomElements(std::vector<std::unique_ptr<DesignGeomElement>>& elements) const override;
    double getArea2D() const override;
    double getLength() const override;
    std::shared_ptr<GeometryBuffer> geometry() const override;
    double getStartStation() const override { return 0.0; }
    double getEndStation() const override { return getLength(); }
    const ConstraintManager* getConstraintManager() const override;
    bool getPointAtStation(double station, Vec<2, double>& point) const override;

    // The element with that id; null when the definition holds none.
    std::unique_ptr<DesignGeomElement> getGeomElement(const DesignGeom::DesignGeomElementID& id) const;

    void setLocalEditCS(std::shared_ptr<const LocalCSTransforms> system) { m_localEditCS = std::move(system); }
    const std::optional<Vec<3, double>>& getReferencePoint() const { return m_referencePoint; }

private:
    // One curve of the alignment as an element of the older model.
    struct ElementEntry {
        DesignGeom::DesignGeomElementID id;
        DesignGeom::CurveGroupType groupType = DesignGeom::eCurveGroupNone;
    };
    // Built on first use after each change of the alignment.
    struct ElementTable {
        std::vector<ElementEntry> entries;              // per curve, in travel order
        std::vector<std::size_t> firstOfCurve;          // per curve id - 1: its first entry
        std::unordered_map<std::uint64_t, std::size_t> byId;
    };

    void changed();
    const ElementTable& table() const;
    // Position of the element, or false.
    bool find(const DesignGeom::DesignGeomElementID& id, std::size_t& position) const;
    // The entries of curve id `curveId`: [first, last).
    bool curveRange(std::uint32_t curveId, std::size_t& first, std::size_t& last) const;
    std::unique_ptr<DesignGeomElement> makeElement(std::size_t position) const;

    std::optional<Vec<3, double>> m_referencePoint;
    std::shared_ptr<const RuxoAlignmentCDG::HAlignment> m_horizontal;
    std::shared_ptr<const LocalCSTransforms> m_localEditCS;
    mutable std::unique_ptr<ElementTable> m_table;
    mutable std::unique_ptr<ConstraintManager> m_constraintManager;
    mutable bool m_constraintManagerTried = false;
};

} // namespace kiv
