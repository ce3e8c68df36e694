/*
 * Keeps an alignment together with its reference point and local edit system behind one owned
 * pointer. Each constructor allocates the implementation and the destructor frees it, so the
 * methods use m_impl without a null test. Starting a new alignment sets the point and the system
 * as a pair, while the setters replace only alignment data. The offset function at the end is
 * independent of the wrapper and works through a temporary constraint manager.
 */
#include "Alignment/Alignment.h"

#include "Alignment/LocalCSTransform.h"
#include "Quv_Data/ConstraintManager.h"
#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"

namespace kiv::OskAlignment {

// The reference point is held by a unique_ptr and has to be cloned, with null staying null. The
// local system is only shared, so a copy refers to the same object as its source.
AlignmentImp::AlignmentImp(const AlignmentImp& other)
    : referencePoint(other.referencePoint ? std::make_unique<kiv::Vec<3, double>>(*other.referencePoint) : nullptr),
      localEditCS(other.localEditCS), alignment3d(other.alignment3d) {}

AlignmentImp& AlignmentImp::operator=(const AlignmentImp& other) {
    if (this == &other) return *this;
    referencePoint = other.referencePoint ? std::make_unique<kiv::Vec<3, double>>(*other.referencePoint) : nullptr;
    localEditCS = other.localEditCS;
    alignment3d = other.alignment3d;
    return *this;
}

AlignmentImp::~AlignmentImp() = default;

Alignment::Alignment() : m_impl(new AlignmentImp()) {}

Alignment::Alignment(const Alignment& other) : m_impl(new AlignmentImp(*other.m_impl)) {}

Alignment& Alignment::operator=(const Alignment& other) {
    // The copy is made before the old implementation goes, so self-assignment keeps the data.
    if (this == &other) return *this;
    // If this copy throws, m_impl still points to the old, intact implementation.
    AlignmentImp* fresh = new AlignmentImp(*other.m_impl);
    delete m_impl;
    m_impl = fresh;
    return *this;
}

Alignment::~Alignment() { delete m_impl; }

// The methods here read m_impl directly, so overriding impl() in a subclass does not change what
// they return.
AlignmentImp* Alignment::impl() { return m_impl; }
const AlignmentImp* Alignment::impl() const { return m_impl; }

bool Alignment::initializeNew(const kiv::Vec<3, double>& point, const kiv::Database* db) {
    if (!db) return false;
    // A new start drops the old alignment, point and system; a database without a coordinate
    // system leaves the wrapper empty, never holding a point without its system.
    m_impl->alignment3d = RuxoAlignmentCDG::Alignment3d();
    m_impl->referencePoint = std::make_unique<kiv::Vec<3, double>>(point);
    m_impl->localEditCS.reset();
    m_impl->localEditCS = InitializeLocalCSTransform(db, *m_impl->referencePoint);
    // Dropping the point again keeps the rule that point and system are present together or not at
    // all.
    if (!m_impl->localEditCS) {
        m_impl->referencePoint.reset();
        return false;
    }
    return true;
}

// The references returned here point into the implementation. Assigning to the wrapper deletes
// that object, so they must not be kept across an assignment.
const RuxoAlignmentCDG::Alignment3d& Alignment::getAlignment3d() const { return m_impl->alignment3d; }
const RuxoAlignmentCDG::HAlignment& Alignment::getHorizontal() const { return m_impl->alignment3d.hAlignment; }
const RuxoAlignmentCDG::VAlignment& Alignment::getVertical() const { return m_impl->alignment3d.vAlignment; }

void Alignment::setAlignment3d(const RuxoAlignmentCDG::Alignment3d& alignment) { m_impl->alignment3d = alignment; }
void Alignment::setHorizontal(const RuxoAlignmentCDG::HAlignment& horizontal) {
    m_impl->alignment3d.hAlignment = horizontal;
}
void Alignment::setVertical(const RuxoAlignmentCDG::VAlignment& vertical) { m_impl->alignment3d.vAlignment = vertical; }

double Alignment::getLength() const { return m_impl->alignment3d.hAlignment.getLength(); }

// The pointer carries no ownership: it lasts only while a wrapper or another holder still shares
// the system.
const kiv::LocalCSTransforms* Alignment::getLocalEditCS() const { return m_impl->localEditCS.get(); }

bool Alignment::getReferencePoint(kiv::Vec<3, double>& out) const {
    if (!m_impl->referencePoint) return false;
    out = *m_impl->referencePoint;
    return true;
}

bool CreateOffsetHAlignment(const RuxoAlignmentCDG::HAlignment& source, double offset,
                            RuxoAlignmentCDG::HAlignment& result) {
    // `result` is emptied before `source` is read, so the two must be different objects.
    result = RuxoAlignmentCDG::HAlignment();
    bool ok = false;
    const kiv::ConstraintManager manager(std::wstring(), std::wstring(), kiv::Vec<3, double>(0.0, 0.0, 0.0), source,
                                         RuxoAlignmentCDG::ContinuityConstraint::KeepTangential, ok);
    if (!ok) return false;
    return manager.getOffsetGeometry(offset, result);
}

} // namespace kiv::OskAlignment
