// The camera manipulator: actions on the destination view, the update toward it, framing, the
// camera it may take and the one it puts back.
#include "KrzSceneTestSupport.h"

#include "foundation/math/KrzQuaternion.h"
#include "geometry/KrzMesh.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <limits>

using namespace krzsdk;
using krztest::ExpectXYZ;
using Action = KrzCameraManipulatorAction;

namespace {

KrzTimeValue Seconds(double seconds)
{
    KrzTimeValue time;
    time.SetSecondDouble(seconds);
    return time;
}

// Looks at x, y and z only, so a NaN in w would still pass.
bool Finite(const KrzVector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Fixture with one camera on a node at (0, 0, 10) looking at the origin and a viewport of 100 x
// 100. Those numbers fix the pan scale at distance / width = 10 / 100 = 0.1 units per pixel, so a
// 10 pixel pan is expected to move the view by 1 unit. The manipulator starts without a camera;
// each test that needs one calls Attach.
class ManipulatorTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        // The base must be set up first, because the scene below is created from the manager it
        // provides.
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        camera = MakeCamera("eye", {0, 0, 10});
        manipulator = KrzCameraManipulator::Create(scene, "manipulator");
        // A fatal failure here leaves SetUp before the pointer is used, and googletest then skips
        // the test body.
        ASSERT_NE(manipulator, nullptr);
        // The pan tests depend on this width: changing it changes each expected distance.
        manipulator->ViewportWidth.SetFloat(100.0f);
        manipulator->ViewportHeight.SetFloat(100.0f);
    }
    // Builds a node under the root and hangs a camera on it. The place goes into the node's
    // translation, not into the camera, because the node is what the tests later see moved. The
    // interest is the origin, so the viewing distance equals the length of `position`.
    KrzCamera* MakeCamera(const char* name, const KrzVectorTemplate3<double>& position)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        KrzCamera* made = KrzCamera::Create(scene, name);
        node->SetNodeAttribute(made);
        node->LclTranslation.SetVector(position);
        made->InterestPosition.SetVector({0, 0, 0});
        return made;
    }
    // The reference-set steps: request, disconnect, connect, done.
    bool Attach(KrzCamera* target)
    {
        KrzProperty property = manipulator->Camera;
        // A refused request returns before anything is disconnected, so the previous connection
        // stays as it was.
        if (!property.NotifySetRequest()) return false;
        property.DisconnectAllSourceObjects();
        // A null target leaves the property without a source and makes the result false; the short
        // circuit keeps the null from being connected.
        const bool connected = target != nullptr && property.ConnectSourceObject(target);
        // Sent also when the connection failed, so that each accepted request is closed by a done.
        property.NotifySetDone();
        return connected;
    }
    static KrzVector4 Translation(const KrzNode* node) { return KrzVector4(node->LclTranslation.GetVector()); }

    KrzScene* scene = nullptr;
    KrzCamera* camera = nullptr;
    KrzCameraManipulator* manipulator = nullptr;
};

} // namespace

TEST_F(ManipulatorTest, DeclaredSettingsAndNeverSaved)
{
    EXPECT_FALSE(manipulator->TestFlags(KrzObject::FlagSavable));
    EXPECT_TRUE(manipulator->Smooth.GetBool());
    EXPECT_DOUBLE_EQ(manipulator->SmoothSpeed.GetDouble(), 10.0);
    EXPECT_FALSE(manipulator->Restore.GetBool());
    // Without a camera nothing happens.
    manipulator->Begin(static_cast<int>(Action::Pan), 0, 0);
    // Begin takes up no action as long as no camera is connected.
    EXPECT_EQ(manipulator->GetCurrentAction(), Action::None);
    EXPECT_FALSE(manipulator->FrameAll());
    KrzMatrix rows;
    // Without a camera the distance is 0 and the first row comes back as (0, 0, 0), so a caller
    // can't use the rows before checking the result.
    EXPECT_EQ(manipulator->ComputeOrientation(rows, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}), 0.0);
    ExpectXYZ(rows.GetRow(0), 0, 0, 0);
}

TEST_F(ManipulatorTest, SmallMovesAccumulateAndBadMovesAreIgnored)
{
    ASSERT_TRUE(Attach(camera));
    manipulator->Begin(static_cast<int>(Action::Pan), 10, 10);
    // Later checks measure against this place, the destination as Begin left it.
    const KrzVector4 start = manipulator->GetDestinationPosition();
    // Floats near 10 are about 9.5e-7 apart, so this literal rounds to the next float above 10: a
    // real difference, yet still under the limit.
    manipulator->Notify(10.0000005f, 10, 0);  // below 1e-6: nothing, the last point stays
    ExpectXYZ(manipulator->GetDestinationPosition(), start.x, start.y, start.z);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The valid y of 12 must be dropped along with the NaN x. If either were kept as the last
    // point, the next move would be measured from the wrong place.
    manipulator->Notify(nan, 12, 0);
    ExpectXYZ(manipulator->GetDestinationPosition(), start.x, start.y, start.z);
    // Still measured from the Begin point (10, 10), as neither earlier call moved it: 2 pixels x
    // 0.1 = 0.2 units.
    manipulator->Notify(12, 10, 0);
    // Row 2 of the aligned view is (-1, 0, 0); the pan scale is distance / width = 0.1.
    ExpectXYZ(manipulator->GetDestinationPosition(), -0.2, 0, 10, 1e-9);
    ExpectXYZ(manipulator->GetDestinationInterest(), -0.2, 0, 0, 1e-9);

    // Without a viewport width a perspective pan has no scale and moves nothing.
    manipulator->ViewportWidth.SetFloat(0.0f);
    // The scale divides by the width, so a width of 0 must end in no move rather than an infinite
    // one.
    manipulator->Notify(20, 20, 0);
    ExpectXYZ(manipulator->GetDestinationPosition(), -0.2, 0, 10, 1e-9);
    EXPECT_TRUE(Finite(manipulator->GetDestinationPosition()));
}

TEST_F(ManipulatorTest, OrbitTurnsAboutTheUpVectorByAThirdOfTheMove)
{
    ASSERT_TRUE(Attach(camera));
    struct Case {
        // Rolls the node by 180 degrees about z, which points its up vector down and reverses the
        // sense of the orbit.
        bool upsideDown;
        bool invert;
        // Expected turn about +y for a 3 pixel move: 3 / 3 = 1 degree, with the sign depending on
        // the two flags.
        double degrees;
    } cases[] = {{false, false, -1.0}, {false, true, 1.0}, {true, false, 1.0}};
    for (const Case& c : cases) {
        camera->GetNode(0)->LclRotation.SetVector({0, 0, c.upsideDown ? 180.0 : 0.0});
        camera->GetNode(0)->LclTranslation.SetVector({0, 0, 10});
        // Loads the destination from the camera again; otherwise each case would start from the
        // orbit of the one before it.
        manipulator->Reset();
        manipulator->InvertX.SetBool(c.invert);
        // Action does a whole move in one call and leaves no action running, unlike Begin, which
        // needs End.
        manipulator->Action(static_cast<int>(Action::Orbit), 3, 0);
        EXPECT_EQ(manipulator->GetCurrentAction(), Action::None);
        KrzQuaternion turn;
        turn.SetAxisAngle(KrzVector4(0, 1, 0, 0), c.degrees);
        KrzMatrix rotation;
        rotation.SetRotationPartFromQuaternion(turn);
        // For 1 degree at radius 10 the camera ends about 0.1745 to the side and at z of about
        // 9.9985.
        const KrzVector4 expected = rotation.TransformPoint(KrzVector4(0, 0, 10, 0));
        ExpectXYZ(manipulator->GetDestinationPosition(), expected.x, expected.y, expected.z, 1e-9);
        ExpectXYZ(manipulator->GetDestinationInterest(), 0, 0, 0);
    }
}

TEST_F(ManipulatorTest, DollyStopsBeforeTheInterestAndZoomStaysPositive)
{
    ASSERT_TRUE(Attach(camera));
    manipulator->Action(static_cast<int>(Action::Dolly), 2000, 0);  // far past the interest
    // The dolly stops 1 unit short of the interest, still on the side it came from, so the view
    // direction never turns over.
    ExpectXYZ(manipulator->GetDestinationPosition(), 0, 0, 1, 1e-9);
    ExpectXYZ(manipulator->GetDestinationInterest(), 0, 0, 0);

    // A start at the interest itself still gives a finite place.
    camera->GetNode(0)->LclTranslation.SetVector({0, 0, 0});
    manipulator->Reset();
    // Camera and interest coincide here, so there is no direction to normalize, and dividing by
    // the zero distance would give NaN.
    manipulator->Action(static_cast<int>(Action::FreePan), 0, 0, 50);
    EXPECT_TRUE(Finite(manipulator->GetDestinationPosition()));

    // Projection 1 is the orthogonal one, where moving closer doesn't change the picture's size,
    // so the dolly below works on the zoom instead.
    camera->CameraProjectionType.SetEnum(1);
    camera->OrthoZoom.SetDouble(2.0);
    manipulator->Reset();
    manipulator->Begin(static_cast<int>(Action::Orbit), 0, 0);
    // An orbit asked for in an orthogonal view is run as a free pan.
    EXPECT_EQ(manipulator->GetCurrentAction(), Action::FreePan);
    manipulator->End();
    const KrzVector4 before = manipulator->GetDestinationPosition();
    manipulator->Action(static_cast<int>(Action::Dolly), 5000, 0);
    // The zoom stops at 0.001: a zoom of zero or less gives no usable projection.
    EXPECT_DOUBLE_EQ(manipulator->GetDestinationZoom(), 0.001);
    ExpectXYZ(manipulator->GetDestinationPosition(), before.x, before.y, before.z);
}

TEST_F(ManipulatorTest, PanMovesEverythingAlikeAndUpdateReachesTheDestination)
{
    KrzNode* up = KrzNode::Create(scene, "up");
    // Placed 5 above the camera, so a pan that forgot the up object would change its offset and
    // tilt the view.
    up->LclTranslation.SetVector({0, 5, 10});
    camera->GetNode(0)->SetTargetUp(up);
    ASSERT_TRUE(Attach(camera));
    // 10 pixels x 0.1 = 1 unit along y, the same for position, interest and up object.
    manipulator->Action(static_cast<int>(Action::Pan), 0, 10);
    ExpectXYZ(manipulator->GetDestinationPosition(), 0, 1, 10, 1e-9);
    ExpectXYZ(manipulator->GetDestinationInterest(), 0, 1, 0, 1e-9);
    ExpectXYZ(manipulator->GetDestinationUpPosition(), 0, 6, 10, 1e-9);

    // Smooth: SmoothSpeed x seconds of the way per call, at most all of it.
    manipulator->Update(Seconds(0.05));
    ExpectXYZ(Translation(camera->GetNode(0)), 0, 0.5, 10, 1e-6);
    ExpectXYZ(KrzVector4(camera->InterestPosition.GetVector()), 0, 0.5, 0, 1e-6);
    ExpectXYZ(Translation(up), 0, 5.5, 10, 1e-6);
    // 10 x 5 = 50 is capped at 1; without the cap the camera would shoot far past the destination.
    manipulator->Update(Seconds(5.0));
    ExpectXYZ(Translation(camera->GetNode(0)), 0, 1, 10, 1e-9);
    ExpectXYZ(Translation(up), 0, 6, 10, 1e-9);

    // Not smooth, or a zero step: there at once.
    for (bool smooth : {false, true}) {
        manipulator->Smooth.SetBool(smooth);
        manipulator->Action(static_cast<int>(Action::Pan), 0, 10);
        // With smoothing on and a step of 0 the usual product would be 0 and the camera would
        // never move, so this case has to jump.
        manipulator->Update(Seconds(smooth ? 0.0 : 0.05));
        ExpectXYZ(Translation(camera->GetNode(0)), manipulator->GetDestinationPosition().x,
                  manipulator->GetDestinationPosition().y, manipulator->GetDestinationPosition().z, 1e-9);
    }

    // At the destination an update writes nothing, not even the orientation.
    camera->GetNode(0)->LclRotation.SetVector({0, 0, 33});
    manipulator->Update(Seconds(0.05));
    EXPECT_DOUBLE_EQ(camera->GetNode(0)->LclRotation.GetVector()[2], 33.0);
}

TEST_F(ManipulatorTest, FramingNeedsShownNodes)
{
    ASSERT_TRUE(Attach(camera));
    KrzNode* box = KrzNode::Create(scene, "box");
    scene->GetRootNode()->AddChild(box);
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    box->SetNodeAttribute(mesh);
    // Two opposite corners are enough to give the mesh an extent from -1 to 1 around its node.
    mesh->SetControlPoint(KrzVector4(-1, -1, -1, 1), 0);
    mesh->SetControlPoint(KrzVector4(1, 1, 1, 1), 1);
    box->Show.SetBool(false);
    // The camera's own node is hidden as well, so that nothing shown is left to frame.
    for (KrzNode* node : {camera->GetNode(0)}) node->Show.SetBool(false);
    EXPECT_FALSE(manipulator->FrameAll());
    box->Show.SetBool(true);
    box->LclTranslation.SetVector({20, 0, 0});
    EXPECT_TRUE(manipulator->FrameAll());
    // The extent's centre (0, 0, 0) moved by the node's translation gives (20, 0, 0).
    ExpectXYZ(manipulator->GetDestinationInterest(), 20, 0, 0, 1e-9);
    EXPECT_TRUE(Finite(manipulator->GetDestinationPosition()));
}

TEST_F(ManipulatorTest, RestorePutsTheCameraBackAndAnimatedCamerasAreRefused)
{
    manipulator->Restore.SetBool(true);
    ASSERT_TRUE(Attach(camera));
    // Without smoothing a single update covers the full pan, so the camera is clearly away from
    // its start before it is put back.
    manipulator->Smooth.SetBool(false);
    manipulator->Action(static_cast<int>(Action::Pan), 0, 10);
    manipulator->Update(Seconds(0.05));
    ExpectXYZ(Translation(camera->GetNode(0)), 0, 1, 10, 1e-9);

    KrzCamera* second = MakeCamera("second", {5, 5, 5});
    ASSERT_TRUE(Attach(second));
    ExpectXYZ(Translation(camera->GetNode(0)), 0, 0, 10, 1e-9);  // the first one is back
    EXPECT_EQ(manipulator->GetCamera(), second);
    manipulator->Action(static_cast<int>(Action::Pan), 0, 10);
    manipulator->Update(Seconds(0.05));
    // Destroying the manipulator has to restore its camera too, not just a change of camera.
    manipulator->Destroy();
    ExpectXYZ(Translation(second->GetNode(0)), 5, 5, 5, 1e-9);

    KrzCameraManipulator* another = KrzCameraManipulator::Create(scene, "another");
    KrzCamera* moving = MakeCamera("moving", {0, 0, 0});
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take 1");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "base");
    // The new layer has no curve yet, so this call must create one; a single key on X already
    // makes the translation animated.
    KrzAnimCurve* curve = moving->GetNode(0)->LclTranslation.GetCurve(layer, "X", nullptr, true);
    curve->KeySetValue(curve->KeyAdd(Seconds(0)), 1.0f);
    // Attach works through this member, which still points at the destroyed manipulator until it
    // is replaced.
    manipulator = another;
    EXPECT_FALSE(Attach(moving));
    // The refusal must leave the property empty, not just return false.
    EXPECT_EQ(another->GetCamera(), nullptr);
}

TEST_F(ManipulatorTest, OrientationStaysAFrameWhenUpRunsAlongTheView)
{
    // A camera is needed here, because without one ComputeOrientation returns 0 and fills in no
    // frame.
    ASSERT_TRUE(Attach(camera));
    KrzMatrix rows;
    // The view runs along y and so does the up vector: their cross product is zero, and another
    // side vector has to be found.
    const double distance = manipulator->ComputeOrientation(rows, {0, 10, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1});
    EXPECT_DOUBLE_EQ(distance, 10.0);
    for (int i = 0; i < 3; ++i) {
        const KrzVector4 row = rows.GetRow(i);
        EXPECT_TRUE(Finite(row));
        EXPECT_NEAR(row.Length(), 1.0, 1e-12) << i;
        // Starting at i + 1 checks each of the three pairs of rows once.
        for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(row.DotProduct(rows.GetRow(j)), 0.0, 1e-12);
    }
    // Row 0 points from the interest to the camera: (0, 10, 0) / 10.
    ExpectXYZ(rows.GetRow(0), 0, 1, 0);
}
