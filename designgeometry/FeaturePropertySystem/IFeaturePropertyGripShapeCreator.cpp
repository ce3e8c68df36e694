/*
 * Gives the optional slots of the grip shape creator harmless defaults, so a host needs to
 * implement just the pure virtual ones: point shapes, segment shapes and the elevation query. The
 * create defaults draw nothing and the remaining ones answer false.
 */
#include "FeaturePropertySystem/IFeaturePropertyGripShapeCreator.h"

namespace kiv::DesignGeometry {

// The create defaults leave the id argument untouched, so a caller that passes an empty string and
// finds it still empty knows that no shape was made.
void IFeaturePropertyGripShapeCreator::createLineShape(std::string&, const float3&, const float3&, const kiv::Color&,
                                                       const std::string&) {}
void IFeaturePropertyGripShapeCreator::createBoxShape(std::string&, const float3&, const float3&, const kiv::Color&,
                                                      const std::string&) {}
void IFeaturePropertyGripShapeCreator::createSphereShape(std::string&, const float3&, float, const kiv::Color&,
                                                         const std::string&) {}
void IFeaturePropertyGripShapeCreator::createArrowShape(std::string&, const float3&, const float3&,
                                                        const kiv::Color&, const std::string&) {}
void IFeaturePropertyGripShapeCreator::createDiscShape(std::string&, const float3&, float, const kiv::Color&,
                                                       const std::string&) {}
void IFeaturePropertyGripShapeCreator::createTextShape(std::string&, const float3&, const std::wstring&,
                                                       const kiv::Color&, const std::string&) {}
// False here reads as "nothing done" or "no such shape", which agrees with create defaults that
// make none.
bool IFeaturePropertyGripShapeCreator::removeShape(const std::string&) { return false; }
bool IFeaturePropertyGripShapeCreator::setShapeVisible(const std::string&, bool) { return false; }
bool IFeaturePropertyGripShapeCreator::setShapeColor(const std::string&, const kiv::Color&) { return false; }
bool IFeaturePropertyGripShapeCreator::setShapePosition(const std::string&, const float3&) { return false; }
bool IFeaturePropertyGripShapeCreator::setShapeHighlighted(const std::string&, bool) { return false; }
bool IFeaturePropertyGripShapeCreator::hasShape(const std::string&) const { return false; }

} // namespace kiv::DesignGeometry
