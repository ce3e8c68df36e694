// Surfaces to meshes: NURBS and patches sampled into triangle grids.
#include "geometry/ops/KrzGeometryOps.h"

#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzSurfaces.h"

namespace krzsdk {

KrzMesh* KrzGeometryOps::TessellateNurbs(KrzNurbs*) noexcept
{
    return nullptr;
}

KrzMesh* KrzGeometryOps::TessellatePatch(KrzPatch*) noexcept
{
    return nullptr;
}

KrzNurbs* KrzGeometryOps::ConvertNurbsSurfaceToNurbs(KrzNurbsSurface*) noexcept
{
    return nullptr;
}

} // namespace krzsdk
