// The material records of version 6: the object record with the shading model, the multi-layer
// flag and the property block, which carries for older readers one combined legacy value per
// channel ("Emissive" ... "Reflectivity") while the record is written. The reader turns those
// values back into colours and factors for records before version 102.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7ShadingRecords.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// Reads and writes the material records of version 6. Reading picks or clones an object of the
// right class, lays the record's properties over its defaults and, for old records, folds the
// legacy values last. Writing goes from WriteMaterials to WriteMaterialBody, which puts the legacy
// values on the material as real properties, lets WriteObjectProperties write them with the rest
// and then undoes the change from the LegacyState entries. The flag below is how a property is
// kept out of that block or let into it.
constexpr std::uint32_t kNotSaved = 0x40;

using Vector3 = KrzVectorTemplate3<double>;

// Narrows a newly made object to a material and takes charge of it: an object of another class is
// destroyed here, so the caller gets null and has nothing to release.
KrzSurfaceMaterial* KeepMaterial(KrzObject* object)
{
    if (object == nullptr) return nullptr;
    if (object->IsA(KrzSurfaceMaterial::ClassId)) return static_cast<KrzSurfaceMaterial*>(object);
    object->Destroy();
    return nullptr;
}

// Compares exactly, without a tolerance, so the smallest difference from the template counts as a
// change and makes the value go out.
bool SameValue(const KrzProperty& a, const KrzProperty& b, bool vector)
{
    return vector ? a.GetVector() == b.GetVector() : a.GetDouble() == b.GetDouble();
}

// One legacy property as the write found it, so that it leaves the write as it came.
struct LegacyState {
    KrzProperty property;
    // False means that the write made the property, which is then destroyed afterwards instead of
    // being restored.
    bool existed = false;
    bool wasHidden = false;
    bool vector = false;
    // The write set a value of its own (put back afterwards for a property that existed).
    bool valueSet = false;
    Vector3 vectorValue{};
    double numberValue = 0.0;
};

} // namespace

// --- Reading -----------------------------------------------------------------------------------------------

KrzSurfaceMaterial* KrzFormatReaderV6::ReadMaterial(const char* name, const char* subtype, KrzSurfaceMaterial* templateMaterial)
{
    KrzFieldFile* file = mImpl->file;
    KrzManager* manager = GetManager();
    if (file == nullptr || manager == nullptr) return nullptr;
    const std::int32_t version = file->ReadIntField("Version", 100);
    // The subtype given by the caller wins over the "ShadingModel" field, and "Phong" applies when
    // neither says anything.
    KrzString word(subtype != nullptr ? subtype : "");
    if (word.IsEmpty()) word = KrzString(file->ReadStringField("ShadingModel", "Phong"));

    KrzSurfaceMaterial* material = nullptr;
    // A clone starts with the values of its template material, so the property template is applied
    // only to materials made in the other branch.
    if (templateMaterial != nullptr) {
        material = KeepMaterial(templateMaterial->Clone(1));
        if (material == nullptr) return nullptr;
        material->SetInitialName(name);
        material->SetName(name);
    } else {
        // A class registered under this name takes precedence over the choice by shading model.
        const KrzClassInfo definition = KrzManager::FindClass("YMRASurfaceMaterialDefinition");
        if (!definition.IsNull()) {
            material = KeepMaterial(manager->CreateObject(definition, name));
        } else if (word.CompareIgnoreCase("Phong") == 0 || word.CompareIgnoreCase("Blinn") == 0) {
            material = KrzSurfacePhong::Create(manager, name);
        } else if (word.CompareIgnoreCase("Lambert") == 0) {
            material = KrzSurfaceLambert::Create(manager, name);
        } else {
            material = KrzSurfaceMaterial::Create(manager, name);
            // An unknown word has no class of its own, so it is kept as text on the plain
            // material; a "constant" material, for example, still knows its model afterwards.
            if (material != nullptr) material->ShadingModel.SetString(word);
        }
        if (material == nullptr) return nullptr;
        // Defaults have to be in place before ReadObjectProperties below, so that values from the
        // record replace them and not the other way round.
        ApplyPropertyTemplate(&mImpl->templateMap, material);
    }
    if (file->ReadIntField("MultiLayer", 0) != 0) material->MultiLayer.SetBool(true);
    ReadObjectProperties(material, file, true);
    // Works on the values just read, so it can't move ahead of ReadObjectProperties.
    if (version < 102) KrzV7FoldLegacyMaterialValues(*material);
    return material;
}

// --- Writing -----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteMaterials(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    KrzArray<KrzObject*> materials;
    CollectByReferenceDepth(document, KrzSurfaceMaterial::ClassId, materials);
    // The cancel flag is looked at between materials, so a record once begun is also finished.
    for (int i = 0; i < materials.GetCount() && !mImpl->cancelled; ++i) {
        auto* material = static_cast<KrzSurfaceMaterial*>(materials[i]);
        if (!BeginObjectRecord(material, "Material")) {
            // The field has to be ended on this path too, although no block was opened in it.
            file->EndWriteField();
            continue;
        }
        file->BeginWriteBlock();
        WriteMaterialBody(material);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    return true;
}

bool KrzFormatWriterV6::WriteMaterialBody(KrzSurfaceMaterial* material)
{
    KrzFieldFile* file = mImpl->file;
    if (material == nullptr || file == nullptr) return false;
    // Where the material refers to another material, the fields below go out only if they differ
    // from it; with no such source they are all written.
    KrzObject* referenced = material->GetReferencedObject();
    const KrzSurfaceMaterial* source = referenced != nullptr && referenced->IsA(KrzSurfaceMaterial::ClassId)
                                           ? static_cast<const KrzSurfaceMaterial*>(referenced)
                                           : nullptr;
    file->WriteIntField("Version", 102);
    if (source == nullptr || !source->ShadingModel.CompareValue(material->ShadingModel))
        file->WriteStringField("ShadingModel", material->ShadingModel.GetString().ToLower().Text());
    if (source == nullptr || !source->MultiLayer.CompareValue(material->MultiLayer))
        file->WriteIntField("MultiLayer", material->MultiLayer.GetBool() ? 1 : 0);

    KrzV7LegacyMaterialValues values;
    // Seven is the number of rows of a Phong material; a Lambert one has four. A further row needs
    // more room both here and in rows.
    LegacyState states[7];
    int stateCount = 0;
    // The casts in this block depend on success meaning a Lambert material, or a Phong one if
    // values.phong is set. When it fails, no legacy value is written.
    if (KrzV7ComputeLegacyMaterialValues(*material, values)) {
        const bool phong = values.phong;
        const auto* lambert = static_cast<const KrzSurfaceLambert*>(material);
        const auto* phongMaterial = phong ? static_cast<const KrzSurfacePhong*>(material) : nullptr;
        // A Phong material based on a Lambert one gets no source for comparison, not even for the
        // colours both have, so all seven of its values go out.
        const bool sameClass = source != nullptr && (phong ? source->IsA(KrzSurfacePhong::ClassId) : source->IsA(KrzSurfaceLambert::ClassId));
        const auto* sourceLambert = sameClass ? static_cast<const KrzSurfaceLambert*>(source) : nullptr;
        const auto* sourcePhong = sameClass && phong ? static_cast<const KrzSurfacePhong*>(source) : nullptr;
        struct Row {
            const char* name;
            bool vector;
            Vector3 vectorValue;
            double numberValue;
            // The template holds the same values the legacy one comes from.
            bool equal;
        };
        auto pair = [](const KrzProperty& a, const KrzProperty& b, const KrzProperty& c, const KrzProperty& d) {
            // A legacy value combines a colour and a factor, so both must match: with equal
            // diffuse colours but factors 1 and 0.5, "Diffuse" is written.
            return SameValue(a, b, true) && SameValue(c, d, false);
        };
        Row rows[7];
        int rowCount = 0;
        rows[rowCount++] = {"Emissive", true, values.emissive, 0,
                            sourceLambert && pair(lambert->EmissiveColor, sourceLambert->EmissiveColor, lambert->EmissiveFactor, sourceLambert->EmissiveFactor)};
        rows[rowCount++] = {"Ambient", true, values.ambient, 0,
                            sourceLambert && pair(lambert->AmbientColor, sourceLambert->AmbientColor, lambert->AmbientFactor, sourceLambert->AmbientFactor)};
        rows[rowCount++] = {"Diffuse", true, values.diffuse, 0,
                            sourceLambert && pair(lambert->DiffuseColor, sourceLambert->DiffuseColor, lambert->DiffuseFactor, sourceLambert->DiffuseFactor)};
        if (phong) {
            rows[rowCount++] = {"Specular", true, values.specular, 0,
                                sourcePhong && pair(phongMaterial->SpecularColor, sourcePhong->SpecularColor, phongMaterial->SpecularFactor, sourcePhong->SpecularFactor)};
            rows[rowCount++] = {"Shininess", false, {}, values.shininess,
                                sourcePhong && SameValue(phongMaterial->ShininessExponent, sourcePhong->ShininessExponent, false)};
        }
        rows[rowCount++] = {"Opacity", false, {}, values.opacity,
                            sourceLambert && pair(lambert->TransparentColor, sourceLambert->TransparentColor, lambert->TransparencyFactor, sourceLambert->TransparencyFactor)};
        if (phong) {
            rows[rowCount++] = {"Reflectivity", false, {}, values.reflectivity,
                                sourcePhong && pair(phongMaterial->ReflectionColor, sourcePhong->ReflectionColor, phongMaterial->ReflectionFactor, sourcePhong->ReflectionFactor)};
        }
        for (int r = 0; r < rowCount; ++r) {
            const Row& row = rows[r];
            // The slot counts only once stateCount moves on. A row whose property turns out
            // invalid leaves it to the next row, and the restore loop does not see it.
            LegacyState& state = states[stateCount];
            state.vector = row.vector;
            if (row.equal) {
                // The value comes from the template: the material's own property (if any) stays
                // out of the block for this write only.
                state.property = material->FindProperty(row.name);
                if (!state.property.IsValid()) continue;
                state.existed = true;
                state.wasHidden = state.property.GetFlag(kNotSaved);
                state.property.ModifyFlag(kNotSaved, true);
                ++stateCount;
                continue;
            }
            bool existed = false;
            state.property = KrzProperty::Create(
                material, KrzGetBuiltInDataType(row.vector ? KrzBuiltInDataType::Vector : KrzBuiltInDataType::Number), row.name, "",
                true, &existed);
            if (!state.property.IsValid()) continue;
            state.existed = existed;
            state.wasHidden = state.property.GetFlag(kNotSaved);
            if (existed) {
                // The old value must be saved before the new one is set below, as this is the sole
                // copy to restore from.
                if (row.vector) state.vectorValue = state.property.GetVector();
                else state.numberValue = state.property.GetDouble();
            }
            if (row.vector) state.property.SetVector(row.vectorValue);
            else state.property.SetDouble(row.numberValue);
            state.valueSet = true;
            // Also clears the flag on a property that was hidden before, as the value would
            // otherwise stay out of the block; wasHidden brings the flag back later.
            state.property.ModifyFlag(kNotSaved, false);
            ++stateCount;
        }
    }
    ReportObjectProgress(material);
    // Must sit between the changes above and the loop below. A return added before that loop would
    // leave the material with the temporary values and flags.
    WriteObjectProperties(material);
    // The material leaves the write as it came: made properties go, found ones get back their
    // values and flags.
    for (int i = 0; i < stateCount; ++i) {
        LegacyState& state = states[i];
        if (!state.existed) {
            state.property.Destroy();
            continue;
        }
        // Rows equal to the template changed just the flag and saved no value, so restoring one
        // for them would overwrite the property with zero.
        if (state.valueSet) {
            if (state.vector) state.property.SetVector(state.vectorValue);
            else state.property.SetDouble(state.numberValue);
        }
        state.property.ModifyFlag(kNotSaved, state.wasHidden);
    }
    return true;
}

} // namespace krzsdk
