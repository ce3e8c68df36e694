// Class id and create functions of the test mesh.
#include "KrzGeometryTestSupport.h"

namespace krztest {
KRZ_IMPLEMENT_OBJECT_CLASS(TestPolygonMesh)
} // namespace krztest
