// Deformer records of version 7 files: skins, clusters, blend shapes, blend-shape channels,
// vertex-cache deformers, and the older per-geometry "Link" form of a cluster. Matrices are 16
// doubles row by row; a short matrix is filled with 0, an absent one leaves the identity.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/deformation/KrzDeformers.h"

#include <cstdint>
#include <strings.h>

namespace krzsdk {

namespace {

// At most 16 values of the open field (one array value or plain values), missing ones 0.
KrzMatrix NextMatrix(KrzFieldFile& file)
{
    KrzMatrix matrix;
    double* out = matrix.Buffer();
    const char type = file.PeekValueType();
    if (type == 'a' || type == 'd') {
        std::int64_t count = 0;
        const double* values = file.NextDoubleArray(count);
        for (int i = 0; i < 16; ++i) out[i] = i < count ? values[i] : 0.0;
        return matrix;
    }
    const std::int32_t count = file.GetValueCount();
    for (int i = 0; i < 16; ++i) out[i] = i < count ? file.NextDouble() : 0.0;
    return matrix;
}

// The matrix field of the current block; false (matrix untouched) when absent.
bool ReadMatrixField(KrzFieldFile& file, const char* name, KrzMatrix& matrix)
{
    if (!file.FindField(name)) return false;
    matrix = NextMatrix(file);
    file.ReleaseField();
    return true;
}

// "Mode": "Additive" 1, "Total1" 2, anything else 0; case does not matter.
std::int32_t ReadLinkMode(KrzFieldFile& file)
{
    const char* mode = file.ReadStringField("Mode", "");
    if (mode == nullptr) return KrzCluster::LinkNormalize;
    if (strcasecmp(mode, "Additive") == 0) return KrzCluster::LinkAdditive;
    if (strcasecmp(mode, "Total1") == 0) return KrzCluster::LinkTotalOne;
    return KrzCluster::LinkNormalize;
}

void ReadUserData(KrzFieldFile& file, KrzCluster& cluster)
{
    if (!file.FindField("UserData")) return;
    const KrzString id(file.GetValueCount() > 0 ? file.NextString() : "");
    const KrzString text(file.GetValueCount() > 1 ? file.NextString() : "");
    cluster.SetUserData(id.Text(), text.Text());
    file.ReleaseField();
}

} // namespace

bool KrzFormatReaderV7::ReadLegacyClusterLink(KrzCluster* cluster)
{
    if (cluster == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (file.GetValueCount() > 0) {
        const char* name = file.NextString();
        cluster->SetLinkName(name != nullptr ? name : "");
    }
    if (!file.EnterFieldBlock()) return false;

    cluster->SetLinkMode(ReadLinkMode(file));
    ReadUserData(file, *cluster);

    // One plain value per index; the weights are read for as many indexes as there are.
    std::int32_t count = -1;
    if (file.FindField("Indexes")) {
        count = file.GetValueCount();
        if (count > 0 && cluster->SetControlPointCount(count)) {
            std::int32_t* indices = cluster->GetControlPointIndices();
            for (std::int32_t i = 0; i < count; ++i) indices[i] = file.NextInt();
        } else {
            count = 0;
        }
        file.ReleaseField();
    }
    if (count > 0 && file.FindField("Weights")) {
        const std::int32_t present = file.GetValueCount();
        double* weights = cluster->GetControlPointWeights();
        for (std::int32_t i = 0; i < count; ++i) weights[i] = i < present ? file.NextDouble() : 0.0;
        file.ReleaseField();
    }

    KrzMatrix transform;
    ReadMatrixField(file, "Transform", transform);
    KrzMatrix link;
    if (ReadMatrixField(file, "TransformLink", link)) cluster->SetTransformLinkMatrix(link);
    link = cluster->GetTransformLinkMatrix();
    cluster->SetTransformMatrix(link * transform);

    if (file.FindField("AssociateModel")) {
        if (file.GetValueCount() > 0) {
            const char* name = file.NextString();
            cluster->SetAssociateModelName(name != nullptr ? name : "");
        }
        if (file.EnterFieldBlock()) {
            KrzMatrix associate;
            if (ReadMatrixField(file, "Transform", associate)) cluster->SetTransformAssociateModelMatrix(link * associate);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    KrzMatrix parent;
    if (ReadMatrixField(file, "TransformParent", parent)) cluster->SetTransformParentMatrix(parent);
    file.LeaveFieldBlock();
    return true;
}

} // namespace krzsdk
