// Deformer records of version 7 files: skins, clusters, blend shapes, blend-shape channels,
// vertex-cache deformers, and the older per-geometry "Link" form of a cluster. Matrices are 16
// doubles row by row; a short matrix is filled with 0, an absent one leaves the identity.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzDeformers.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace krzsdk {

namespace {

// At most 16 values of the open field (one array value or plain values), missing ones 0.
KrzMatrix NextMatrix(KrzFieldFile& file)
{
    KrzMatrix matrix;
    KrzV7NextMatrixValues(file, matrix.Buffer());
    return matrix;
}

// The matrix field of the current block; false (matrix untouched) when absent.
bool ReadMatrixField(KrzFieldFile& file, const char* name, KrzMatrix& matrix)
{
    // The return value tells a caller whether the record held the field, so it can keep an
    // identity or the cluster's own matrix instead. A field that was found is open and has to be
    // released before the next lookup; one that was not found leaves nothing to release.
    if (!file.FindField(name)) return false;
    matrix = NextMatrix(file);
    file.ReleaseField();
    return true;
}

// "Mode": "Additive" 1, "Total1" 2, anything else 0; case does not matter.
std::int32_t ReadLinkMode(KrzFieldFile& file)
{
    const char* mode = file.ReadStringField("Mode", "");
    // WriteCluster writes no "Mode" for the normalizing mode, so an absent field, an unknown word
    // and a null text all have to end up as LinkNormalize.
    if (mode == nullptr) return KrzCluster::LinkNormalize;
    if (strcasecmp(mode, "Additive") == 0) return KrzCluster::LinkAdditive;
    if (strcasecmp(mode, "Total1") == 0) return KrzCluster::LinkTotalOne;
    return KrzCluster::LinkNormalize;
}

// Takes the id first and the text second, the order in which WriteCluster puts them. A missing
// value becomes an empty text, while a missing field leaves the cluster's user data untouched.
void ReadUserData(KrzFieldFile& file, KrzCluster& cluster)
{
    if (!file.FindField("UserData")) return;
    const KrzString id(file.GetValueCount() > 0 ? file.NextString() : "");
    const KrzString text(file.GetValueCount() > 1 ? file.NextString() : "");
    cluster.SetUserData(id.Text(), text.Text());
    file.ReleaseField();
}

// "Indexes" and "Weights" of a cluster record: arrays, weights beyond the ones given 0.
void ReadClusterPairs(KrzFieldFile& file, KrzCluster& cluster)
{
    if (!file.FindField("Indexes")) return;
    std::int64_t count = 0;
    const std::int32_t* indexes = file.NextIntArray(count);
    // The 64-bit count is checked against INT32_MAX before the cast, because a count such as
    // 4294967297 does not fit the int that SetControlPointCount takes. An empty array also counts
    // as not sized.
    const bool sized = count > 0 && count <= INT32_MAX && cluster.SetControlPointCount(static_cast<int>(count));
    // The copy relies on the buffer having just been sized to count entries, so it must stay
    // behind the sized test.
    if (sized) std::memcpy(cluster.GetControlPointIndices(), indexes, static_cast<std::size_t>(count) * sizeof(std::int32_t));
    file.ReleaseField();
    // The weights share the index count, so without a successful sizing there is no buffer of
    // known length to fill and the weights are left unread.
    if (!sized || !file.FindField("Weights")) return;
    std::int64_t present = 0;
    const double* weights = file.NextDoubleArray(present);
    double* out = cluster.GetControlPointWeights();
    // The index count rules: with 4 indexes and 3 weights the fourth weight becomes 0, and with 4
    // indexes and 6 weights the last two are ignored.
    for (std::int64_t i = 0; i < count; ++i) out[i] = i < present ? weights[i] : 0.0;
    file.ReleaseField();
}

// Writes the form that ReadMatrixField takes back: one array value of sixteen doubles in the
// matrix's own buffer order.
void PutMatrixField(KrzFieldFile& file, const char* name, const KrzMatrix& matrix)
{
    file.BeginWriteField(name);
    file.PutDoubleArray(16, matrix.Buffer());
    file.EndWriteField();
}

// Text of a skinning type; null for the default type, which is not written.
const char* SkinningTypeWord(std::int32_t type)
{
    switch (type) {
    case KrzSkin::SkinLinear: return "Linear";
    case KrzSkin::SkinDualQuaternion: return "DualQuaternion";
    case KrzSkin::SkinBlend: return "Blend";
    default: return nullptr;
    }
}

// Compares against SkinningTypeWord, so reading and writing share one spelling of each word. A
// type added to this list needs a word there too, since strcasecmp cannot take null. Case is
// ignored, and null, empty or unknown text gives SkinDefault.
std::int32_t SkinningTypeOf(const char* word)
{
    for (const std::int32_t type : {KrzSkin::SkinLinear, KrzSkin::SkinDualQuaternion, KrzSkin::SkinBlend})
        if (word != nullptr && strcasecmp(word, SkinningTypeWord(type)) == 0) return type;
    return KrzSkin::SkinDefault;
}

} // namespace

// Expects the caller to have the record's field open and its values still unread. The link name is
// taken from those values, then the block is entered and left here; the field itself stays open
// for the caller to release.
bool KrzFormatReaderV7::ReadLegacyClusterLink(KrzCluster* cluster)
{
    if (cluster == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (file.GetValueCount() > 0) {
        const char* name = file.NextString();
        cluster->SetLinkName(name != nullptr ? name : "");
    }
    // Without a block the cluster holds its link name only.
    if (!file.EnterFieldBlock()) return true;

    cluster->SetLinkMode(ReadLinkMode(file));
    ReadUserData(file, *cluster);

    // One plain value per index; the weights are read for as many indexes as there are.
    std::int32_t count = -1;
    if (file.FindField("Indexes")) {
        // In this older form the number of plain values on the field is the number of control
        // points, where ReadClusterPairs gets its count from an array.
        count = file.GetValueCount();
        if (count > 0 && cluster->SetControlPointCount(count)) {
            std::int32_t* indices = cluster->GetControlPointIndices();
            for (std::int32_t i = 0; i < count; ++i) indices[i] = file.NextInt();
        } else {
            // Zero keeps the weight step below from writing into a buffer that was not sized.
            count = 0;
        }
        file.ReleaseField();
    }
    if (count > 0 && file.FindField("Weights")) {
        const std::int32_t present = file.GetValueCount();
        double* weights = cluster->GetControlPointWeights();
        // The present test comes before NextDouble, so a short list is not read past its end and
        // the remaining control points get weight 0.
        for (std::int32_t i = 0; i < count; ++i) weights[i] = i < present ? file.NextDouble() : 0.0;
        file.ReleaseField();
    }

    KrzMatrix transform;
    ReadMatrixField(file, "Transform", transform);
    KrzMatrix link;
    if (ReadMatrixField(file, "TransformLink", link)) cluster->SetTransformLinkMatrix(link);
    // Taken back from the cluster so that a record without "TransformLink" is composed with the
    // link matrix the cluster already has. This has to happen before the two products that use it.
    link = cluster->GetTransformLinkMatrix();
    // The stored transform is relative to the link, and the cluster holds the product. With a link
    // that moves by 10 along x and a stored transform that moves by 2, the cluster's transform
    // moves by 12.
    cluster->SetTransformMatrix(link * transform);

    if (file.FindField("AssociateModel")) {
        if (file.GetValueCount() > 0) {
            const char* name = file.NextString();
            cluster->SetAssociateModelName(name != nullptr ? name : "");
        }
        if (file.EnterFieldBlock()) {
            KrzMatrix associate;
            // The associate model's matrix is stored relative to the link as well. Without the
            // field the cluster's associate matrix is left as it was.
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

// --- Deformer objects: reading ---------------------------------------------------------------------

bool KrzFormatReaderV7::ReadDeformerSkin(KrzSkin* skin)
{
    if (skin == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // A missing version counts as 100, which ends the reading after the deform accuracy. WriteSkin
    // writes 101, so its records go on to the skinning type and blend data.
    const std::int32_t version = file.ReadIntField("Version", 100);
    mImpl->ReportObjectProgress(skin);
    ReadObjectProperties(skin);
    if (file.FindField("Link_DeformAcuracy")) {
        skin->SetDeformAccuracy(file.NextDouble());
        file.ReleaseField();
    }
    if (version <= 100) return true;
    skin->SetSkinningType(SkinningTypeOf(file.ReadStringField("SkinningType", "")));
    // Indexes and blend weights are taken for the blend type alone, although WriteSkin puts the
    // indexes of other types in the file too.
    if (skin->GetSkinningType() != KrzSkin::SkinBlend || !file.FindField("Indexes")) return true;
    std::int64_t count = 0;
    const std::int32_t* indexes = file.NextIntArray(count);
    // Same range rule as in ReadClusterPairs: the cast to int and the copy below are valid only
    // for a count from 1 to INT32_MAX that the skin accepted.
    const bool sized = count > 0 && count <= INT32_MAX && skin->SetBlendCount(static_cast<int>(count));
    if (sized) std::memcpy(skin->BlendIndices(), indexes, static_cast<std::size_t>(count) * sizeof(std::int32_t));
    file.ReleaseField();
    if (!sized || !file.FindField("BlendWeights")) return true;
    std::int64_t present = 0;
    const double* weights = file.NextDoubleArray(present);
    double* out = skin->BlendWeights();
    for (std::int64_t i = 0; i < count; ++i) out[i] = i < present ? weights[i] : 0.0;
    file.ReleaseField();
    return true;
}

// Reads the newer object form of a cluster, with array values for the pairs. It composes the
// matrices as ReadLegacyClusterLink does, but multiplies them as general matrices and reduces the
// products to affine form at the end.
bool KrzFormatReaderV7::ReadCluster(KrzCluster* cluster)
{
    if (cluster == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // The value is not used; the rest of the record is read the same way for any version.
    file.ReadIntField("Version", 100);
    mImpl->ReportObjectProgress(cluster);
    ReadObjectProperties(cluster);
    cluster->SetLinkMode(ReadLinkMode(file));
    ReadUserData(file, *cluster);
    ReadClusterPairs(file, *cluster);
    // The file keeps the transform relative to the link.
    KrzGeneralMatrix transform;
    // One scratch matrix serves the four lookups below. It is used only after a lookup that
    // succeeded, so a value left from an earlier field is not taken for a missing one.
    KrzMatrix value;
    if (ReadMatrixField(file, "Transform", value)) transform = value;
    KrzGeneralMatrix link;
    if (ReadMatrixField(file, "TransformLink", value)) link = value;
    // Both matrices are read before this product, whichever of them comes first in the file. The
    // result undoes the inverse link that WriteCluster multiplies in.
    cluster->SetTransformMatrix((link * transform).ToAffine());
    cluster->SetTransformLinkMatrix(link.ToAffine());
    if (file.FindField("AssociateModel")) {
        if (file.EnterFieldBlock()) {
            if (ReadMatrixField(file, "Transform", value))
                cluster->SetTransformAssociateModelMatrix((link * KrzGeneralMatrix(value)).ToAffine());
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    if (ReadMatrixField(file, "TransformParent", value)) cluster->SetTransformParentMatrix(value);
    return true;
}

// Has no fields of its own beyond the version, so the result of reading the properties is the
// result of the record.
bool KrzFormatReaderV7::ReadBlendShape(KrzBlendShape* blendShape)
{
    if (blendShape == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->ReadIntField("Version", 100);
    mImpl->ReportObjectProgress(blendShape);
    return ReadObjectProperties(blendShape);
}

bool KrzFormatReaderV7::ReadBlendShapeChannel(KrzBlendShapeChannel* channel)
{
    if (channel == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.ReadIntField("Version", 100);
    mImpl->ReportObjectProgress(channel);
    ReadObjectProperties(channel);
    if (!file.FindField("FullWeights")) return true;
    std::int64_t count = 0;
    const double* weights = file.NextDoubleArray(count);
    // The count is set before the test for zero, so an empty "FullWeights" field sets the
    // channel's weight count to 0 and skips the copy. A missing field returns earlier and leaves
    // the channel's weights alone.
    if (count <= INT32_MAX && channel->SetTargetFullWeightCount(static_cast<int>(count)) && count > 0)
        std::memcpy(channel->TargetFullWeights(), weights, static_cast<std::size_t>(count) * sizeof(double));
    file.ReleaseField();
    return true;
}

bool KrzFormatReaderV7::ReadVertexCacheDeformer(KrzVertexCacheDeformer* deformer)
{
    if (deformer == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->ReadIntField("Version", 100);
    mImpl->ReportObjectProgress(deformer);
    return ReadObjectProperties(deformer);
}

// --- Deformer objects: writing ---------------------------------------------------------------------

bool KrzFormatWriterV7::BeginDeformerRecord(KrzObject* object, const char* subtype, std::int32_t version)
{
    // On true the record's field and block are open, and the caller has to close both with
    // EndWriteBlockAndField. On false the caller must write nothing more for this object. A
    // cancelled write stops here before anything is put in the file.
    if (object == nullptr || mImpl == nullptr || mImpl->file == nullptr || mImpl->cancelled) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(object, object->GetRuntimeClassInfo().GetFileTypeName(true), subtype)) {
        // The field is closed even though its header failed, so that the next record does not land
        // inside it.
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", version);
    mImpl->ReportObjectProgress(object);
    WriteObjectProperties(object);
    return true;
}

bool KrzFormatWriterV7::WriteSkin(KrzSkin* skin)
{
    // Version 101 is what makes ReadDeformerSkin look for a skinning type; with 100 it would stop
    // after the accuracy.
    if (!BeginDeformerRecord(skin, "Skin", 101)) return false;
    KrzFieldFile& file = *mImpl->file;
    file.WriteDoubleField("Link_DeformAcuracy", skin->GetDeformAccuracy());
    // Older readers know no skinning type.
    if (VersionNameNumber() > 201100) {
        const std::int32_t type = skin->GetSkinningType();
        // The default type has no word and writes no field, which SkinningTypeOf turns back into
        // SkinDefault.
        if (const char* word = SkinningTypeWord(type)) file.WriteStringField("SkinningType", word);
        const int count = skin->BlendIndexCount();
        if (count > 0) {
            file.BeginWriteField("Indexes");
            file.PutIntArray(count, skin->BlendIndices());
            file.EndWriteField();
            // The weights use the count of the indexes, so both arrays have the same length in the
            // file.
            if (type == KrzSkin::SkinBlend) {
                file.BeginWriteField("BlendWeights");
                file.PutDoubleArray(count, skin->BlendWeights());
                file.EndWriteField();
            }
        }
    }
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteCluster(KrzCluster* cluster)
{
    if (!BeginDeformerRecord(cluster, "Cluster", 100)) return false;
    KrzFieldFile& file = *mImpl->file;
    const std::int32_t mode = cluster->GetLinkMode();
    // LinkNormalize matches neither test and writes no field; ReadLinkMode supplies it when "Mode"
    // is absent.
    if (mode == KrzCluster::LinkAdditive) file.WriteStringField("Mode", "Additive");
    if (mode == KrzCluster::LinkTotalOne) file.WriteStringField("Mode", "Total1");
    // Written even when both texts are empty, so the field always has its two values in id, text
    // order.
    file.BeginWriteField("UserData");
    file.PutString(cluster->GetUserDataID().Text());
    file.PutString(cluster->GetUserData().Text());
    file.EndWriteField();
    const int count = cluster->GetControlPointIndicesCount();
    if (count > 0) {
        file.BeginWriteField("Indexes");
        file.PutIntArray(count, cluster->GetControlPointIndices());
        file.EndWriteField();
        file.BeginWriteField("Weights");
        file.PutDoubleArray(count, cluster->GetControlPointWeights());
        file.EndWriteField();
    }
    const KrzMatrix& link = cluster->GetTransformLinkMatrix();
    // The inverse is used for the transform and for the associate model's matrix. Reading restores
    // the original through link * (unlink * T) = T, which holds only for a link matrix that can be
    // inverted.
    const KrzMatrix unlink = link.Inverse();
    // With a link that moves by 10 along x and a cluster transform that moves by 12, the file gets
    // a move by 2, and ReadCluster adds the 10 back.
    PutMatrixField(file, "Transform", unlink * cluster->GetTransformMatrix());
    PutMatrixField(file, "TransformLink", link);
    // The matrix is written only with an associate model connected; otherwise the reader finds no
    // field and sets no matrix.
    if (cluster->GetAssociateModel() != nullptr) {
        file.BeginWriteField("AssociateModel");
        file.BeginWriteBlock();
        PutMatrixField(file, "Transform", unlink * cluster->GetTransformAssociateModelMatrix());
        file.EndWriteBlockAndField();
    }
    // Left out when the cluster has no parent matrix set, so that reading does not set one either.
    if (cluster->IsTransformParentSet()) PutMatrixField(file, "TransformParent", cluster->GetTransformParentMatrix());
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteBlendShape(KrzBlendShape* blendShape)
{
    if (!BeginDeformerRecord(blendShape, "BlendShape", 100)) return false;
    mImpl->file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteBlendShapeChannel(KrzBlendShapeChannel* channel)
{
    if (!BeginDeformerRecord(channel, "BlendShapeChannel", 100)) return false;
    KrzFieldFile& file = *mImpl->file;
    file.WriteDoubleField("DeformPercent", channel->GetDeformPercent());
    const int weights = channel->TargetFullWeightCount();
    // Full weights belong to target shapes, so a channel without targets writes none even if it
    // still holds a list of weights.
    if (channel->TargetCount() > 0 && weights > 0) {
        file.BeginWriteField("FullWeights");
        file.PutDoubleArray(weights, channel->TargetFullWeights());
        file.EndWriteField();
    }
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteVertexCacheDeformer(KrzVertexCacheDeformer* deformer)
{
    if (!BeginDeformerRecord(deformer, "VertexCacheDeformer", 100)) return false;
    mImpl->file->EndWriteBlockAndField();
    return true;
}

} // namespace krzsdk
