/*
 * Decides which shading implementations and which library assets an object search lets through. A
 * criteria filter stores four patterns at construction, and Match reads the object's properties
 * afresh on each call, so a change to the object counts from the next match on. The two
 * library-asset functions keep separate class lists, and these differ: the filter also takes
 * environments, the plain test does not.
 */
#include "scene/scene/KrzImplementationCriteriaFilter.h"

#include "objects/KrzObject.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

bool PatternAccepts(const KrzString& pattern, const KrzObject* object, const char* propertyName) noexcept
{
    // The star is tested before the property is read, so it also accepts an object whose property
    // is empty or missing.
    if (std::strcmp(pattern.Text(), "*") == 0) return true;
    const KrzString value = object->FindProperty(propertyName).GetString();
    return std::strcmp(pattern.Text(), value.Text()) == 0;
}

} // namespace

KrzImplementationCriteriaFilter::KrzImplementationCriteriaFilter(const char* renderApi, const char* renderApiVersion,
                                                                 const char* shadingLanguage,
                                                                 const char* shadingLanguageVersion) noexcept
    : mRenderApi(renderApi ? renderApi : ""),
      mRenderApiVersion(renderApiVersion ? renderApiVersion : ""),
      mShadingLanguage(shadingLanguage ? shadingLanguage : ""),
      mShadingLanguageVersion(shadingLanguageVersion ? shadingLanguageVersion : "")
{
}

bool KrzImplementationCriteriaFilter::Match(const KrzObject* object) const noexcept
{
    // Null must be stopped before FindProperty is reached, and the property names below are meant
    // for implementations alone.
    if (!object || !object->IsA(KrzImplementation::ClassId)) return false;
    return PatternAccepts(mShadingLanguage, object, "ShaderLanguage") &&
           PatternAccepts(mShadingLanguageVersion, object, "ShaderLanguageVersion") &&
           PatternAccepts(mRenderApi, object, "RenderAPI") &&
           PatternAccepts(mRenderApiVersion, object, "RenderAPIVersion");
}

bool KrzIsLibraryAsset(const KrzObject* object) noexcept
{
    if (!object) return false;
    return object->IsA(KrzLight::ClassId) || object->IsA(KrzSurfaceMaterial::ClassId) ||
           object->IsA(KrzTexture::ClassId);
}

KrzObjectFilter KrzMakeLibraryAssetFilter() noexcept
{
    return KrzObjectFilter::ObjectClass(KrzLight::ClassId)
        .Or(KrzObjectFilter::ObjectClass(KrzSurfaceMaterial::ClassId))
        .Or(KrzObjectFilter::ObjectClass(KrzTexture::ClassId))
        .Or(KrzObjectFilter::ObjectClass(KrzEnvironment::ClassId));
}

} // namespace krzsdk
