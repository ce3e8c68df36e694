// One scene with every record kind of the group (materials, file and layered textures, a clip, a
// scene thumbnail, a binding table with two description files, a container, a cache, two takes
// with two layers and a time warp) exported through the registry's version 6 entries and
// imported back: the same values, connections and keys in both encodings.
#include "KrzV6FixtureSupport.h"

#include "components/cache/KrzCache.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// Builds a scene from materials, textures, media, animation and other records, exports it in
// binary and in ascii form, imports each file into a new scene and compares that copy with the
// source. BuildScene also creates the small media files that the scene names, so file contents can
// be compared after embedding. Objects are found again by class and name through Find, and curves
// are compared by sampling both scenes with ValueAt. The source scene has to stay alive through
// both passes, because it supplies many of the expected values.
KrzTimeValue Seconds(double s)
{
    return KrzTimeValue(static_cast<std::int64_t>(s * KrzTimeValue::TicksPerSecond));
}

std::string FileText(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, which the picture with its zero byte needs.
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class V6RecordsIIEndToEndTest : public krztest::V6FileTest {
protected:
    // Walks the scene's source objects of class C and returns the first with exactly this name, or
    // null. The static cast relies on the class filter of the two scene calls.
    template <typename C>
    static C* Find(KrzScene* scene, const char* name)
    {
        for (int i = 0; i < scene->GetSrcObjectCount(C::ClassId); ++i) {
            KrzObject* object = scene->GetSrcObject(C::ClassId, i);
            if (std::string(object->GetName()) == name) return static_cast<C*>(object);
        }
        return nullptr;
    }

    // Creates the property's curve node on the layer if needed and attaches a new five-key curve
    // to one channel. Keys lie half a second apart from 0 to 2 s with the values scale times k
    // squared, so a scale of -2 gives 0, -2, -8, -18 and -32.
    static void Animate(KrzScene* scene, KrzAnimLayer* layer, const KrzProperty& property, int channel, float scale)
    {
        KrzAnimCurveNode* node = property.GetCurveNode(layer, true);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "curve");
        curve->KeyModifyBegin();
        for (int k = 0; k < 5; ++k) curve->KeySetValue(curve->KeyAdd(Seconds(0.5 * k)), scale * static_cast<float>(k * k));
        curve->KeyModifyEnd();
        node->ConnectToChannel(curve, channel);
    }

    // Follows layer, curve node and curve without creating anything. If one of them is missing the
    // result is -1000, far from the key values of this scene, whose lowest is -96 (scale -6 times
    // 16).
    static float ValueAt(const KrzProperty& property, KrzAnimLayer* layer, int channel, double seconds)
    {
        KrzAnimCurveNode* node = layer != nullptr ? property.GetCurveNode(layer, false) : nullptr;
        KrzAnimCurve* curve = node != nullptr ? node->GetCurve(channel, 0) : nullptr;
        return curve != nullptr ? curve->Evaluate(Seconds(seconds)) : -1000.0f;
    }

    KrzScene* BuildScene()
    {
        // The explicit length of 11 keeps the zero byte and the 0xff after it; built from the bare
        // literal, the string would end after the 9 bytes before the zero.
        std::ofstream(Path("wood.png"), std::ios::binary) << std::string("\x89PNG wood\0\xff", 11);
        std::ofstream(Path("shader.xml"), std::ios::binary) << "<shader/>";
        std::ofstream(Path("extra.xml"), std::ios::binary) << "<extra/>";
        std::ofstream(Path("points.pc2"), std::ios::binary) << "pc2";
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* mover = KrzNode::Create(scene, "mover");
        scene->GetRootNode()->AddChild(mover);
        KrzSurfacePhong* shiny = KrzSurfacePhong::Create(scene, "Shiny");
        shiny->DiffuseColor.SetVector({0.5, 0.25, 0.125});
        shiny->SpecularFactor.SetDouble(0.75);
        KrzSurfaceLambert* matte = KrzSurfaceLambert::Create(scene, "Matte");
        matte->AmbientColor.SetVector({0.1, 0.2, 0.3});
        mover->GetRootProperty().ConnectSourceObject(shiny);
        mover->GetRootProperty().ConnectSourceObject(matte);
        KrzFileTexture* wood = KrzFileTexture::Create(scene, "Wood");
        wood->SetFileName(Path("wood.png").c_str());
        // The texture's media name equals the name of the video object created below, which names
        // the same picture file.
        wood->SetMediaName("WoodClip");
        wood->SetUVTranslation(KrzVector2(0.25, 0.75));
        KrzLayeredTexture* layers = KrzLayeredTexture::Create(scene, "Layers");
        // The blend mode is set by layer index, so the texture is connected first to be layer 0.
        layers->GetRootProperty().ConnectSourceObject(wood);
        layers->SetTextureBlendMode(0, 12);
        KrzVideo* clip = KrzVideo::Create(scene, "WoodClip");
        clip->SetFileName(Path("wood.png").c_str());
        KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb");
        thumbnail->SetDataFormat(1);
        thumbnail->SetSize(64);
        // Size 64 in this data format takes 64 * 64 * 4 = 16384 bytes. The pattern repeats after
        // 251 bytes while a row has 256, so rows start differently (0, then 5, then 10) and a
        // shifted or repeated row shows up in the comparison.
        std::vector<std::uint8_t> pixels(64 * 64 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 251);
        thumbnail->SetThumbnailImage(pixels.data());
        scene->GetDocumentInfo()->SetSceneThumbnail(thumbnail);
        KrzBindingTable* table = KrzBindingTable::Create(scene, "Table");
        KrzBindingRecord& entry = table->AddEntry();
        entry.SetSource("DiffuseColor");
        entry.SetDestination("diffuse");
        // Two description files share one property, separated by a bar; the test splits the text
        // at the same character.
        table->DescAbsoluteURL.SetString(KrzString((Path("shader.xml") + "|" + Path("extra.xml")).c_str()));
        // The container is created through the manager rather than the scene, so it is connected
        // to the scene by hand.
        auto* box = static_cast<KrzContainer*>(manager->CreateObject(KrzContainer::ClassId, "Box"));
        scene->GetRootProperty().ConnectSourceObject(box);
        box->TemplateName.SetString(KrzString("lib.box"));
        box->ViewName.SetString(KrzString("front"));
        KrzCache* cache = KrzCache::Create(scene, "Points");
        cache->SetCacheFileName("points.pc2", Path("points.pc2").c_str());
        mover->GetRootProperty().ConnectSourceObject(cache);

        const KrzProperty translation = mover->FindProperty("Lcl Translation");
        for (const char* name : {"Walk", "Run"}) {
            KrzAnimStack* stack = KrzAnimStack::Create(scene, name);
            stack->AddMember(KrzAnimLayer::Create(scene, "Base"));
            stack->AddMember(KrzAnimLayer::Create(scene, "Extra"));
            // The takes use different scales, 1 for "Walk" and -2 for "Run", so curves that end up
            // in the wrong take change the sampled values.
            const float scale = std::strcmp(name, "Walk") == 0 ? 1.0f : -2.0f;
            // Channels 0 and 1 go to the first layer and channel 2 to the second, each with its
            // own scale, so a mix-up of layers or channels is visible too.
            Animate(scene, stack->AnimLayerAt(0), translation, 0, scale);
            Animate(scene, stack->AnimLayerAt(0), translation, 1, scale * 0.5f);
            Animate(scene, stack->AnimLayerAt(1), translation, 2, scale * 3.0f);
            Animate(scene, stack->AnimLayerAt(0), shiny->DiffuseFactor, 0, 0.1f);
        }
        KrzTimeWarpSet* warps = scene->AddTakeTimeWarpSet("Walk");
        KrzAnimCurve* warp = KrzAnimCurve::Create(scene, "Slow");
        warp->KeyModifyBegin();
        warp->KeySetValue(warp->KeyAdd(Seconds(0)), 0.0f);
        warp->KeySetValue(warp->KeyAdd(Seconds(4)), 2.0f);
        warp->KeyModifyEnd();
        // The map stores untyped values: the key is the number 5 cast to a pointer, and the value
        // is the curve's address cast to an integer. It shows nothing about ownership of the
        // curve, which was created in the scene.
        warps->mCurves.Add(reinterpret_cast<const void*>(std::uintptr_t{5}), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(warp)));
        // Index 0 is taken to be "Walk", the first stack created, matching the take that the warp
        // set was added for.
        auto* walk = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
        translation.GetCurveNode(walk->AnimLayerAt(0), false)->GetRootProperty().ConnectSourceObject(warp);
        return scene;
    }
};

} // namespace

TEST_F(V6RecordsIIEndToEndTest, TheSceneReadsBackEqualFromBothEncodings)
{
    KrzScene* scene = BuildScene();
    // Embedding stays on for both passes, yet the checks below expect extracted files for the
    // binary form only. The settings object belongs to the fixture, so the option is turned off
    // again at the end.
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
    for (const char* entry : {"KRZ 6.0 binary (*.krz)", "KRZ 6.0 ascii (*.krz)"}) {
        SCOPED_TRACE(entry);
        const bool binary = std::strstr(entry, "binary") != nullptr;
        const std::string path = Path(binary ? "whole.krz" : "whole_a.krz");
        KrzExporter* writer = KrzExporter::Create(manager, "writer");
        const int id = manager->GetFormatRegistry()->WriterIndexForDescription(entry);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(writer->Setup(path.c_str(), id, settings));
        writer->SetFileVersion(KrzString("KRZ201000"), 0);
        ASSERT_TRUE(writer->Export(scene)) << writer->GetStatus().Message();
        writer->Destroy();
        KrzImporter* reader = KrzImporter::Create(manager, "reader");
        // The importer gets -1 where the exporter got a registry index, so the same call serves
        // both encodings.
        ASSERT_TRUE(reader->Setup(path.c_str(), -1, settings));
        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(reader->Import(copy)) << reader->GetStatus().Message();
        reader->Destroy();

        KrzNode* mover = copy->GetRootNode()->FindChild("mover", false);
        ASSERT_NE(mover, nullptr);
        auto* shiny = static_cast<KrzSurfacePhong*>(copy->FindMaterial("Shiny"));
        auto* matte = static_cast<KrzSurfaceLambert*>(copy->FindMaterial("Matte"));
        ASSERT_NE(shiny, nullptr);
        ASSERT_NE(matte, nullptr);
        // The static casts above check nothing, so the exact class is compared here; it tells a
        // Lambert material that came back as Phong from a true one.
        EXPECT_TRUE(shiny->GetRuntimeClassInfo() == KrzSurfacePhong::ClassId);
        EXPECT_TRUE(matte->GetRuntimeClassInfo() == KrzSurfaceLambert::ClassId);
        // Colours are compared exactly, not within a tolerance, so the ascii form must carry
        // enough digits to restore values such as 0.1.
        EXPECT_EQ(shiny->DiffuseColor.GetVector(), (KrzVectorTemplate3<double>{0.5, 0.25, 0.125}));
        EXPECT_EQ(shiny->SpecularFactor.GetDouble(), 0.75);
        EXPECT_EQ(matte->AmbientColor.GetVector(), (KrzVectorTemplate3<double>{0.1, 0.2, 0.3}));
        EXPECT_TRUE(mover->GetRootProperty().IsConnectedSourceObject(shiny));
        EXPECT_TRUE(mover->GetRootProperty().IsConnectedSourceObject(matte));

        auto* wood = static_cast<KrzFileTexture*>(copy->FindTexture("Wood"));
        auto* layers = static_cast<KrzLayeredTexture*>(copy->FindTexture("Layers"));
        ASSERT_NE(wood, nullptr);
        ASSERT_NE(layers, nullptr);
        EXPECT_EQ(wood->GetMediaName(), "WoodClip");
        EXPECT_EQ(wood->GetUVTranslation().y, 0.75);
        ASSERT_EQ(layers->GetLayerCount(), 1);
        // Starting from 0 makes a call that leaves the output untouched fail against the expected
        // 12.
        std::int32_t mode = 0;
        layers->GetTextureBlendMode(0, mode);
        EXPECT_EQ(mode, 12);
        EXPECT_TRUE(layers->GetRootProperty().IsConnectedSourceObject(wood));

        auto* clip = Find<KrzVideo>(copy, "WoodClip");
        ASSERT_NE(clip, nullptr);
        // Contents are compared instead of paths, since the imported clip may name an extracted
        // copy.
        EXPECT_EQ(FileText(clip->GetFileName().Text()), FileText(Path("wood.png")));
        // For the binary file the clip's path must contain "whole.krm", which derives from the
        // exported file's name and shows that the clip no longer points at the source picture.
        if (binary) {
            EXPECT_NE(std::string(clip->GetFileName().Text()).find("whole.krm"), std::string::npos);
        }

        KrzThumbnail* thumbnail = copy->GetDocumentInfo()->GetSceneThumbnail();
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->GetSizeInBytes(), 64 * 64 * 4);
        EXPECT_EQ(std::memcmp(thumbnail->GetThumbnailImage(), scene->GetDocumentInfo()->GetSceneThumbnail()->GetThumbnailImage(), 64 * 64 * 4), 0);

        auto* table = Find<KrzBindingTable>(copy, "Table");
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->GetEntryCount(), 1u);
        EXPECT_STREQ(table->GetEntry(0).GetDestination(), "diffuse");
        const std::string urls = table->DescAbsoluteURL.GetString().Text();
        // In the binary pass each half of the joined text must lead to a file with the right
        // contents. In the ascii pass the text must still hold the two source paths, unchanged.
        if (binary) {
            const std::size_t bar = urls.find('|');
            ASSERT_NE(bar, std::string::npos);
            EXPECT_EQ(FileText(urls.substr(0, bar)), "<shader/>");
            EXPECT_EQ(FileText(urls.substr(bar + 1)), "<extra/>");
        } else {
            EXPECT_EQ(urls, Path("shader.xml") + "|" + Path("extra.xml"));
        }
        auto* box = Find<KrzContainer>(copy, "Box");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->ViewName.GetString(), "front");
        auto* cache = Find<KrzCache>(copy, "Points");
        ASSERT_NE(cache, nullptr);
        KrzString relative, absolute;
        cache->GetCacheFileName(relative, absolute);
        EXPECT_EQ(relative, "points.pc2");

        // The expected curves come from the source scene's node, the actual ones from the node of
        // the same name in the copy.
        const KrzProperty translation = scene->GetRootNode()->FindChild("mover", false)->FindProperty("Lcl Translation");
        const KrzProperty readTranslation = mover->FindProperty("Lcl Translation");
        for (const char* take : {"Walk", "Run"}) {
            SCOPED_TRACE(take);
            KrzAnimStack* before = Find<KrzAnimStack>(scene, take);
            KrzAnimStack* after = Find<KrzAnimStack>(copy, take);
            ASSERT_NE(after, nullptr);
            ASSERT_EQ(after->GetAnimLayerCount(), 2);
            // The ten samples run from 0 to 2.07 s in steps of 0.23. Apart from the first they
            // fall between keys or just past the last one at 2 s, so interpolation and the end of
            // the curve are compared as well as the key values.
            for (int i = 0; i < 10; ++i) {
                const double t = 0.23 * i;
                for (int c = 0; c < 2; ++c)
                    EXPECT_FLOAT_EQ(ValueAt(readTranslation, after->AnimLayerAt(0), c, t), ValueAt(translation, before->AnimLayerAt(0), c, t));
                EXPECT_FLOAT_EQ(ValueAt(readTranslation, after->AnimLayerAt(1), 2, t), ValueAt(translation, before->AnimLayerAt(1), 2, t));
                EXPECT_FLOAT_EQ(ValueAt(shiny->DiffuseFactor, after->AnimLayerAt(0), 0, t),
                                ValueAt(Find<KrzSurfacePhong>(scene, "Shiny")->DiffuseFactor, before->AnimLayerAt(0), 0, t));
            }
        }
        KrzTimeWarpSet* warps = copy->GetTakeTimeWarpSet("Walk");
        ASSERT_NE(warps, nullptr);
        EXPECT_EQ(warps->mCurves.GetCount(), 1);
        // The copy goes before the next pass, while the source is kept until both encodings have
        // been compared.
        copy->Destroy();
    }
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", false);
    scene->Destroy();
}
