// KrzImplementationCriteriaFilter: accepts the shading implementations whose render API, render
// API version, shading language and shading language version equal four patterns ("*" accepts
// any value; every other pattern, the empty one too, must match byte for byte). Also the test of
// whether an object is an asset a library may hold, and the object filter of library assets.
#pragma once

#include "foundation/KrzImplementationFilter.h"
#include "foundation/KrzString.h"
#include "objects/KrzObjectFilter.h"

namespace krzsdk {

class KrzObject;

class KrzImplementationCriteriaFilter : public KrzImplementationFilter {
public:
    // The texts are copied; null counts as the empty text.
    KrzImplementationCriteriaFilter(const char* renderApi, const char* renderApiVersion, const char* shadingLanguage,
                                    const char* shadingLanguageVersion) noexcept;
    ~KrzImplementationCriteriaFilter() override = default;

    // False for null and for objects that are not implementations; otherwise true when the
    // "ShaderLanguage", "ShaderLanguageVersion", "RenderAPI" and "RenderAPIVersion" texts match.
    bool Match(const KrzObject* object) const noexcept override;

    const KrzString& GetRenderApi() const noexcept { return mRenderApi; }
    const KrzString& GetRenderApiVersion() const noexcept { return mRenderApiVersion; }
    const KrzString& GetShadingLanguage() const noexcept { return mShadingLanguage; }
    const KrzString& GetShadingLanguageVersion() const noexcept { return mShadingLanguageVersion; }

private:
    KrzString mRenderApi;
    KrzString mRenderApiVersion;
    KrzString mShadingLanguage;
    KrzString mShadingLanguageVersion;
};

// True for lights, surface materials and textures (derived classes included); false for null.
bool KrzIsLibraryAsset(const KrzObject* object) noexcept;

// A filter accepting lights, surface materials, textures and environments; null when memory is short.
KrzObjectFilter KrzMakeLibraryAssetFilter() noexcept;

} // namespace krzsdk
