// kiv::IDesignGeometryDef and kiv::DesignGeometryDef: the host's design-geometry definition, the
// stored form of one road alignment. Stand-in for the Quv_Data classes: it keeps the reference
// point, the horizontal alignment and, per element, its geometry as a polyline buffer; it reads
// a stored definition from kiv::Database and writes nothing back (committing is the host's).
//
// Editing: the six add operations append one element at the end of the chain (after the last
// element; a first one anywhere) and hand it out; some trim the element before it to meet the new
// one. Each refuses a degenerate element (a line shorter than the chain's join tolerance, an arc
// through coincident or collinear points, a radius or length that is not positive and finite)
// and then changes nothing. Transactions nest; aborting one puts the definition back as it was
// when the transaction started.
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
    // Default values of a horizontal curve as a tool proposes them: whether it has a radius and
    // spirals, its radius and spiral lengths, and its kind.
    struct CurveValues {
        bool hasRadius = true;
        bool hasSpirals = true;
        double radius = 0.0;
        double spiralLengthIn = 0.0;
        double spiralLengthOut = 0.0;
        int kind = 0;
    };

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

    // The last element in travel order; false (and `element` empty) when there is none.
    virtual bool getGeomElementAtEnd(std::unique_ptr<DesignGeomElement>& element) const = 0;
    // The element with that id; null when the definition holds none.
    virtual std::unique_ptr<DesignGeomElement> getGeomElement(const DesignGeom::DesignGeomElementID& id) const = 0;
    // The last element's end joins the first element's start (two elements or more).
    virtual bool isClosedGeometry() const = 0;
    // Station and signed offset (left positive) of the point's nearest point; with `onAlignment` a
    // point beyond an open end fails. The tolerance is the host's and not read here.
    virtual bool getStationOffset(const Vec<2, double>& point, double& station, double& offset, bool onAlignment,
                                  double tolerance) const = 0;

    // The constraint type is the host's and not read here. Commit keeps the changes; abort puts
    // back the state at the start. Both answer false without an open transaction.
    virtual bool startTransaction(int constraintType) = 0;
    virtual bool commitTransaction() = 0;
    virtual bool abortTransaction() = 0;

    // The line from `start` to `end` (plan; z is not read).
    virtual bool addLineByTwoPoints(const Vec<3, double>& start, const Vec<3, double>& end,
                                    std::unique_ptr<DesignGeomElement>& element) = 0;
    // The line leaving `previous` (the last element) tangentially and passing by `point`: along
    // the end tangent of a line or spiral to the foot of the point, or tangent to an arc's circle
    // through the point (the arc's end moves to the tangent point).
    virtual bool addLineFromCurveAndPassThruPoint(const DesignGeomElement& previous, const Vec<3, double>& point,
                                                  std::unique_ptr<DesignGeomElement>& element) = 0;
    // The arc from `first` through `second` to `third`.
    virtual bool addCurveByThreePoints(const Vec<3, double>& first, const Vec<3, double>& second,
                                       const Vec<3, double>& third, std::unique_ptr<DesignGeomElement>& element) = 0;
    // The arc leaving the last element `previous` tangentially with the radius, length and sense.
    virtual bool addCurveByPrevIdRadiusAndLength(const DesignGeom::DesignGeomElementID& previous, double radius,
                                                 double length, bool clockwise,
                                                 std::unique_ptr<DesignGeomElement>& element) = 0;
    // The arc of the radius ending at `end`, tangent to the last element `previous` (a line or an
    // arc), whose end moves to the tangent point. The flag is the host's and not read here.
    virtual bool addCurveByPrevIdEndPointAndRadius(const DesignGeom::DesignGeomElementID& previous,
                                                   const Vec<3, double>& end, double radius, bool flag,
                                                   std::unique_ptr<DesignGeomElement>& element) = 0;
    // The arc leaving the last element `previous` tangentially and ending at `end`.
    virtual bool addCurveByPrevIdAndEndPoint(const DesignGeom::DesignGeomElementID& previous, const Vec<3, double>& end,
                                             std::unique_ptr<DesignGeomElement>& element) = 0;
    // Gives the arc with that id the radius, keeping its ends, its sense and whether it sweeps
    // more than half a circle.
    virtual bool setRadius(const DesignGeom::DesignGeomElementID& id, double radius) = 0;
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

    bool getGeomElementAtEnd(std::unique_ptr<DesignGeomElement>& element) const override;
    std::unique_ptr<DesignGeomElement> getGeomElement(const DesignGeom::DesignGeomElementID& id) const override;
    bool isClosedGeometry() const override;
    bool getStationOffset(const Vec<2, double>& point, double& station, double& offset, bool onAlignment,
                          double tolerance) const override;
    bool startTransaction(int constraintType) override;
    bool commitTransaction() override;
    bool abortTransaction() override;
    bool addLineByTwoPoints(const Vec<3, double>& start, const Vec<3, double>& end,
                            std::unique_ptr<DesignGeomElement>& element) override;
    bool addLineFromCurveAndPassThruPoint(const DesignGeomElement& previous, const Vec<3, double>& point,
                                          std::unique_ptr<DesignGeomElement>& element) override;
    bool addCurveByThreePoints(const Vec<3, double>& first, const Vec<3, double>& second, const Vec<3, double>& third,
                               std::unique_ptr<DesignGeomElement>& element) override;
    bool addCurveByPrevIdRadiusAndLength(const DesignGeom::DesignGeomElementID& previous, double radius, double length,
                                         bool clockwise, std::unique_ptr<DesignGeomElement>& element) override;
    bool addCurveByPrevIdEndPointAndRadius(const DesignGeom::DesignGeomElementID& previous, const Vec<3, double>& end,
                                           double radius, bool flag,
                                           std::unique_ptr<DesignGeomElement>& element) override;
    bool addCurveByPrevIdAndEndPoint(const DesignGeom::DesignGeomElementID& previous, const Vec<3, double>& end,
                                     std::unique_ptr<DesignGeomElement>& element) override;
    bool setRadius(const DesignGeom::DesignGeomElementID& id, double radius) override;

    // Open transactions.
    std::size_t transactionDepth() const { return m_transactions.size(); }
    // The horizontal alignment as it stands, shared (it is never changed in place; null without
    // one), and putting such a state back.
    std::shared_ptr<const RuxoAlignmentCDG::HAlignment> horizontalState() const { return m_horizontal; }
    void restoreHorizontalState(std::shared_ptr<const RuxoAlignmentCDG::HAlignment> state);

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
    // With its shape; the plain one carries the values only.
    std::unique_ptr<DesignGeomElement> makeElement(std::size_t position) const;
    std::unique_ptr<DesignGeomElement> makePlainElement(std::size_t position) const;
    // The curve of the last element when `previous` is it; null otherwise.
    const RuxoAlignmentCDG::HCurve* lastCurveIf(const DesignGeom::DesignGeomElementID& previous) const;
    // Appends the curve at the chain's end (after putting `replaced` in place of the curve of its
    // id, when given) and hands out its element; all or nothing.
    bool appendCurve(const RuxoAlignmentCDG::HCurve& curve, const RuxoAlignmentCDG::HCurve* replaced,
                     std::unique_ptr<DesignGeomElement>& element);

    std::optional<Vec<3, double>> m_referencePoint;
    std::shared_ptr<const RuxoAlignmentCDG::HAlignment> m_horizontal;
    std::shared_ptr<const LocalCSTransforms> m_localEditCS;
    mutable std::unique_ptr<ElementTable> m_table;
    mutable std::unique_ptr<ConstraintManager> m_constraintManager;
    mutable bool m_constraintManagerTried = false;
    // The alignment at the start of each open transaction, outermost first.
    std::vector<std::shared_ptr<const RuxoAlignmentCDG::HAlignment>> m_transactions;
};

} // namespace kiv
