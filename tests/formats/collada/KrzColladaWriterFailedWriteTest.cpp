// A COLLADA write that fails for memory hands the scene back as it found it (objects, names,
// materials, texture connections, layers, the scene's name, its animation stacks) and leaves
// nothing that changes a later write; a write that succeeds writes the normal bytes.
#include "KrzColladaWriterTestSupport.h"

#include "KrzDocumentCompare.h"
#include "KrzTestAllocHooks.h"

#include "geometry/KrzLayerElement.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

using namespace krzsdk;
using namespace krztest;

namespace {

// The document without its time stamps.
std::string Stable(std::string text)
{
    const std::size_t created = text.find("<created>");
    const std::size_t modified = text.find("</modified>");
    if (created != std::string::npos && modified != std::string::npos) text.erase(created, modified - created);
    return text;
}

class ColladaWriterFailedWrite : public ColladaWriterTest {
protected:
    // What a failed write must leave as it was, by identity.
    struct Built {
        KrzScene* scene = nullptr;
        KrzNode* box = nullptr;
        KrzMesh* mesh = nullptr;
        KrzSurfaceMaterial* painted = nullptr;
        KrzSurfaceMaterial* plain = nullptr;
        KrzTexture* wood = nullptr;
        KrzLayerElementUV* uvs = nullptr;
        KrzLayerElementMaterial* materials = nullptr;
    };

    // A cube with UVs, a textured and a plain material by polygon, a rotation pivot and a
    // translation curve; a spot light (the writer turns it for the write); a child that clashes
    // by name with the cube; an unnamed scene (the writer names it).
    Built Build()
    {
        Built built;
        built.scene = scene = KrzScene::Create(manager, "");
        built.mesh = AddCube("Box", &built.box);
        built.box->SetRotationPivot(0, KrzVector4(0.0, 2.0, 0.0));
        AddNode("Box", built.box);
        KrzLayer* layer = built.mesh->LayerAt(0);
        built.uvs = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzLayerElementKind::UV));
        built.uvs->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        built.uvs->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        for (int c = 0; c < 4; ++c) built.uvs->GetDirectArray()->Add(KrzVector2(c & 1, c >> 1));
        for (int c = 0; c < 24; ++c) built.uvs->GetIndexArray()->Add(c % 4);
        auto* phong = KrzSurfacePhong::Create(scene, "Painted");
        built.painted = phong;
        built.plain = KrzSurfaceLambert::Create(scene, "Plain");
        auto* texture = KrzFileTexture::Create(scene, "Wood");
        texture->SetFileName("textures/wood.png");
        built.wood = texture;
        phong->DiffuseColor.ConnectSourceObject(texture);
        built.box->AddMaterial(built.painted);
        built.box->AddMaterial(built.plain);
        built.materials = static_cast<KrzLayerElementMaterial*>(layer->CreateElement(KrzLayerElementKind::Material));
        built.materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        built.materials->SetMappingMode(KrzMappingMode::ByPolygon);
        for (int index : {0, 0, 0, 1, 1, 1}) built.materials->GetIndexArray()->Add(index);

        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
        KrzAnimLayer* base = KrzAnimLayer::Create(scene, "Base");
        stack->AddMember(base);
        KrzAnimCurve* curve = built.box->LclTranslation.GetCurve(base, "X", nullptr, true);
        curve->KeyModifyBegin();
        KrzTimeValue second;
        second.SetSecondDouble(1.0);
        curve->KeySet(0, KrzTimeValue(0), 0.0f, TzKeyFlags::Linear);
        curve->KeySet(1, second, 5.0f, TzKeyFlags::Linear);
        curve->KeyModifyEnd();

        KrzNode* lamp = AddNode("Lamp");
        KrzLight* light = KrzLight::Create(scene, "LampShape");
        light->LightType.SetEnum(KrzLight::Spot);
        lamp->SetNodeAttribute(light);
        return built;
    }

    // Every difference of the scene from a fresh build and from the objects it was built with.
    static std::string Differences(KrzScene* fresh, const Built& built)
    {
        std::string found = CompareDocuments(fresh, built.scene);
        auto expect = [&found](bool holds, const char* what) {
            if (!holds) found += std::string(what) + "\n";
        };
        expect(built.scene->GetName()[0] == '\0', "scene named");
        expect(built.box->GetMaterialCount() == 2 && built.box->GetMaterial(0) == built.painted &&
                   built.box->GetMaterial(1) == built.plain,
               "node materials");
        expect(built.painted->FindProperty("DiffuseColor").IsConnectedSourceObject(built.wood), "texture connection");
        expect(built.mesh->LayerCount() == 1, "layer count");
        KrzLayer* layer = built.mesh->LayerAt(0);
        expect(layer && layer->GetUVElement() == built.uvs, "UV element");
        expect(layer && layer->GetMaterialElement() == built.materials, "material element");
        for (int c = KrzTextureChannelFirst; layer && c <= KrzTextureChannelLast; ++c) {
            expect(layer->GetTextureElement(c) == nullptr, "texture element");
            if (c != KrzTextureChannelFirst) expect(layer->GetUVElement(c) == nullptr, "UV element moved");
        }
        const KrzLayerElementArrayInt* indices = built.materials->GetIndexArray();
        std::string values;
        for (int i = 0; indices && i < indices->Count(); ++i) values += std::to_string(indices->GetAt(i));
        expect(values == "000111", "material indices");
        expect(built.materials->GetReferenceMode() == KrzReferenceMode::IndexToDirect &&
                   built.materials->GetMappingMode() == KrzMappingMode::ByPolygon,
               "material element modes");
        expect(built.scene->GetSrcObjectCount(KrzAnimStack::ClassId) == 1, "animation stacks");
        return found;
    }

    // One write with the `failing`-th allocation failing (none with -1): its answer, the text
    // written (empty when none) and whether a failure was injected.
    bool WriteFailing(KrzScene* target, int failing, std::string& text, bool& injected)
    {
        std::filesystem::remove(path);
        KrzStatus local;
        bool written = false;
        {
            // Log entries of failed writes stay with the manager: no leak check.
            KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
            if (failing >= 0) KrzTestAllocHooks::FailNth(failing);
            {
                KrzColladaWriter writer(manager, 0, &local);
                writer.SetSettingsTree(settings);
                written = writer.CreateFile(path.c_str()) && writer.WriteDocument(target);
                writer.CloseFile();
            }
            injected = guard.Counts().injectedFailures > 0;
            KrzTestAllocHooks::StopFailing();
        }
        if (!written) {
            EXPECT_NE(local.code, KrzStatusCode::Success);
        }
        text = std::filesystem::exists(path) ? Stable(FileText()) : std::string();
        return written;
    }

    void Sweep(int stride)
    {
        const Built reference = Build();
        KrzScene* fresh = Build().scene;
        std::string normal;
        bool injected = false;
        ASSERT_TRUE(WriteFailing(reference.scene, -1, normal, injected));
        ASSERT_FALSE(normal.empty());
        int failed = 0;
        for (int failing = 0;; failing += stride) {
            SCOPED_TRACE(failing);
            const Built built = Build();
            std::string text;
            const bool written = WriteFailing(built.scene, failing, text, injected);
            if (written) {
                EXPECT_EQ(text, normal);
            } else {
                ++failed;
                EXPECT_EQ(Differences(fresh, built), "");
                // Nothing left behind changes the next write.
                bool again = false;
                ASSERT_TRUE(WriteFailing(built.scene, -1, text, again));
                EXPECT_EQ(text, normal);
            }
            built.scene->Destroy(true);
            if (!injected || HasFailure()) break;
        }
        EXPECT_GT(failed, 0);
        fresh->Destroy(true);
        reference.scene->Destroy(true);
    }
};

TEST_F(ColladaWriterFailedWrite, AMeshElementShortOfMemoryReadsOnlyWhatItHas)
{
    // Each allocation of one mesh element (two materials by polygon) fails in turn: the element
    // is made or left out, and no run reads a polygon list that memory left empty.
    const Built built = Build();
    int failed = 0;
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        bool injected = false;
        {
            KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
            KrzColladaWriter writer(manager, 0, &status);
            writer.SetSettingsTree(settings);
            KrzTestAllocHooks::FailNth(failing);
            xmlNodePtr mesh = writer.WriteMesh(built.box);
            KrzTestAllocHooks::StopFailing();
            injected = guard.Counts().injectedFailures > 0;
            failed += mesh == nullptr;
            xmlFreeNode(mesh);
        }
        if (!injected) break;
    }
    EXPECT_GT(failed, 0);
}

TEST_F(ColladaWriterFailedWrite, FailedWritesLeaveTheSceneAsItWas)
{
    SetOption("SingleMatrix", false);
    Sweep(9);
}

TEST_F(ColladaWriterFailedWrite, FailedWritesUndoTheSingleMatrixConversion)
{
    SetOption("SingleMatrix", true);
    Sweep(13);
}

} // namespace
