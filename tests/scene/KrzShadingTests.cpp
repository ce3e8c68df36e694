/*
 * Checks that textures, materials and binding tables start with the expected defaults and that
 * their typed accessors agree with the named properties behind them. Objects are created under the
 * fixture's manager, changed through a setter or directly through a property, and then read back
 * from the other side. Larger rule sets run as tables of cases, where a row holds the input and
 * the expected result. Copy and IsEqual are tested against each other: a copy must compare equal
 * to its source. Layered textures add a second kind of state, records that follow the connections
 * made to the texture.
 */
#include "objects/KrzDataType.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzShading.h"

#include "KrzSceneTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// Adds nothing to SceneTest, which supplies the manager; it only gives these tests a suite name of
// their own.
class ShadingTest : public krztest::SceneTest {};

using M = KrzTextureMappingType;
using N = KrzTexturePlanarNormal;

} // namespace

TEST_F(ShadingTest, TextureDefaults)
{
    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // three classes must share the base defaults.
    for (KrzTexture* texture : {static_cast<KrzTexture*>(KrzFileTexture::Create(manager, "file")),
                                static_cast<KrzTexture*>(KrzLayeredTexture::Create(manager, "layered")),
                                static_cast<KrzTexture*>(KrzProceduralTexture::Create(manager, "procedural"))}) {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetMappingType(), M::UV);
        EXPECT_EQ(texture->GetPlanarMappingNormal(), N::X);
        EXPECT_EQ(texture->GetAlphaSource(), KrzTextureAlphaSource::None);
        // The OR is zero only when all four values are zero.
        EXPECT_EQ(texture->GetCroppingFirst() | texture->GetCroppingSecond() | texture->GetCroppingThird() |
                      texture->GetCroppingFourth(),
                  0);
        EXPECT_EQ(texture->GetUVScaling(), KrzVector2(1.0, 1.0));
        EXPECT_EQ(texture->GetUVTranslation(), KrzVector2(0.0, 0.0));
        EXPECT_EQ(texture->CurrentMappingType.GetEnum(), 0);
        EXPECT_EQ(texture->GetBlendMode(), 1);
        EXPECT_STREQ(texture->CurrentTextureBlendMode.GetEnumValue(1), "Additive");
        EXPECT_TRUE(texture->GetPremultiplyAlpha());
        EXPECT_FALSE(texture->GetSwapUV());
        EXPECT_EQ(texture->UVSet.GetString(), "default");
        EXPECT_EQ(texture->GetDefaultAlpha(), 1.0);
        EXPECT_EQ(texture->GetTextureUse(), KrzTextureUse::Standard);
        const KrzVector4 scaling = texture->GetScaling();
        ExpectXYZ(scaling, 1, 1, 1, 0);
        EXPECT_EQ(scaling.w, 1.0);
        EXPECT_EQ(texture->GetTextureTypeName(), "TextureVideoClip");
        EXPECT_EQ(texture->CurrentMappingType.GetEnumCount(), 11);
        EXPECT_STREQ(texture->CurrentMappingType.GetEnumValue(10), "Face");
        EXPECT_STREQ(texture->TextureTypeUse.GetEnumValue(5), "Bump Map (NormalMap)");
        EXPECT_EQ(texture->TextureTypeUse.GetEnumCount(), 6);
        EXPECT_STREQ(texture->WrapModeV.GetEnumValue(1), "Clamp");
        // The properties in this list carry flag 0x2, those in the next one must not.
        for (const KrzProperty* animatable : {&texture->TextureAlpha, &texture->Translation, &texture->Rotation,
                                              &texture->Scaling})
            EXPECT_TRUE(animatable->GetFlag(0x2)) << animatable->GetNameText();
        for (const KrzProperty* fixed : {&texture->TextureTypeUse, &texture->UVSet, &texture->TextureScalingPivot})
            EXPECT_FALSE(fixed->GetFlag(0x2)) << fixed->GetNameText();
        EXPECT_TRUE(texture->UVSet.GetFlag(0x1));
    }
    auto* file = KrzFileTexture::Create(manager, "file2");
    EXPECT_FALSE(file->UseMaterial.GetBool());
    EXPECT_FALSE(file->UseMipMap.GetBool());
    // The number runs opposite to the property: 1 goes with UseMaterial false, 0 with true.
    EXPECT_EQ(file->GetMaterialUse(), 1);
    EXPECT_STREQ(file->GetFileName(), "");
    EXPECT_EQ(file->TextureTypeUse.GetEnumCount(), 6);
    EXPECT_EQ(file->GetRuntimeClassInfo().GetObjectTypePrefix(), std::string("Texture::"));
}

TEST_F(ShadingTest, MappingTypeAndPropertyStayInStep)
{
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "t");
    // A row gives the type and normal to set, then the property index and the type expected
    // afterwards. Planar takes three indexes, one per normal: X gives 2, Y gives 3 and Z gives 1.
    // Types outside the table, such as 9 and -1, end as None with index 10.
    struct SetCase {
        M type;
        N normal;
        std::int32_t stored;
        M member;
    } sets[] = {
        {M::Planar, N::X, 2, M::Planar},     {M::Planar, N::Y, 3, M::Planar},
        {M::Planar, N::Z, 1, M::Planar},     {M::Spherical, N::X, 4, M::Spherical},
        {M::Cylindrical, N::X, 5, M::Cylindrical}, {M::Box, N::X, 8, M::Box},
        {M::Face, N::X, 9, M::Face},         {M::Environment, N::X, 6, M::Environment},
        {M::UV, N::X, 0, M::UV},             {M::None, N::X, 10, M::None},
        {static_cast<M>(9), N::X, 10, M::None}, {static_cast<M>(-1), N::X, 10, M::None},
    };
    for (const SetCase& c : sets) {
        // Leaving planar first matters: a normal set while the type is not planar writes no index,
        // so the stored value can come only from the SetMappingType call under test.
        texture->SetMappingType(M::UV);
        texture->SetPlanarMappingNormal(c.normal);
        texture->SetMappingType(c.type);
        EXPECT_EQ(texture->CurrentMappingType.GetEnum(), c.stored) << static_cast<int>(c.type);
        EXPECT_EQ(texture->GetMappingType(), c.member) << static_cast<int>(c.type);
    }
    // An out-of-table type stays None when the index it writes is already stored.
    texture->SetMappingType(M::None);
    texture->SetMappingType(static_cast<M>(9));
    EXPECT_EQ(texture->GetMappingType(), M::None);

    // The other direction: an index written to the property must update the type and, for the
    // three planar indexes, the normal. Indexes without a type of their own, such as 7 and 42,
    // read as None.
    struct WriteCase {
        std::int32_t stored;
        M member;
        N normal;
    } writes[] = {
        {1, M::Planar, N::Z}, {3, M::Planar, N::Y}, {2, M::Planar, N::X}, {4, M::Spherical, N::X},
        {5, M::Cylindrical, N::X}, {6, M::Environment, N::X}, {7, M::None, N::X}, {8, M::Box, N::X},
        {9, M::Face, N::X}, {10, M::None, N::X}, {42, M::None, N::X}, {0, M::UV, N::X},
    };
    for (const WriteCase& c : writes) {
        texture->SetPlanarMappingNormal(N::X);
        // Every row starts from Spherical with normal X, so nothing is left over from the row
        // before. In the row for 4 that index is already stored, and SetEnum still returns true.
        texture->SetMappingType(M::Spherical);
        ASSERT_TRUE(texture->CurrentMappingType.SetEnum(c.stored));
        EXPECT_EQ(texture->GetMappingType(), c.member) << c.stored;
        EXPECT_EQ(texture->GetPlanarMappingNormal(), c.normal) << c.stored;
    }
    // Writing UV keeps the normal as it was.
    texture->SetPlanarMappingNormal(N::Y);
    texture->CurrentMappingType.SetEnum(0);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), N::Y);

    // A normal set while not planar writes nothing; planar with a normal outside the table neither.
    texture->SetMappingType(M::Box);
    texture->SetPlanarMappingNormal(N::Z);
    EXPECT_EQ(texture->CurrentMappingType.GetEnum(), 8);
    EXPECT_EQ(texture->GetMappingType(), M::Box);
    // The normal Z set while the type was Box wrote nothing but was remembered, so switching to
    // planar now stores 1, the index of Z.
    texture->SetMappingType(M::Planar);
    EXPECT_EQ(texture->CurrentMappingType.GetEnum(), 1);
    // Normal 7 has no index, so the property keeps 1 and the type stays planar.
    texture->SetPlanarMappingNormal(static_cast<N>(7));
    EXPECT_EQ(texture->CurrentMappingType.GetEnum(), 1);
    EXPECT_EQ(texture->GetMappingType(), M::Planar);
}

TEST_F(ShadingTest, TextureUseCroppingAndPlacement)
{
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "t");
    // Pairs each use with its property index. The check runs both ways, so a use must also come
    // back from the index it stored.
    struct UseCase {
        KrzTextureUse use;
        std::int32_t stored;
    } uses[] = {{KrzTextureUse::Standard, 0},          {KrzTextureUse::ShadowMap, 3},
                {KrzTextureUse::LightMap, 4},          {KrzTextureUse::SphericalReflexionMap, 1},
                {KrzTextureUse::SphereReflexionMap, 2}, {KrzTextureUse::BumpNormalMap, 5}};
    for (const UseCase& c : uses) {
        texture->SetTextureUse(c.use);
        EXPECT_EQ(texture->TextureTypeUse.GetEnum(), c.stored);
        EXPECT_EQ(texture->GetTextureUse(), c.use);
    }
    // The last row left 5 stored, so reading 0 shows that an unknown use is really written as
    // Standard.
    texture->SetTextureUse(static_cast<KrzTextureUse>(8));
    EXPECT_EQ(texture->TextureTypeUse.GetEnum(), 0);
    // The property has six entries, 0 to 5, so 6 is the first index past the end. SetEnum may
    // leave such a value stored, and the getter must still answer Standard.
    for (std::int32_t stored : {6, -1}) {
        texture->TextureTypeUse.SetEnum(stored);
        EXPECT_EQ(texture->GetTextureUse(), KrzTextureUse::Standard) << stored;
    }

    // The getters do not follow the argument order: the second returns the third argument and the
    // third returns the second. Passing four different numbers makes the swap visible.
    texture->SetCropping(1, 2, 3, 4);
    EXPECT_EQ(texture->GetCroppingFirst(), 1);
    EXPECT_EQ(texture->GetCroppingSecond(), 3);
    EXPECT_EQ(texture->GetCroppingThird(), 2);
    EXPECT_EQ(texture->GetCroppingFourth(), 4);

    // The two-argument setters fill in the third component themselves: 0 for the translation and 1
    // for the scaling.
    texture->SetTranslation(0.5, 0.25);
    texture->SetRotation(10, 20, 30);
    texture->SetScale(2, 3);
    EXPECT_EQ(texture->GetTranslationV(), 0.25);
    EXPECT_EQ(texture->GetTranslation().z, 0.0);
    EXPECT_EQ(texture->GetRotationW(), 30.0);
    EXPECT_EQ(texture->GetScaleV(), 3.0);
    EXPECT_EQ(texture->GetScaling().z, 1.0);
    texture->SetWrapMode(1, 0);
    EXPECT_EQ(texture->GetWrapModeU(), 1);
    EXPECT_EQ(texture->GetWrapModeV(), 0);
    // SetMaterialUse(0) turns UseMaterial on and SetMaterialUse(1) turns it off, so the number
    // must not be passed on as a truth value.
    texture->SetMaterialUse(0);
    EXPECT_TRUE(texture->UseMaterial.GetBool());
    EXPECT_EQ(texture->GetMaterialUse(), 0);
    texture->SetMaterialUse(1);
    EXPECT_FALSE(texture->UseMaterial.GetBool());

    // These changes, with the cropping set above, give Reset something to undo. The rotation of 30
    // is the counterexample, since it lives in a property and must survive.
    texture->SetAlphaSource(KrzTextureAlphaSource::Alpha_Black);
    texture->SetUVScaling({2, 2});
    texture->SetMappingType(M::Box);
    texture->Reset();
    EXPECT_EQ(texture->GetCroppingSecond(), 0);
    EXPECT_EQ(texture->GetAlphaSource(), KrzTextureAlphaSource::None);
    EXPECT_EQ(texture->GetUVScaling(), KrzVector2(1, 1));
    EXPECT_EQ(texture->GetMappingType(), M::UV);
    EXPECT_EQ(texture->GetRotationW(), 30.0);  // properties stay
}

TEST_F(ShadingTest, TextureEquality)
{
    // Names the one difference made between two otherwise equal textures. It is applied to b
    // alone, except NaNAlpha, which goes to both.
    enum Change { None, Relative, WrapU, Alpha, NaNAlpha, UVSet, Blend, Pivot, Cropping, Media, File, TranslationZ };
    // The rows with None test the name rule: digits and whitespace at the end are ignored, so
    // "Wood" equals "Wood 12", and "12" equals "  3" because nothing is left of either. Digits
    // inside a name count, as in "A1B" and "A2B", and so does case. Of the other changes, only the
    // relative file name and the z of the translation leave the textures equal.
    struct Case {
        const char* a;
        const char* b;
        Change change;
        bool equal;
    } cases[] = {
        {"Wood", "Wood 12", None, true},   {"Brick", "Brick1", None, true},   {"Brick", "Brick 2\t", None, true},
        {"Wood", "Wool", None, false},     {"Wood1", "wood1", None, false},   {"12", "  3", None, true},
        {"Wood", "Wood", Relative, true},  {"Wood", "Wood", TranslationZ, true}, {"Wood", "Wood", WrapU, false},
        {"Wood", "Wood", Alpha, false},    {"Wood", "Wood", NaNAlpha, false}, {"Wood", "Wood", UVSet, false},
        {"Wood", "Wood", Blend, false},    {"Wood", "Wood", Pivot, false},    {"Wood", "Wood", Cropping, false},
        {"Wood", "Wood", Media, false},    {"Wood", "Wood", File, false},     {"A1B", "A2B", None, false},
    };
    for (const Case& c : cases) {
        KrzFileTexture* a = KrzFileTexture::Create(manager, c.a);
        KrzFileTexture* b = KrzFileTexture::Create(manager, c.b);
        // Both textures get the same values first, so the result depends only on the names or on
        // the one change made below.
        for (KrzFileTexture* t : {a, b}) {
            t->SetFileName("/maps/wood.png");
            t->SetRelativeFileName("maps/wood.png");
            t->SetMediaName("Video::wood");
            t->SetTranslation(0.5, 0.5);
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        switch (c.change) {
        case Relative: b->SetRelativeFileName("other/wood.png"); break;
        case TranslationZ: b->Translation.SetVector({0.5, 0.5, 9.0}); break;
        case WrapU: b->SetWrapMode(1, 0); break;
        case Alpha: b->SetDefaultAlpha(0.5); break;
        // Both alphas are NaN, and as NaN never compares equal to itself, the textures must count
        // as different.
        case NaNAlpha: a->SetDefaultAlpha(nan); b->SetDefaultAlpha(nan); break;
        case UVSet: b->UVSet.SetString(KrzString("map2")); break;
        case Blend: b->SetBlendMode(2); break;
        case Pivot: b->TextureRotationPivot.SetVector({0.5, 0.5, 0.0}); break;
        case Cropping: b->SetCropping(0, 0, 0, 1); break;
        case Media: b->SetMediaName("Video::oak"); break;
        case File: b->SetFileName("/maps/oak.png"); break;
        default: break;
        }
        EXPECT_EQ(a->IsEqual(*b), c.equal) << c.a << " / " << c.b << " change " << c.change;
        // Asked from both sides, because equality must not depend on which texture is the
        // receiver.
        EXPECT_EQ(b->IsEqual(*a), c.equal) << c.a << " / " << c.b << " change " << c.change;
    }
}

TEST_F(ShadingTest, FileNamesAndCopy)
{
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "t");
    ASSERT_TRUE(texture->SetFileName("/a/b.png"));
    // An empty or null name is refused with false, and the name set before stays.
    EXPECT_FALSE(texture->SetFileName(""));
    EXPECT_FALSE(texture->SetFileName(nullptr));
    EXPECT_STREQ(texture->GetFileName(), "/a/b.png");
    EXPECT_FALSE(texture->SetRelativeFileName(""));
    ASSERT_TRUE(texture->SetRelativeFileName("b.png"));
    texture->SetMediaName("clip");
    texture->SetCropping(1, 2, 3, 4);
    texture->SetMappingType(M::Planar);
    texture->SetUVTranslation({0.5, 0.5});
    texture->SetDefaultAlpha(0.25);

    KrzFileTexture* copy = KrzFileTexture::Create(manager, "copy");
    copy->Copy(*texture);
    EXPECT_STREQ(copy->GetFileName(), "/a/b.png");
    EXPECT_STREQ(copy->GetRelativeFileName(), "b.png");
    EXPECT_EQ(copy->GetMediaName(), "clip");
    EXPECT_EQ(copy->GetMappingType(), M::Planar);
    EXPECT_EQ(copy->GetUVTranslation(), KrzVector2(0.5, 0.5));
    EXPECT_EQ(copy->GetCroppingThird(), 2);
    EXPECT_EQ(copy->GetDefaultAlpha(), 0.25);
    // The textures were created as "copy" and "t", and names take part in IsEqual, so this holds
    // only because Copy brings the name along too.
    EXPECT_TRUE(copy->IsEqual(*texture));

    // Another class copies nothing.
    KrzLayeredTexture* layered = KrzLayeredTexture::Create(manager, "layered");
    layered->SetCropping(9, 9, 9, 9);
    // A layered texture is not a file texture, so even the cropping that both classes have is left
    // alone: 1 stays and 9 is not taken.
    copy->Copy(*layered);
    EXPECT_EQ(copy->GetCroppingFirst(), 1);

    KrzProceduralTexture* procedural = KrzProceduralTexture::Create(manager, "p");
    EXPECT_EQ(procedural->GetBlob().Size(), 0);
    const char bytes[] = "noise";
    // Five bytes, without the terminating NUL of the array.
    procedural->SetBlob(KrzBlob(bytes, 5));
    // "p1" and "p" differ only in the ending digit, which equality ignores, so the blob alone
    // makes the first comparison fail.
    KrzProceduralTexture* other = KrzProceduralTexture::Create(manager, "p1");
    EXPECT_FALSE(other->IsEqual(*procedural));
    other->Copy(*procedural);
    EXPECT_EQ(other->GetBlob().Size(), 5);
    EXPECT_TRUE(other->IsEqual(*procedural));
    other->Reset();
    EXPECT_EQ(other->GetBlob().Size(), 0);
}

TEST_F(ShadingTest, LayeredTextureKeepsOneRecordPerConnectedTexture)
{
    KrzLayeredTexture* layered = KrzLayeredTexture::Create(manager, "stack");
    KrzFileTexture* textures[3] = {KrzFileTexture::Create(manager, "a"), KrzFileTexture::Create(manager, "b"),
                                   KrzFileTexture::Create(manager, "c")};
    // Connecting a texture to the root property is what creates its layer, and the layers are
    // numbered in the order of connection.
    for (KrzFileTexture* texture : textures) ASSERT_TRUE(layered->GetRootProperty().ConnectSourceObject(texture));
    ASSERT_EQ(layered->GetLayerCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // The outputs start at values no layer can have, so the defaults checked below must have
        // been written by the getters.
        std::int32_t mode = -1;
        double alpha = -1.0;
        ASSERT_TRUE(layered->GetTextureBlendMode(i, mode));
        ASSERT_TRUE(layered->GetTextureAlpha(i, alpha));
        EXPECT_EQ(mode, static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Normal));
        EXPECT_EQ(alpha, 1.0);
    }
    EXPECT_EQ(static_cast<int>(KrzLayeredTextureBlendMode::MaxBlend), 31);

    ASSERT_TRUE(layered->SetTextureBlendMode(2, static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Overlay)));
    ASSERT_TRUE(layered->SetTextureAlpha(2, 0.25));
    // Removing the middle texture must remove its own record and no other. The record of texture c
    // moves from index 2 to 1 and keeps Overlay and 0.25.
    ASSERT_TRUE(layered->GetRootProperty().DisconnectSourceObject(textures[1]));
    ASSERT_EQ(layered->GetLayerCount(), 2);
    std::int32_t mode = 0;
    double alpha = 0.0;
    layered->GetTextureBlendMode(1, mode);
    layered->GetTextureAlpha(1, alpha);
    EXPECT_EQ(mode, static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Overlay));
    EXPECT_EQ(alpha, 0.25);

    // Refusals change nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row is tried on both setters. The first three use a valid index with an alpha outside 0
    // to 1 or NaN and a negative mode; the last two use acceptable values with an index outside
    // the two layers.
    struct Refusal {
        int index;
        double alpha;
        std::int32_t mode;
    } refusals[] = {{0, 1.5, -1}, {0, -0.1, -5}, {0, nan, -1}, {2, 0.5, 3}, {-1, 0.5, 3}};
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(layered->SetTextureAlpha(r.index, r.alpha)) << r.index << " " << r.alpha;
        EXPECT_FALSE(layered->SetTextureBlendMode(r.index, r.mode)) << r.index << " " << r.mode;
    }
    // Layer 0 was the target of the bad values, so it must still hold its defaults.
    layered->GetTextureAlpha(0, alpha);
    layered->GetTextureBlendMode(0, mode);
    EXPECT_EQ(alpha, 1.0);
    EXPECT_EQ(mode, static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Normal));
    EXPECT_FALSE(layered->GetTextureAlpha(2, alpha));
    EXPECT_FALSE(layered->GetTextureBlendMode(-1, mode));

    // A connection to another property is no layer; a non-texture source neither.
    layered->Translation.ConnectSourceObject(textures[1]);
    layered->GetRootProperty().ConnectSourceObject(KrzSurfacePhong::Create(manager, "m"));
    EXPECT_EQ(layered->GetLayerCount(), 2);

    // Readers size the array from a file count.
    KrzLayeredTexture* read = KrzLayeredTexture::Create(manager, "read");
    // The count is taken as 64 bits, so a negative one and 2 to the power of 40 can be refused
    // instead of being cut to a smaller number. A refusal leaves the layer count at 0.
    EXPECT_FALSE(read->ResizeLayers(-1));
    EXPECT_FALSE(read->ResizeLayers(std::int64_t{1} << 40));
    EXPECT_EQ(read->GetLayerCount(), 0);
    // Records made this way exist before any texture is connected, and their mode starts at 0.
    ASSERT_TRUE(read->ResizeLayers(2));
    ASSERT_TRUE(read->GetTextureBlendMode(1, mode));
    EXPECT_EQ(mode, 0);

    // Equality: same textures in order with equal modes; alphas are not compared.
    KrzLayeredTexture* twin = KrzLayeredTexture::Create(manager, "stack 2");
    twin->GetRootProperty().ConnectSourceObject(textures[0]);
    twin->GetRootProperty().ConnectSourceObject(textures[2]);
    // Layer 1 is still at its default mode here, while the other stack has Overlay; setting the
    // same mode removes the only difference.
    EXPECT_FALSE(twin->IsEqual(*layered));
    twin->SetTextureBlendMode(1, static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Overlay));
    EXPECT_TRUE(twin->IsEqual(*layered));
    twin->SetTextureAlpha(0, 0.5);
    EXPECT_TRUE(twin->IsEqual(*layered));

    KrzLayeredTexture* copy = KrzLayeredTexture::Create(manager, "copy");
    copy->Copy(*layered);
    // The records come over with the copy, including the alpha, which IsEqual would not notice.
    ASSERT_EQ(copy->GetLayerCount(), 2);
    copy->GetTextureAlpha(1, alpha);
    EXPECT_EQ(alpha, 0.25);
}

TEST_F(ShadingTest, MaterialsDeclareTheirChannels)
{
    KrzSurfaceMaterial* plain = KrzSurfaceMaterial::Create(manager, "plain");
    KrzSurfaceLambert* lambert = KrzSurfaceLambert::Create(manager, "lambert");
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(manager, "phong");
    ASSERT_TRUE(plain && lambert && phong);
    EXPECT_EQ(plain->ShadingModel.GetString(), "Unknown");
    EXPECT_EQ(plain->GetPropertyCount(), 2);
    EXPECT_EQ(lambert->ShadingModel.GetString(), "Lambert");
    // Lambert has no specular channel at all, so the lookup gives an invalid property instead of
    // one with a default value.
    EXPECT_FALSE(lambert->FindProperty("SpecularColor").IsValid());
    EXPECT_EQ(phong->ShadingModel.GetString(), "Phong");
    // A second Phong reads the class value; the Lambert template keeps its own text.
    EXPECT_EQ(KrzSurfacePhong::Create(manager, "phong2")->ShadingModel.GetString(), "Phong");
    EXPECT_EQ(KrzSurfaceLambert::Create(manager, "lambert2")->ShadingModel.GetString(), "Lambert");
    EXPECT_FALSE(phong->MultiLayer.GetBool());
    ExpectXYZ(KrzVector4(phong->DiffuseColor.GetVector()), 0.8, 0.8, 0.8, 0);
    ExpectXYZ(KrzVector4(phong->AmbientColor.GetVector()), 0.2, 0.2, 0.2, 0);
    ExpectXYZ(KrzVector4(phong->SpecularColor.GetVector()), 0.2, 0.2, 0.2, 0);
    EXPECT_EQ(phong->ShininessExponent.GetDouble(), 20.0);
    EXPECT_EQ(phong->TransparencyFactor.GetDouble(), 0.0);
    EXPECT_EQ(phong->BumpFactor.GetDouble(), 1.0);
    // Bump is declared as a plain vector, not as a color, although both hold three numbers.
    EXPECT_STREQ(phong->DiffuseColor.GetPropertyDataType().GetName(), "Color");
    EXPECT_STREQ(phong->Bump.GetPropertyDataType().GetName(), "Vector");

    // These properties must lack flag 0x2 but carry 0x1. The bump, normal map and displacement
    // channels among them are left out of the loop below for that reason.
    for (const char* name : {"DisplacementColor", "VectorDisplacementColor", "Bump", "NormalMap", "BumpFactor",
                             "DisplacementFactor", "VectorDisplacementFactor", "ShadingModel", "MultiLayer"}) {
        EXPECT_FALSE(phong->FindProperty(name).GetFlag(0x2)) << name;
        EXPECT_TRUE(phong->FindProperty(name).GetFlag(0x1)) << name;
    }
    for (int k = 0; k < 17; ++k) {
        const char* channel = KrzTextureChannelPropertyNames[k];
        // The substring test catches DisplacementColor and VectorDisplacementColor together, while
        // Bump and NormalMap are matched by their full names. The channels that remain must have
        // flag 0x2.
        if (std::strstr(channel, "Displacement") || !std::strcmp(channel, "Bump") || !std::strcmp(channel, "NormalMap"))
            continue;
        EXPECT_TRUE(phong->FindProperty(channel).GetFlag(0x2)) << channel;
    }
    // Every channel of the table exists on a Phong material.
    for (const char* channel : KrzTextureChannelPropertyNames) EXPECT_TRUE(phong->FindProperty(channel).IsValid()) << channel;
    // Positions in the name tables are checked as well as the names, since a channel is reached by
    // its index. 16 is the last of the 17 channels.
    EXPECT_STREQ(KrzTextureChannelPropertyNames[9], "NormalMap");
    EXPECT_STREQ(KrzTextureChannelPropertyNames[16], "VectorDisplacementColor");
    EXPECT_STREQ(KrzMaterialPropertyNames[22], "Unknown");

    KrzFileTexture* texture = KrzFileTexture::Create(manager, "diffuse");
    // The texture is connected to the channel's property and not to the material, which ties it to
    // the diffuse color. The filter asks for the base class KrzTexture and must still find the
    // file texture derived from it.
    ASSERT_TRUE(phong->DiffuseColor.ConnectSourceObject(texture));
    EXPECT_EQ(phong->DiffuseColor.GetSourceObject(KrzObjectFilter::ObjectClass(KrzTexture::ClassId), 0), texture);
}

TEST_F(ShadingTest, BindingTableDeclaresItsUrls)
{
    KrzBindingTable* table = KrzBindingTable::Create(manager, "table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->CodeTAG.GetString(), "shader");
    EXPECT_EQ(table->DescTAG.GetString(), "shader");
    // A new table lists no file until a caller fills in the URL, whereas both tags already read
    // "shader".
    EXPECT_TRUE(table->DescAbsoluteURL.GetString().IsEmpty());
    // The URL property has a data type of its own, which sets it apart from plain text properties
    // such as TargetName.
    EXPECT_STREQ(table->DescRelativeURL.GetPropertyDataType().GetName(), "XRefUrl");
    EXPECT_STREQ(table->TargetName.GetPropertyDataType().GetName(), "KString");
    EXPECT_EQ(table->GetPropertyCount(), 8);
}
