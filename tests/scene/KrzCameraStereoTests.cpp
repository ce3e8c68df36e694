/*
 * Checks how a stereo camera places its two sides and how a camera switcher keeps its list of
 * names. The stereo tests set the mode, the separation and the film values on the rig, then read
 * the side matrices and film offsets computed from them. The side cameras are plugged in
 * separately and take the rig's lens values through property connections. The switcher test
 * follows its names through append, copy and removal to show that each switcher holds strings of
 * its own.
 */
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"

#include "KrzSceneTestSupport.h"

#include <string>

using namespace krzsdk;

namespace {

class CameraRigTest : public krztest::SceneTest {};

TEST_F(CameraRigTest, NewStereoCameraHasNoSidesAndIdentityPlacement)
{
    KrzCameraStereo* rig = KrzCameraStereo::Create(manager, "rig");
    EXPECT_EQ(static_cast<int>(rig->GetAttributeType()), 8);
    EXPECT_STREQ(rig->GetTypeName(), "CameraStereo");
    KrzTextList flags;
    rig->GetTypeFlags(flags);
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetTextAt(0), "CameraStereo");
    EXPECT_EQ(rig->Stereo.GetEnum(), KrzCameraStereo::None);
    EXPECT_EQ(rig->GetLeftCamera(), nullptr);
    EXPECT_EQ(rig->GetRightCamera(), nullptr);
    EXPECT_DOUBLE_EQ(rig->ComputeLeftFilmOffset(), 0.0);
    // With neither side set there is nothing to connect, so the call reports failure.
    EXPECT_FALSE(rig->ConnectProperties());
    const KrzMatrix left = rig->GetLeftCameraLocalMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(left.Get(r, c), r == c ? 1.0 : 0.0);
    EXPECT_TRUE(rig->PrecompFileName.IsValid());
    EXPECT_TRUE(rig->RelativePrecompFileName.IsValid());
}

TEST_F(CameraRigTest, SidesPlacementAndFilmOffsetsFollowTheStereoMode)
{
    KrzCameraStereo* rig = KrzCameraStereo::Create(manager, "rig");
    rig->Stereo.SetEnum(KrzCameraStereo::Parallel);
    rig->InteraxialSeparation.SetDouble(6.5);
    // Each side sits half the separation from the middle: 6.5 / 2 = 3.25, left on -x and right on
    // +x.
    EXPECT_NEAR(rig->GetLeftCameraLocalMatrix().GetTranslation().x, -3.25, 1e-12);
    EXPECT_NEAR(rig->GetRightCameraLocalMatrix().GetTranslation().x, 3.25, 1e-12);
    EXPECT_NEAR(rig->GetLeftCameraLocalMatrix().GetRotation().y, 0.0, 1e-9);

    rig->Stereo.SetEnum(KrzCameraStereo::Converged);
    rig->InteraxialSeparation.SetDouble(2.0);
    rig->ZeroParallax.SetDouble(1.0);
    // Each side turns inward by atan(half separation / zero parallax) = atan(1 / 1) = 45 degrees.
    EXPECT_NEAR(rig->GetLeftCameraLocalMatrix().GetRotation().y, -45.0, 1e-9);
    EXPECT_NEAR(rig->GetRightCameraLocalMatrix().GetRotation().y, 45.0, 1e-9);

    KrzCamera* left = KrzCamera::Create(manager, "left");
    KrzCamera* right = KrzCamera::Create(manager, "right");
    EXPECT_TRUE(rig->SetLeftCamera(left));
    EXPECT_TRUE(rig->SetRightCamera(right));
    EXPECT_EQ(rig->GetLeftCamera(), left);
    rig->Stereo.SetEnum(KrzCameraStereo::OffAxis);
    // 50.8 mm is 2 inches. With half the separation 0.5 and the zero parallax still 1.0 from
    // above, the shift is 0.5 x 2 / 1 = 1. Left adds it to its own offset, 0.25 + 1 = 1.25; right
    // subtracts it, 0.5 - 1 = -0.5.
    rig->FocalLength.SetDouble(50.8);
    rig->InteraxialSeparation.SetDouble(1.0);
    rig->FilmOffsetLeftCam.SetDouble(0.25);
    rig->FilmOffsetRightCam.SetDouble(0.5);
    EXPECT_NEAR(rig->ComputeLeftFilmOffset(), 1.25, 1e-12);
    EXPECT_NEAR(rig->ComputeRightFilmOffset(), -0.5, 1e-12);

    EXPECT_TRUE(rig->ConnectProperties());
    rig->FocalLength.SetDouble(35.0);
    // The rig's property is the source and the side's property the destination, so a lens value is
    // edited on the rig.
    EXPECT_TRUE(left->FocalLength.IsConnectedSourceProperty(rig->FocalLength));
    EXPECT_TRUE(right->FilmSqueezeRatio.IsConnectedSourceProperty(rig->FilmSqueezeRatio));

    // Any object connects, but only a camera is given back.
    EXPECT_TRUE(rig->SetLeftCamera(KrzNull::Create(manager, "null")));
    EXPECT_EQ(rig->GetLeftCamera(), nullptr);
}

TEST_F(CameraRigTest, SwitcherKeepsIndexAndOwnedNames)
{
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(manager, "switch");
    EXPECT_EQ(static_cast<int>(switcher->GetAttributeType()), 9);
    EXPECT_STREQ(switcher->GetTypeName(), "CameraSwitcher");
    KrzTextList flags;
    EXPECT_EQ(switcher->GetTypeFlags(flags).GetCount(), 0);
    // The camera index starts at 1, while the list of names below counts from 0.
    EXPECT_EQ(switcher->ReadCameraIndex(), 1);
    EXPECT_TRUE(switcher->CameraIndex.GetFlag(0x2));
    EXPECT_TRUE(switcher->WriteCameraIndex(3));
    EXPECT_EQ(switcher->ReadCameraIndex(), 3);

    std::string name = "A";
    EXPECT_EQ(switcher->AppendCameraName(name.c_str()), 0);
    // The caller's buffer changes after the append; the name read back must still be "A", so the
    // switcher has to keep a copy.
    name = "changed";
    EXPECT_EQ(switcher->AppendCameraName("B"), 1);
    EXPECT_EQ(switcher->AppendCameraName("C"), 2);
    EXPECT_STREQ(switcher->CameraNameAt(0), "A");
    // Indices come from files: outside the list there is no name.
    EXPECT_EQ(switcher->CameraNameAt(3), nullptr);
    EXPECT_EQ(switcher->CameraNameAt(-1), nullptr);

    KrzCameraSwitcher* other = KrzCameraSwitcher::Create(manager, "other");
    other->AppendCameraName("gone");
    other->Copy(*switcher);
    // Three and not four: Copy replaces the list, so "gone" is dropped.
    ASSERT_EQ(other->CameraNameCount(), 3);
    EXPECT_STREQ(other->CameraNameAt(2), "C");
    EXPECT_EQ(other->ReadCameraIndex(), 3);

    switcher->RemoveCameraNames();
    EXPECT_EQ(switcher->CameraNameCount(), 0);
    // Emptying the source doesn't reach the copy, as the two lists share no strings.
    EXPECT_STREQ(other->CameraNameAt(0), "A");
}

} // namespace
