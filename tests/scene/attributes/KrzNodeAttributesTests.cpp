/*
 * Exercises the attributes that can be attached to scene nodes, and the generic node, through
 * objects created from a shared manager. The tests pin the texts an object reports about itself,
 * the values it starts with, and how a change of type, a copy or a mode switch alters its
 * properties. Several steps build on the state left by earlier ones in the same test, so their
 * order matters. The level-of-detail tests also fix how numbered child properties are appended,
 * counted and read.
 */
#include "components/cache/KrzCache.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include "../KrzSceneTestSupport.h"

#include <string>
#include <vector>

using namespace krzsdk;

namespace {

class NodeAttributesTest : public krztest::SceneTest {};

// Copies the texts into strings of its own, so the result outlives the local list and compares by
// value with the expected rows.
std::vector<std::string> Flags(const KrzNodeAttribute* attribute)
{
    KrzTextList list;
    attribute->GetTypeFlags(list);
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) out.emplace_back(list.GetTextAt(i));
    return out;
}

using Texts = std::vector<std::string>;

TEST_F(NodeAttributesTest, KindsTypeNamesAndFlagsOfNewAttributes)
{
    struct Row {
        KrzNodeAttribute* attribute;
        int kind;
        const char* typeName;
        Texts flags;
    };
    // The type name and the flags are separate texts and need not agree: the optical reference is
    // "Optical" but carries the flag "Marker", and the cached effect's flag has an underscore its
    // name lacks. A skeleton with no type chosen already reports itself as "Root".
    const Row rows[] = {
        {KrzNull::Create(manager, "n"), 1, "Null", {"Null"}},
        {KrzMarker::Create(manager, "m"), 2, "Marker", {"Marker"}},
        {KrzSkeleton::Create(manager, "s"), 3, "Root", {"Null", "Skeleton", "Root"}},
        {KrzLight::Create(manager, "l"), 10, "Light", {"Light"}},
        {KrzOpticalReference::Create(manager, "o"), 11, "Optical", {"Marker"}},
        {KrzLODGroup::Create(manager, "g"), 18, "LodGroup", {"LodGroup"}},
        {KrzCachedEffect::Create(manager, "c"), 20, "CachedEffect", {"Cached_Effect"}},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.attribute, nullptr);
        SCOPED_TRACE(row.typeName);
        EXPECT_EQ(static_cast<int>(row.attribute->GetAttributeType()), row.kind);
        EXPECT_STREQ(row.attribute->GetTypeName(), row.typeName);
        EXPECT_EQ(Flags(row.attribute), row.flags);
        // Every kind in the table shares this file type name, so it cannot tell them apart; the
        // type name and flags do that.
        EXPECT_STREQ(row.attribute->GetClassInfo().GetFileTypeName(true), "NodeAttribute");
    }
}

TEST_F(NodeAttributesTest, CachedEffectTextsFollowTheSavedFlagAndCopySharesTheCache)
{
    KrzCachedEffect* effect = KrzCachedEffect::Create(manager, "e");
    EXPECT_EQ(effect->GetCategory(), 3);
    // Clearing the savable flag makes the effect present itself as a plain "Null" in both texts,
    // though the object is still a cached effect.
    effect->SetFlags(KrzObject::FlagSavable, false);
    EXPECT_STREQ(effect->GetTypeName(), "Null");
    EXPECT_EQ(Flags(effect), Texts{"Null"});

    KrzCachedEffect* other = KrzCachedEffect::Create(manager, "o");
    KrzCache* cache = KrzCache::Create(manager, "cache");
    KrzCache* mine = KrzCache::Create(manager, "mine");
    other->GetRootProperty().ConnectSourceObject(cache);
    // The effect gets a cache of its own before the copy, so the count of 1 below shows that Copy
    // replaces the connection and does not add a second one. Both effects then point to the same
    // cache object.
    effect->GetRootProperty().ConnectSourceObject(mine);
    other->Category.SetEnum(5);
    effect->Copy(*other);
    EXPECT_EQ(effect->GetSrcObjectCount(KrzCache::ClassId), 1);
    EXPECT_EQ(effect->GetCache(), cache);
    EXPECT_EQ(effect->GetCategory(), 5);

    // A null cache changes only the category; a new one replaces every connected cache.
    EXPECT_TRUE(effect->SetCache(nullptr, 2));
    EXPECT_EQ(effect->GetCache(), cache);
    // Two caches are connected at this point, which lets the next call show that setting a new one
    // removes them both.
    effect->GetRootProperty().ConnectSourceObject(mine);
    EXPECT_TRUE(effect->SetCache(KrzCache::Create(manager, "third"), 2));
    EXPECT_EQ(effect->GetSrcObjectCount(KrzCache::ClassId), 1);
    EXPECT_STREQ(effect->GetCache()->GetName(), "third");
}

TEST_F(NodeAttributesTest, NullStartsResetAndCopyResetsFirst)
{
    KrzNull* null = KrzNull::Create(manager, "n");
    EXPECT_DOUBLE_EQ(null->Size.GetDouble(), 100.0);
    EXPECT_EQ(null->LookProperty.GetEnum(), KrzNull::Cross);
    EXPECT_STREQ(null->LookProperty.GetEnumValue(1), "Cross");
    KrzNull* other = KrzNull::Create(manager, "o");
    other->Size.SetDouble(7.0);
    // The look is moved away from its default on the receiver only. After the copy it must be
    // Cross again, so the receiver's own None does not survive next to the copied size of 7.
    null->LookProperty.SetEnum(KrzNull::None);
    null->Copy(*other);
    EXPECT_DOUBLE_EQ(null->Size.GetDouble(), 7.0);
    EXPECT_EQ(null->LookProperty.GetEnum(), KrzNull::Cross);
}

TEST_F(NodeAttributesTest, MarkerKindsAddAndRemoveTheirProperties)
{
    KrzMarker* marker = KrzMarker::Create(manager, "m");
    EXPECT_EQ(marker->MarkerType(), KrzMarker::Standard);
    EXPECT_FALSE(marker->GetOcclusionProperty().IsValid());

    marker->ChangeMarkerType(KrzMarker::Optical);
    KrzProperty occlusion = marker->GetOcclusionProperty();
    ASSERT_TRUE(occlusion.IsValid());
    EXPECT_TRUE(occlusion.GetFlag(0x2));
    EXPECT_STREQ(marker->GetTypeName(), "OpticalMarker");
    marker->SetOcclusion(0.5);
    EXPECT_DOUBLE_EQ(marker->GetOcclusion(), 0.5);
    // No pull has been set on this Optical marker, and the getter answers 0.0.
    EXPECT_DOUBLE_EQ(marker->GetPull(), 0.0);

    // Changing the type swaps the property set: the occlusion property goes and the reach and pull
    // properties appear. Handles have to be fetched again after a change, as the checks here do.
    marker->ChangeMarkerType(KrzMarker::IKEffector);
    EXPECT_FALSE(marker->GetOcclusionProperty().IsValid());
    EXPECT_TRUE(marker->GetReachTranslationProperty().IsValid());
    EXPECT_TRUE(marker->GetReachRotationProperty().IsValid());
    EXPECT_TRUE(marker->GetPullProperty().IsValid());
    EXPECT_TRUE(marker->GetPullHipsProperty().IsValid());
    marker->SetIKPull(0.25);
    EXPECT_DOUBLE_EQ(marker->GetPull(), 0.25);

    marker->ChangeMarkerType(KrzMarker::FKEffector);
    EXPECT_FALSE(marker->GetPullProperty().IsValid());
    EXPECT_STREQ(marker->GetTypeName(), "FKEffector");

    // A Standard marker ignores the kind setters even when the property exists.
    marker->ChangeMarkerType(9);
    // Type 9 falls back to the text "Marker".
    EXPECT_STREQ(marker->GetTypeName(), "Marker");
    // Reset must come before the property is made by hand: the check needs a marker back in its
    // starting state that still owns an "Occlusion" property. SetOcclusion(0.1) then leaves 0.75
    // in place, so it is the marker type, not the presence of the property, that decides whether
    // the setter writes.
    marker->Reset();
    KrzProperty::Create(marker, KrzGetBuiltInDataType(KrzBuiltInDataType::Occlusion), "Occlusion", "", true)
        .SetDouble(0.75);
    marker->SetOcclusion(0.1);
    EXPECT_DOUBLE_EQ(marker->GetOcclusionProperty().GetDouble(), 0.75);
    EXPECT_DOUBLE_EQ(marker->GetMarkerColour()[0], 1.0);
    EXPECT_DOUBLE_EQ(marker->GetMarkerColour()[1], 0.0);
}

TEST_F(NodeAttributesTest, LightDefaultsShareTheBaseColourAndLimitBarnDoors)
{
    KrzLight* light = KrzLight::Create(manager, "l");
    EXPECT_EQ(light->LightType.GetEnum(), 0);
    EXPECT_STREQ(light->LightType.GetEnumValue(4), "Volume Light");
    EXPECT_DOUBLE_EQ(light->Intensity.GetDouble(), 100.0);
    EXPECT_DOUBLE_EQ(light->OuterAngle.GetDouble(), 45.0);
    EXPECT_DOUBLE_EQ(light->Fog.GetDouble(), 50.0);
    EXPECT_DOUBLE_EQ(light->Color.GetVector()[0], 1.0);
    EXPECT_TRUE(light->Color.GetFlag(0x2));
    // The four doors share one default and one pair of limits. Only the declared limits are read
    // here; no value outside them is written.
    for (const KrzProperty* door : {&light->LeftBarnDoor, &light->RightBarnDoor, &light->TopBarnDoor, &light->BottomBarnDoor}) {
        EXPECT_FLOAT_EQ(door->GetFloat(), 20.0f);
        EXPECT_DOUBLE_EQ(door->GetLowerLimit(), -90.0);
        EXPECT_DOUBLE_EQ(door->GetUpperLimit(), 90.0);
    }
    // One "Color" only: the base's handle sees the light's write.
    light->Color.SetVector({0.1, 0.2, 0.3});
    // The lookup goes through the base type and by name, so a second "Color" on the light would
    // show up as a stale value here.
    EXPECT_DOUBLE_EQ(static_cast<KrzNodeAttribute*>(light)->FindProperty("Color").GetVector()[2], 0.3);

    EXPECT_EQ(light->GetShadowTexture(), nullptr);
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "t");
    // A source of another class is connected first, so the texture is not the light's first source
    // and GetShadowTexture has to pick it out by class.
    light->GetRootProperty().ConnectSourceObject(KrzNull::Create(manager, "other"));
    EXPECT_TRUE(light->SetShadowTexture(texture));
    EXPECT_EQ(light->GetShadowTexture(), texture);
}

TEST_F(NodeAttributesTest, SkeletonTypesDecideTextsAndColourSaving)
{
    KrzSkeleton* skeleton = KrzSkeleton::Create(manager, "s");
    EXPECT_FALSE(skeleton->IsSkeletonTypeSet());
    EXPECT_TRUE(skeleton->Color.GetFlag(0x40));
    EXPECT_TRUE(skeleton->LimbLength.GetFlag(0x20));
    // The limb colour is refused while no skeleton type has been chosen; the same call succeeds
    // further down, once the type is LimbNode.
    EXPECT_FALSE(skeleton->SetLimbColour(KrzColor(0.1, 0.2, 0.3, 0.5)));

    struct Row {
        std::int32_t type;
        const char* typeName;
        Texts flags;
        bool colourSaved;
    };
    // One skeleton walks through these rows in order, so flag 0x40 has to be cleared on the way
    // from Root to Limb and set again from LimbNode to Effector. Effector gives the same texts as
    // Root. The unknown type 7 gives an empty name and no flags, yet still counts as a type that
    // was set.
    const Row rows[] = {
        {KrzSkeleton::Root, "Root", {"Null", "Skeleton", "Root"}, false},
        {KrzSkeleton::Limb, "Limb", {"Skeleton"}, true},
        {KrzSkeleton::LimbNode, "LimbNode", {"Skeleton"}, true},
        {KrzSkeleton::Effector, "Root", {"Null", "Skeleton", "Root"}, false},
        {7, "", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        skeleton->ChangeSkeletonType(row.type);
        EXPECT_TRUE(skeleton->IsSkeletonTypeSet());
        EXPECT_STREQ(skeleton->GetTypeName(), row.typeName);
        EXPECT_EQ(Flags(skeleton), row.flags);
        EXPECT_EQ(skeleton->Color.GetFlag(0x40), !row.colourSaved);
    }

    skeleton->ChangeSkeletonType(KrzSkeleton::LimbNode);
    EXPECT_TRUE(skeleton->SetLimbColour(KrzColor(0.1, 0.2, 0.3, 0.5)));
    EXPECT_DOUBLE_EQ(skeleton->GetLimbColour()[2], 0.3);
    // The alpha passed in was 0.5, but the colour reads back with 1.0: only the three colour
    // channels are kept.
    EXPECT_DOUBLE_EQ(skeleton->GetLimbColour()[3], 1.0);
    KrzSkeleton* copy = KrzSkeleton::Create(manager, "copy");
    copy->Copy(*skeleton);
    EXPECT_EQ(copy->SkeletonType(), KrzSkeleton::LimbNode);
    // The copy takes over the type and the fact that a colour was set, not just the colour value.
    EXPECT_TRUE(copy->IsLimbColourSet());
    EXPECT_DOUBLE_EQ(copy->GetLimbColour()[1], 0.2);
}

TEST_F(NodeAttributesTest, SkeletonRootDependsOnTheParentsAttribute)
{
    KrzSkeleton* skeleton = KrzSkeleton::Create(manager, "s");
    // Without a node there is no place in a hierarchy to judge, so the answer is false.
    EXPECT_FALSE(skeleton->IsSkeletonRoot());
    KrzNode* node = KrzNode::Create(manager, "joint");
    node->SetNodeAttribute(skeleton);
    EXPECT_TRUE(skeleton->IsSkeletonRoot());
    KrzNode* parent = KrzNode::Create(manager, "parent");
    parent->AddChild(node);
    parent->SetNodeAttribute(KrzNull::Create(manager, "null"));
    // Having a parent is not enough to lose root status; the parent's attribute must itself be a
    // skeleton. A Null above the joint leaves it a root.
    EXPECT_TRUE(skeleton->IsSkeletonRoot());
    KrzNode* joint = KrzNode::Create(manager, "upper");
    joint->SetNodeAttribute(KrzSkeleton::Create(manager, "upperJoint"));
    // The node now hangs under a parent that carries a skeleton, which ends its root status
    // although its own attribute is unchanged.
    joint->AddChild(node);
    EXPECT_FALSE(skeleton->IsSkeletonRoot());
}

TEST_F(NodeAttributesTest, LodGroupDeclaresItsRangeAndLevelCompounds)
{
    KrzLODGroup* group = KrzLODGroup::Create(manager, "g");
    EXPECT_DOUBLE_EQ(group->MinDistance.GetDouble(), -100.0);
    EXPECT_DOUBLE_EQ(group->MaxDistance.GetDouble(), 100.0);
    EXPECT_FALSE(group->ThresholdsUsedAsPercentage.GetBool());
    EXPECT_FALSE(group->MinMaxDistance.GetBool());
    EXPECT_FALSE(group->WorldSpace.GetBool());
    // Both compounds exist from the start, even with no level below them, so levels can be added
    // without creating the parent property first.
    EXPECT_TRUE(group->Thresholds.IsValid());
    EXPECT_TRUE(group->DisplayLevels.IsValid());
    EXPECT_FALSE(group->Thresholds.GetFlag(0x1));
    EXPECT_EQ(group->GetNumThresholds(), 0);
    EXPECT_EQ(group->GetNumDisplayLevels(), 0);
}

TEST_F(NodeAttributesTest, LodThresholdsAreAppendedAndReadByIndex)
{
    KrzLODGroup* group = KrzLODGroup::Create(manager, "g");
    for (float value : {10.0f, 20.0f, 30.0f}) EXPECT_TRUE(group->AddThreshold(KrzDistance(value, KrzSceneUnit::Metre)));
    EXPECT_EQ(group->GetNumThresholds(), 3);
    for (int i = 0; i < 3; ++i) {
        // Levels are child properties named by their zero-based index, so 10, 20 and 30 land in
        // Level0, Level1 and Level2, which is the 10 * (i + 1) checked below.
        const std::string name = "Level" + std::to_string(i);
        KrzProperty child = group->Thresholds.Find(name.c_str());
        ASSERT_TRUE(child.IsValid()) << name;
        EXPECT_FLOAT_EQ(child.GetDistance().GetValue(), 10.0f * (i + 1));
    }
    // Only the next index appends; past it, or below 0, nothing is made.
    EXPECT_FALSE(group->SetThreshold(5, KrzDistance(1.0f, KrzSceneUnit::Metre)));
    EXPECT_FALSE(group->Thresholds.Find("Level5").IsValid());
    EXPECT_FALSE(group->SetThreshold(-1, KrzDistance(1.0f, KrzSceneUnit::Metre)));
    // An index already in use is overwritten in place, so the count stays at 3.
    EXPECT_TRUE(group->SetThreshold(1, KrzDistance(25.0f, KrzSceneUnit::Metre)));
    EXPECT_EQ(group->GetNumThresholds(), 3);
    KrzDistance distance;
    EXPECT_TRUE(group->GetThreshold(1, distance));
    EXPECT_FLOAT_EQ(distance.GetValue(), 25.0f);
    EXPECT_TRUE(distance.GetUnit() == KrzSceneUnit::Metre);
    EXPECT_FALSE(group->GetThreshold(3, distance));
    EXPECT_FALSE(group->GetThreshold(-1, distance));
    double percentage = -1.0;
    // The argument type selects the overload: a double means a percentage and a KrzDistance a
    // distance. The group is still in distance mode, so the percentage forms return false.
    EXPECT_FALSE(group->AddThreshold(50.0));
    EXPECT_FALSE(group->GetThreshold(0, percentage));
    EXPECT_EQ(percentage, 10.0);  // the value is written even when the mode does not match

    // Percentage mode: the distance forms fail, the percentage forms succeed.
    group->ThresholdsUsedAsPercentage.SetBool(true);
    EXPECT_FALSE(group->AddThreshold(KrzDistance(1.0f, KrzSceneUnit::Metre)));
    EXPECT_FALSE(group->SetThreshold(0, KrzDistance(1.0f, KrzSceneUnit::Metre)));
    // Switching the mode keeps the thresholds already stored. The new percentage is therefore
    // appended as Level3, making four, and the next line overwrites the 10 in Level0 with 12.5.
    EXPECT_TRUE(group->AddThreshold(75.0));
    EXPECT_TRUE(group->SetThreshold(0, 12.5));
    EXPECT_EQ(group->GetNumThresholds(), 4);
    EXPECT_TRUE(group->GetThreshold(3, percentage));
    EXPECT_EQ(percentage, 75.0);
    // The variable is cleared first, so the 12.5 seen afterwards must come from the call that
    // returned false. The percentage arrives as a plain number labelled in centimetres.
    distance = KrzDistance();
    EXPECT_FALSE(group->GetThreshold(0, distance));
    EXPECT_FLOAT_EQ(distance.GetValue(), 12.5f);
    EXPECT_TRUE(distance.GetUnit() == KrzSceneUnit::Centimetre);
}

TEST_F(NodeAttributesTest, LodDisplayLevelsAndCopiesCountTheirLevels)
{
    KrzLODGroup* group = KrzLODGroup::Create(manager, "g");
    EXPECT_TRUE(group->AddDisplayLevel(2));
    EXPECT_TRUE(group->AddDisplayLevel(7));
    // With two levels the next free index is 2, so 3 would leave a gap and is refused.
    EXPECT_FALSE(group->SetDisplayLevel(3, 1));
    EXPECT_FALSE(group->SetDisplayLevel(-1, 1));
    EXPECT_TRUE(group->SetDisplayLevel(0, 4));
    std::int32_t value = -1;
    EXPECT_TRUE(group->GetDisplayLevel(0, value));
    EXPECT_EQ(value, 4);
    EXPECT_TRUE(group->GetDisplayLevel(1, value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(group->GetDisplayLevel(2, value));
    EXPECT_FALSE(group->GetDisplayLevel(-1, value));
    EXPECT_EQ(group->GetNumDisplayLevels(), 2);
    for (int i = 0; i < 3; ++i) group->AddThreshold(KrzDistance(float(i), KrzSceneUnit::Centimetre));

    // A copy receives the levels as properties and counts them, also after it counted its own.
    KrzLODGroup* copy = KrzLODGroup::Create(manager, "copy");
    copy->AddThreshold(KrzDistance(9.0f, KrzSceneUnit::Centimetre));
    // Reading the count before the copy matters: a remembered 1 must not outlast Copy, which
    // brings in three thresholds.
    EXPECT_EQ(copy->GetNumThresholds(), 1);
    copy->Copy(*group);
    EXPECT_EQ(copy->GetNumThresholds(), 3);
    EXPECT_EQ(copy->GetNumDisplayLevels(), 2);
    EXPECT_TRUE(copy->AddThreshold(KrzDistance(3.0f, KrzSceneUnit::Centimetre)));
    // The new level takes the index after the three copied ones. A count still at 1 would have
    // aimed at Level1. The source group keeps its three, so the two objects do not share their
    // levels.
    EXPECT_TRUE(copy->Thresholds.Find("Level3").IsValid());
    EXPECT_EQ(group->GetNumThresholds(), 3);
    // Levels made by name (as a reader does) are seen once the count is taken.
    KrzLODGroup* read = KrzLODGroup::Create(manager, "read");
    // These levels bypass AddDisplayLevel and are placed directly below the compound, so the count
    // has to be found from the child names.
    for (const char* name : {"Level0", "Level1"})
        KrzProperty::CreateOnPage(read->DisplayLevels, KrzGetBuiltInDataType(KrzBuiltInDataType::Enum), name, "");
    EXPECT_EQ(read->GetNumDisplayLevels(), 2);
}

TEST_F(NodeAttributesTest, GenericNodeCarriesOnlyWhatItIsGiven)
{
    KrzGenericNode* node = KrzGenericNode::Create(manager, "generic");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetClassInfo().GetFileTypeName(true), "GenericNode");
    EXPECT_STREQ(node->GetFileSubType(), "GenericNode");
    KrzTextList words;
    node->GetTypeWords(words);
    ASSERT_EQ(words.GetCount(), 1);
    EXPECT_STREQ(words.GetTextAt(0), "GenericNode");
    // A new generic node has no properties at all, so the one created next is the only one and the
    // final count is exactly 1.
    EXPECT_FALSE(node->GetFirstProperty().IsValid());
    KrzProperty::Create(node, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Weight", "").SetDouble(2.5);
    EXPECT_DOUBLE_EQ(node->FindProperty("Weight").GetDouble(), 2.5);
    EXPECT_EQ(node->GetPropertyCount(), 1);
}

} // namespace
