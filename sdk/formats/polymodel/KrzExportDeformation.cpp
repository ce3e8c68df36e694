// The deformation step of the OBJ and DXF writers.
#include "formats/polymodel/KrzExportDeformation.h"

#include "scene/scene/KrzNode.h"

namespace krzsdk {

void KrzExportDeformation::ApplyBlendShapes(KrzGeometry* mesh, KrzVector4* points) noexcept
{
    (void)mesh;
    (void)points;
}

void KrzExportDeformation::ApplySkin(const KrzMatrix& meshGlobalMatrix, KrzGeometry* mesh, KrzVector4* points) noexcept
{
    (void)meshGlobalMatrix;
    (void)mesh;
    (void)points;
}

KrzMatrix KrzExportDeformation::NodeLocalMatrix(KrzNode* node) noexcept
{
    KrzMatrix local;
    if (node == nullptr) return local;
    local.SetTranslation(KrzVector4(node->LclTranslation.GetVector()));
    local.SetRotation(KrzVector4(node->LclRotation.GetVector()));
    local.SetScaling(KrzVector4(node->LclScaling.GetVector()));
    return local;
}

KrzMatrix KrzExportDeformation::NodeGlobalMatrix(KrzNode* node) noexcept
{
    // Iterative, so that a deep node chain cannot exhaust the stack: the product is formed from
    // the node up, each parent's matrix on the left.
    KrzMatrix global = NodeLocalMatrix(node);
    for (KrzNode* parent = node != nullptr ? node->GetParent() : nullptr; parent != nullptr; parent = parent->GetParent())
        global = NodeLocalMatrix(parent) * global;
    return global;
}

} // namespace krzsdk
