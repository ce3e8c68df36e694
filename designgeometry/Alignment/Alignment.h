// kiv::OskAlignment::Alignment: the value class through which the host holds one road alignment
// with the place where it lies: the alignment library's 3-D alignment, the reference point it
// was started at and the local edit system around that point. Its data sits in an
// implementation object (AlignmentImp) so that the class keeps one layout. Copies share the
// local system and copy the rest. kiv::OskAlignment::CreateOffsetHAlignment builds the horizontal
// alignment parallel to another through the host's constraint manager.
#pragma once

#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/Alignment3d.h"

#include <memory>

namespace kiv {
class Database;
class LocalCSTransforms;
} // namespace kiv

namespace kiv::OskAlignment {

class AlignmentImp {
public:
    AlignmentImp() = default;
    AlignmentImp(const AlignmentImp& other);
    AlignmentImp& operator=(const AlignmentImp& other);
    virtual ~AlignmentImp();

    // Present exactly while the local system is (after a successful initializeNew).
    std::unique_ptr<kiv::Vec<3, double>> referencePoint;
    std::shared_ptr<kiv::LocalCSTransforms> localEditCS;
    RuxoAlignmentCDG::Alignment3d alignment3d;
};

class Alignment {
public:
    // No reference point, no local system, an empty alignment.
    Alignment();
    Alignment(const Alignment& other);
    // Assigning a wrapper to itself changes nothing.
    Alignment& operator=(const Alignment& other);
    virtual ~Alignment();

    // Starts a new, empty alignment at `point` (given in the database's coordinate system) with
    // the local edit system around it. False, with nothing changed, for a null database, one
    // without a coordinate system, or a point the system cannot be built at.
    bool initializeNew(const kiv::Vec<3, double>& point, const kiv::Database* db);

    const RuxoAlignmentCDG::Alignment3d& getAlignment3d() const;
    const RuxoAlignmentCDG::HAlignment& getHorizontal() const;
    const RuxoAlignmentCDG::VAlignment& getVertical() const;
    // Replace the alignment or one of its parts; the reference point and local system stay.
    void setAlignment3d(const RuxoAlignmentCDG::Alignment3d& alignment);
    void setHorizontal(const RuxoAlignmentCDG::HAlignment& horizontal);
    void setVertical(const RuxoAlignmentCDG::VAlignment& vertical);

    // The horizontal alignment's length.
    double getLength() const;
    // The shared local system, owned by the wrapper; null before a successful initializeNew.
    const kiv::LocalCSTransforms* getLocalEditCS() const;
    // False, `out` untouched, without a reference point.
    bool getReferencePoint(kiv::Vec<3, double>& out) const;

protected:
    virtual AlignmentImp* impl();
    virtual const AlignmentImp* impl() const;

private:
    AlignmentImp* m_impl;
};

// Fills `result` with the alignment parallel to `source` at `offset` (positive to the left of
// travel). False, with `result` empty, when the host's constraint manager cannot take `source`
// (no curves, an invalid curve, a joint that is not tangential) or cannot offset it (a spiral, an
// arc whose radius would not stay positive, a non-finite offset).
bool CreateOffsetHAlignment(const RuxoAlignmentCDG::HAlignment& source, double offset,
                            RuxoAlignmentCDG::HAlignment& result);

} // namespace kiv::OskAlignment
