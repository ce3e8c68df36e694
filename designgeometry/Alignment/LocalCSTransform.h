// kiv::OskAlignment::InitializeLocalCSTransform: the local edit system of an alignment, an
// east-north plane at a reference point given in the database's SRS (its z is not used).
#pragma once

#include "Quv_Platform/Vec.h"

#include <memory>

namespace kiv {
class Database;
class LocalCSTransforms;
} // namespace kiv

namespace kiv::OskAlignment {

// Empty when the database is null, has no coordinate system, or the point is not finite.
std::shared_ptr<kiv::LocalCSTransforms> InitializeLocalCSTransform(const kiv::Database* db,
                                                                   kiv::Vec<3, double>& referencePoint);

} // namespace kiv::OskAlignment
