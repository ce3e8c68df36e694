// Fixtures of the asset-library tests: assets built in code, library files written and opened for
// one test, the reference library of a chosen kind, translator responses, and a check that every
// library and asset instance a test made is gone again.
#pragma once

#include "KrzImportTestSupport.h"

#include "CMLibraryUtility.h"
#include "Skelder/SceneAssetReferences.h"

#include "TpxDevices/Devices.h"
#include "TpxKRZAssetTranslator/KRZAssetTranslator.h"
#include "ymraassetapi/AssetApi.h"

#include <array>
#include <string>
#include <vector>

namespace assettest {

using namespace importtest;
namespace assets = brunvale::platform::assets;
using assets::AssetInstance;
using assets::IAssetInstance;
using assets::IProperty;
using Translator = Tpx::KRZ::KRZAssetTranslator;

inline assets::IAssetLibraryManager* Manager() { return assets::GetIAssetLibraryManager(); }

// Property writers of the stand-in's value interfaces.
inline void SetColor(AssetInstance& asset, const wchar_t* name, float r, float g, float b, float a = 1.0f)
{
    dynamic_cast<IProperty::IColorValue*>(asset.AddProperty(name, 8).Value())->Set(r, g, b, a);
}
inline void SetUris(AssetInstance& asset, const wchar_t* name, const std::vector<std::wstring>& uris)
{
    auto* value = dynamic_cast<IProperty::IUriValue*>(asset.AddProperty(name, 4).Value());
    value->Resize(uris.size());
    for (std::size_t i = 0; i < uris.size(); ++i) value->Set(i, uris[i]);
}
inline std::vector<std::wstring> Uris(IAssetInstance& asset, const wchar_t* name)
{
    std::vector<std::wstring> out;
    const IProperty* property = asset.FindProperty(name);
    const auto* value = property != nullptr ? dynamic_cast<const IProperty::IUriValue*>(property->Value()) : nullptr;
    for (std::size_t i = 0; value != nullptr && i < value->Count(); ++i) out.push_back(value->Get(i));
    return out;
}

// A material with a colour, a texture path and a bump map (a connected bitmap asset).
inline AssetInstance* Material(const wchar_t* id, const std::wstring& bumpPath = L"")
{
    auto* material = new AssetInstance(id, L"", L"material");
    SetColor(*material, L"generic_diffuse", 0.8f, 0.2f, 0.1f);
    SetUris(*material, L"generic_texture", {L"qsv:?asset=/tex/brick.png"});
    if (!bumpPath.empty()) {
        auto* bitmap = new AssetInstance(L"UnifiedBitmap", L"", L"texture");
        SetUris(*bitmap, L"unifiedbitmap_Bitmap", {bumpPath});
        material->AddProperty(L"generic_bump_map", 3).ConnectAsset(bitmap);
        bitmap->Release();
    }
    return material;
}

// Base test: the asset library as a fresh process has it, restored afterwards; libraries opened
// through Library() stay open for the test.
class AssetTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        kiv::CMLibraryUtility::Uninitialize();
        Manager()->ClearLibraryEntries();
        Manager()->SetRootFolder(L"");
        Translator::ClearResponses();
        Tpx::Devices::Sys::SetLastErrorMessage(L"");
        m_openBefore = Manager()->OpenLibraryCount();
        m_liveBefore = AssetInstance::LiveCount();
    }
    void TearDown() override
    {
        for (assets::IAssetLibrary* library : m_opened) Manager()->ReleaseLibrary(library);
        m_opened.clear();
        kiv::CMLibraryUtility::Uninitialize();
        Manager()->ClearLibraryEntries();
        Manager()->SetRootFolder(L"");
        Translator::ClearResponses();
        Tpx::Devices::Sys::SetLastErrorMessage(L"");
        EXPECT_EQ(Manager()->OpenLibraryCount(), m_openBefore);
        EXPECT_EQ(AssetInstance::LiveCount(), m_liveBefore);
        ImportTest::TearDown();
    }

    // Writes the library file of these assets (released here) and, unless `open` is false, opens
    // it for the test; a kind >= 0 also registers it as a library entry.
    assets::IAssetLibrary* Library(const std::string& file, const std::wstring& identifier,
                                   const std::vector<AssetInstance*>& content, int kind = -1, bool open = true)
    {
        std::vector<const IAssetInstance*> items(content.begin(), content.end());
        const std::wstring path = W(m_folder / file);
        EXPECT_TRUE(assets::WriteLibraryFile(path, identifier, items));
        for (AssetInstance* asset : content) asset->Release();
        if (kind >= 0) Manager()->AddLibraryEntry(path, kind);
        if (!open) return nullptr;
        assets::IAssetLibrary* library = Manager()->OpenLibrary(path);
        EXPECT_NE(library, nullptr) << file;
        if (library != nullptr) m_opened.push_back(library);
        return library;
    }
    // The reference library, open and registered with this kind.
    assets::IAssetLibrary* ReferenceLibrary(int kind)
    {
        return Library("reference.ymralib", SceneAssetReferences::kReferenceLibraryIdentifier, {}, kind);
    }
    // Closes a library opened through Library().
    void Close(assets::IAssetLibrary* library)
    {
        std::erase(m_opened, library);
        Manager()->ReleaseLibrary(library);
    }
    // The materials library "test-materials": "Brick" (bump map "bump.png" when `bumpPath` is
    // given), "Lamp" (a light) and "Sky" (an environment).
    assets::IAssetLibrary* Materials(const std::wstring& bumpPath = L"")
    {
        return Library("materials.ymralib", L"test-materials",
                       {Material(L"Brick", bumpPath), new AssetInstance(L"Lamp", L"", L"light"),
                        new AssetInstance(L"Sky", L"", L"environment")});
    }
    // A new instance of a library asset (the caller releases it).
    static IAssetInstance* Instance(const assets::IAssetLibrary* library, const wchar_t* id)
    {
        const assets::IAsset* asset = library->FindAsset(id);
        return asset != nullptr ? library->CreateInstance(*asset) : nullptr;
    }
    static Translator::Response BasicMaterial(float r, float g, float b)
    {
        Translator::Response response;
        response.kind = Translator::Kind::BasicMaterial;
        response.diffuse = {r, g, b};
        return response;
    }
    static Translator::Response Kind(Translator::Kind kind)
    {
        Translator::Response response;
        response.kind = kind;
        return response;
    }

    TempFolder m_folder{"assets"};
    std::vector<assets::IAssetLibrary*> m_opened;

private:
    std::size_t m_openBefore = 0;
    std::int64_t m_liveBefore = 0;
};

} // namespace assettest
