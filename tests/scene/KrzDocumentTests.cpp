/*
 * Checks how documents and scenes keep their members: membership and counts, exclusive layers,
 * animation stacks and their take records, off-loading, nesting, reference queries, document
 * information, thumbnails and selection sets. Each test builds its own objects from the fixture's
 * manager and then calls the document or collection in an order where later checks rest on the
 * state left by earlier ones, so steps cannot be moved freely. Refused calls are usually followed
 * by a check that the earlier state survived. ASSERT is used where going on would dereference null
 * or index past an array, or make the following checks meaningless. A small channel class plays
 * the storage side for the off-loading test.
 */
#include "foundation/KrzIOChannel.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include "KrzSceneTestSupport.h"

#include <cstdint>
#include <vector>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class DocumentTest : public krztest::SceneTest {};

} // namespace

TEST_F(DocumentTest, ADocumentHoldsATreeWithAttributesMaterialsLayerAndSelection)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* root = KrzNode::Create(scene, "root");
    // Made on the manager rather than in the scene, so the document check below can pass only if
    // AddChild itself moves the node.
    KrzNode* child = KrzNode::Create(manager, "child");
    root->AddChild(child);  // connecting moves it into the scene
    EXPECT_EQ(child->GetDocument(), scene);
    KrzCamera* camera = KrzCamera::Create(manager, "camera");
    // The camera also starts outside the scene. By now its node belongs to the scene, and
    // attaching the attribute has to bring the camera along.
    child->AddNodeAttribute(camera);
    EXPECT_TRUE(scene->IsMember(camera));
    child->AddMaterial(KrzSurfacePhong::Create(manager, "phong"));
    KrzDisplayLayer* layer = KrzDisplayLayer::Create(scene, "layer");
    KrzSelectionSet* selection = KrzSelectionSet::Create(scene, "selection");
    EXPECT_TRUE(layer->AddMember(child));
    EXPECT_TRUE(selection->AddMember(root));
    // The scene's own "RootNode" and the two made here.
    EXPECT_EQ(scene->GetMemberCount(KrzObjectFilter::ObjectClass(KrzNode::ClassId)), 3);
    // Valid indices run from 0 to count - 1, so the count itself and -1 lie just outside either
    // end and give null.
    EXPECT_EQ(scene->GetMember(scene->GetMemberCount()), nullptr);
    EXPECT_EQ(scene->GetMember(-1), nullptr);
}

TEST_F(DocumentTest, DuplicateMembersAndExclusiveLayers)
{
    KrzDocument* document = KrzDocument::Create(manager, "doc");
    KrzObject* object = KrzObject::Create(manager, "o");
    EXPECT_TRUE(document->AddMember(object));
    EXPECT_FALSE(document->AddMember(object));
    EXPECT_EQ(document->GetMemberCount(), 1);

    KrzDisplayLayer* first = KrzDisplayLayer::Create(manager, "first");
    KrzDisplayLayer* second = KrzDisplayLayer::Create(manager, "second");
    KrzCollectionExclusive* exclusive = KrzCollectionExclusive::Create(manager, "exclusive");
    // The object is already a member of the document, and that does not stop it from joining a
    // layer: exclusivity counts only among exclusive collections. The refusals below depend on
    // this add, hence ASSERT.
    ASSERT_TRUE(first->AddMember(object));
    EXPECT_FALSE(second->AddMember(object));
    EXPECT_FALSE(exclusive->AddMember(object));  // a display layer is an exclusive collection
    // The two refused adds must not have disturbed the membership that caused them. Only after the
    // object leaves the first layer does the second accept it.
    EXPECT_TRUE(first->IsMember(object));
    EXPECT_TRUE(first->RemoveMember(object));
    EXPECT_TRUE(second->AddMember(object));
    EXPECT_FALSE(second->AddMember(nullptr));

    ExpectXYZ(KrzVector4(first->Color.GetVector()), 0.8, 0.8, 0.8);
    EXPECT_TRUE(first->Show.GetBool());
    EXPECT_FALSE(first->Freeze.GetBool());
    EXPECT_FALSE(first->LODBox.GetBool());

    // Selecting through the layer reaches its members, so this must come before Clear, while the
    // object is still in the layer.
    second->SetSelectedAll(true);
    EXPECT_TRUE(object->IsSelected());
    EXPECT_TRUE(second->Clear());
    EXPECT_EQ(second->GetMemberCount(), 0);
}

TEST_F(DocumentTest, AnimationStacksAndTakeInfos)
{
    KrzDocument* document = KrzDocument::Create(manager, "doc");
    KrzStatus status;
    ASSERT_TRUE(document->CreateAnimStack("take", &status));
    // Index 0 counts only members that pass the class filter, not all members of the document.
    KrzAnimStack* stack = static_cast<KrzAnimStack*>(document->GetMember(KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId), 0));
    ASSERT_NE(stack, nullptr);
    // Creating a stack also creates its first layer, and that layer becomes a member of the
    // document as well.
    ASSERT_NE(stack->AnimLayerAt(0), nullptr);
    EXPECT_STREQ(stack->AnimLayerAt(0)->GetName(), "Layer0");
    EXPECT_TRUE(document->IsMember(stack->AnimLayerAt(0)));
    EXPECT_FALSE(document->CreateAnimStack("take", &status));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "An AnimStack with this name already exists: take");
    EXPECT_TRUE(document->HasAnimStack("take"));
    // Stack names are compared with case, so "Take" does not find "take".
    EXPECT_FALSE(document->HasAnimStack("Take"));
    // The array holds pointers to strings, not the strings themselves, so it goes back through
    // FreeNameArray instead of a plain Free.
    KrzArray<KrzString*> names;
    document->FillAnimStackNameArray(names);
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_STREQ(names[0]->Text(), "take");
    KrzDocument::FreeNameArray(names);

    KrzTakeInfo info;
    info.name = "missing";
    // A take record is accepted only when a stack of that name exists; a refused one leaves the
    // record count at 0.
    EXPECT_FALSE(document->SetTakeInfo(info));
    EXPECT_EQ(document->GetTakeInfoCount(), 0);
    info.name = "take";
    info.description = "first";
    info.localTimeSpan = {KrzTimeValue(10), KrzTimeValue(20)};
    ASSERT_TRUE(document->SetTakeInfo(info));
    info.description = "second";
    ASSERT_TRUE(document->SetTakeInfo(info));
    // The second record with the same name replaced the first: the count stays 1 and the
    // description reads "second".
    EXPECT_EQ(document->GetTakeInfoCount(), 1);
    EXPECT_STREQ(document->GetTakeInfo("take")->description.Text(), "second");
    // Setting the take record also writes into the stack's own properties: the span 10 to 20 comes
    // back as a stop of 20.
    EXPECT_STREQ(stack->Description.GetString().Text(), "second");
    EXPECT_EQ(stack->GetLocalRange().stop.Get(), 20);
    // A null record puts the stack back to an empty description and a stop time of 0.
    stack->ResetFromTakeInfo(nullptr);
    EXPECT_STREQ(stack->Description.GetString().Text(), "");
    EXPECT_EQ(stack->LocalStop.GetTime().Get(), 0);

    // Copy replaces records of the same name.
    KrzDocument* copy = KrzDocument::Create(manager, "copy");
    copy->Copy(*document);
    copy->Copy(*document);
    EXPECT_EQ(copy->GetTakeInfoCount(), 1);

    EXPECT_TRUE(document->DestroyAnimStack("take"));
    EXPECT_FALSE(document->DestroyAnimStack("take"));
    EXPECT_FALSE(document->HasAnimStack("take"));
}

namespace {

// Off-loads members whose name starts with 'u'; loading succeeds for every member.
class TestChannel : public KrzIOChannel {
public:
    bool UnloadContent(KrzContentHolder* holder) override
    {
        // The cast relies on the holders passed here being KrzObjects. Returning false for the
        // other names is what makes the document report a failure.
        return static_cast<KrzObject*>(holder)->GetName()[0] == 'u';
    }
    bool LoadContent(KrzContentHolder*) override { return true; }
    bool Reset() override { return true; }
    bool CanUnload(KrzContentHolder*) override { return true; }
    bool CanLoad(KrzContentHolder*) override { return true; }
};

} // namespace

TEST_F(DocumentTest, UnloadAndLoadThroughThePeripheral)
{
    KrzDocument* document = KrzDocument::Create(manager, "doc");
    KrzStatus status;
    // A code set beforehand shows whether the call writes to the status. With no objects made in
    // the document yet, it returns 0 and leaves the code alone, even though no peripheral is set.
    status.SetCode(KrzStatusCode::InvalidFile, "untouched");
    EXPECT_EQ(document->UnloadContent(&status), 0);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);

    KrzObject* a = KrzObject::Create(document, "u1");
    // With one member present, the absent peripheral becomes an error.
    EXPECT_EQ(document->UnloadContent(&status), 0);
    EXPECT_STREQ(status.Message(), "There is no Off-load peripheral associated to the Document");
    EXPECT_EQ(document->LoadContent(&status), 0);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);

    TestChannel channel;
    document->SetContentPeripheral(&channel);
    KrzObject* b = KrzObject::Create(document, "u2");
    KrzObject::Create(document, "keep");
    b->AddContentReference();  // still in use: not off-loaded
    // Of the three members only u1 goes: u2 is held by its content reference, and the channel
    // refuses "keep". The count reports the success while the status reports the failure, so
    // callers need both.
    EXPECT_EQ(document->UnloadContent(&status), 1);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "Failed to off-load one or more objects");
    EXPECT_FALSE(a->IsContentLoaded());
    // Cleared so that the failure from off-loading cannot be mistaken for the result of loading.
    status.Clear();
    EXPECT_EQ(document->LoadContent(&status), 1);  // the others were loaded already
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_TRUE(a->IsContentLoaded());
    EXPECT_EQ(document->UnloadContent(nullptr), 1);  // u1 again; no status to report into
}

TEST_F(DocumentTest, PathsNestingAndLoops)
{
    KrzDocument* b = KrzDocument::Create(manager, "B");
    KrzDocument* a = KrzDocument::Create(b, "A");
    KrzDocument* c = KrzDocument::Create(a, "C");
    // B holds A and A holds C. The path runs from the outermost document down to the document
    // itself, joined by "::", and the array form below has the same order.
    EXPECT_STREQ(c->GetPathToRootDocument().Text(), "B::A::C");
    EXPECT_STREQ(b->GetPathToRootDocument().Text(), "B");
    KrzArray<KrzDocument*> path;
    c->GetDocumentPath(path);
    ASSERT_EQ(path.GetCount(), 3);
    EXPECT_EQ(path[0], b);
    EXPECT_EQ(path[2], c);
    path.Free();

    EXPECT_FALSE(b->SetEnclosingDocument(c));  // a loop
    EXPECT_FALSE(a->SetEnclosingDocument(a));
    // The refused calls left the nesting as it was: b still has no enclosing document.
    EXPECT_EQ(b->GetDocument(), nullptr);
    // Naming the present parent again succeeds. The next call moves c from A straight into B,
    // which drops A from its path.
    EXPECT_TRUE(c->SetEnclosingDocument(a));
    EXPECT_TRUE(c->SetEnclosingDocument(b));
    EXPECT_EQ(c->GetDocument(), b);
    EXPECT_STREQ(c->GetPathToRootDocument().Text(), "B::C");
    EXPECT_TRUE(c->SetEnclosingDocument(nullptr));
    EXPECT_STREQ(c->GetPathToRootDocument().Text(), "C");

    // Raw links in a loop: the path walk ends.
    b->GetRootProperty().ConnectDestinationObject(a);
    // Connecting through the root property bypasses the loop check in SetEnclosingDocument. The
    // test asks only that the walk ends with some text, not which text.
    EXPECT_FALSE(a->GetPathToRootDocument().IsEmpty());
}

TEST_F(DocumentTest, ReferenceQueries)
{
    KrzDocument* document = KrzDocument::Create(manager, "doc");
    KrzObject* original = KrzObject::Create(document, "original");
    // Passing 1 gives a clone that keeps a reference to its original, as the assertion on
    // IsReferenceClone confirms.
    KrzObject* clone = original->Clone(1, document);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->IsReferenceClone());
    KrzArray<KrzDocument*> documents;
    // Original and clone share one document, so the document refers to itself and is the single
    // answer in both directions.
    EXPECT_EQ(document->GetReferencedDocuments(documents), 1);
    EXPECT_EQ(documents[0], document);
    EXPECT_EQ(document->GetReferencingDocuments(documents), 1);
    KrzArray<KrzObject*> objects;
    EXPECT_EQ(document->GetReferencedObjects(document, objects), 1);
    EXPECT_EQ(objects[0], original);
    EXPECT_EQ(document->GetReferencingObjects(document, objects), 1);
    // The array still held the original from the query before. Finding the clone at index 0 shows
    // that a query replaces the contents instead of appending.
    EXPECT_EQ(objects[0], clone);
    EXPECT_EQ(document->GetReferencedObjects(nullptr, objects), 0);
    EXPECT_EQ(document->GetReferencingObjects(nullptr, objects), 0);
    documents.Free();
    objects.Free();
}

TEST_F(DocumentTest, InformationClearAndCopy)
{
    KrzDocument* document = KrzDocument::Create(manager, "doc");
    KrzDocumentInfo* info = document->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    info->mTitle = "title";
    info->DocumentUrl.SetString("file.krz");
    info->Original_ApplicationName.SetString("app");
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb");
    ASSERT_TRUE(info->SetSceneThumbnail(thumbnail));
    EXPECT_EQ(info->GetSceneThumbnail(), thumbnail);

    KrzDocument* copy = KrzDocument::Create(manager, "copy");
    copy->Copy(*document);
    EXPECT_STREQ(copy->GetDocumentInfo()->mTitle.Text(), "title");
    EXPECT_STREQ(copy->GetDocumentInfo()->Original_ApplicationName.GetString().Text(), "app");
    // Copy carries the texts over but not the thumbnail, which stays with the source record.
    EXPECT_EQ(copy->GetDocumentInfo()->GetSceneThumbnail(), nullptr);

    // Clear drops the thumbnail, the title and the application name, yet DocumentUrl keeps its
    // value, as the checks below show.
    info->Clear();
    EXPECT_EQ(info->GetSceneThumbnail(), nullptr);
    EXPECT_TRUE(info->mTitle.IsEmpty());
    EXPECT_STREQ(info->Original_ApplicationName.GetString().Text(), "");
    EXPECT_STREQ(info->DocumentUrl.GetString().Text(), "file.krz");
    EXPECT_STREQ(info->Original_FileName.GetHierarchicalName().Text(), "Original|FileName");
    EXPECT_TRUE(info->EmbeddedUrl.GetFlag(0x40));
    EXPECT_TRUE(info->SceneThumbnail.GetFlag(0x40));

    // The document gets a different information record here, so the earlier info pointer must not
    // be used for it any more.
    EXPECT_TRUE(document->Clear());
    ASSERT_NE(document->GetDocumentInfo(), nullptr);  // a new, empty record
    // The copy has its own record, so its title survived both Clear calls and can be copied back.
    document->Copy(*copy);
    EXPECT_STREQ(document->GetDocumentInfo()->mTitle.Text(), "title");
    document->SetDocumentInfo(nullptr);
    EXPECT_EQ(document->GetDocumentInfo(), nullptr);
}

TEST_F(DocumentTest, ThumbnailSizesFormatsAndCopies)
{
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "t");
    EXPECT_EQ(thumbnail->GetSize(), 0);
    EXPECT_EQ(thumbnail->GetDataFormat(), 0);
    EXPECT_EQ(thumbnail->GetSizeInBytes(), 0);
    EXPECT_EQ(thumbnail->GetThumbnailImage(), nullptr);
    std::vector<std::uint8_t> bytes(65536, 7);
    EXPECT_FALSE(thumbnail->SetThumbnailImage(bytes.data()));

    // Format 0 takes 3 bytes a pixel and format 1 takes 4: 64 * 64 * 3 = 12288 and 128 * 128 * 4 =
    // 65536, which is also why the source buffer has that length. Size -1 uses the custom
    // dimensions, by default 10000 pixels or 30000 bytes. Size 32 is not supported and gives no
    // buffer.
    struct Case {
        int format, size, expected;
    } cases[] = {{0, 64, 12288}, {1, 64, 16384}, {0, 128, 49152}, {1, 128, 65536}, {0, -1, 30000}, {0, 32, 0}};
    for (const Case& c : cases) {
        // One thumbnail runs through all cases, so each pass also tests the change from the size
        // and format before it.
        thumbnail->SetDataFormat(c.format);
        thumbnail->SetSize(c.size);
        EXPECT_EQ(thumbnail->GetSizeInBytes(), c.expected) << c.format << " " << c.size;
        EXPECT_EQ(thumbnail->GetThumbnailImage() != nullptr, c.expected > 0);
        EXPECT_EQ(thumbnail->SetThumbnailImage(bytes.data()), c.expected > 0);
    }
    EXPECT_EQ(thumbnail->GetSize(), 0);  // 32 left no image
    // Format 2 is not accepted; the format still reads 0, as the last case left it.
    thumbnail->SetDataFormat(2);
    EXPECT_EQ(thumbnail->GetDataFormat(), 0);

    // A format change after sizing gets a buffer of the new size.
    thumbnail->SetSize(64);
    thumbnail->SetDataFormat(1);
    EXPECT_EQ(thumbnail->GetSizeInBytes(), 16384);
    EXPECT_TRUE(thumbnail->SetThumbnailImage(bytes.data()));

    // Custom sizes without area or beyond the cap leave no image.
    for (std::int32_t width : {0, -5, 1 << 20}) {
        thumbnail->CustomWidth.SetInt(width);
        thumbnail->CustomHeight.SetInt(1 << 20);
        // The custom dimensions are set before SetSize(-1), which sizes the buffer from them.
        // Widths 0 and -5 give no area, and 2^20 by 2^20 is 2^40 pixels, more than a 32-bit
        // integer holds; in each case the size falls back to 0.
        thumbnail->SetSize(-1);
        EXPECT_EQ(thumbnail->GetSize(), 0) << width;
        EXPECT_EQ(thumbnail->GetThumbnailImage(), nullptr);
    }
    thumbnail->CustomWidth.SetInt(2);
    thumbnail->CustomHeight.SetInt(3);
    thumbnail->SetSize(-1);
    // The format is still 1 from above, so 2 * 3 pixels at 4 bytes make 24.
    EXPECT_EQ(thumbnail->GetSizeInBytes(), 24);
    const std::uint8_t pixels[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    EXPECT_TRUE(thumbnail->SetThumbnailImage(pixels));

    KrzThumbnail* copy = KrzThumbnail::Create(manager, "copy");
    copy->Copy(*thumbnail);
    EXPECT_EQ(copy->GetSize(), -1);
    EXPECT_EQ(copy->GetDataFormat(), 1);
    ASSERT_EQ(copy->GetSizeInBytes(), 24);
    // The pixel bytes are all different, so reading 24 at the last index shows that the copy
    // reached the end of the buffer.
    EXPECT_EQ(copy->GetThumbnailImage()[23], 24);
}

TEST_F(DocumentTest, SelectionSetsAndNodes)
{
    KrzSelectionSet* set = KrzSelectionSet::Create(manager, "set");
    EXPECT_STREQ(set->SelectionSetAnnotation.GetString().Text(), "");
    KrzSelectionNode* n = KrzSelectionNode::Create(manager, "N");
    KrzSelectionNode* m = KrzSelectionNode::Create(manager, "M");
    KrzObject* a = KrzObject::Create(manager, "A");
    KrzObject* b = KrzObject::Create(manager, "B");
    EXPECT_EQ(n->mIndexArrays.GetCount(), 3);
    // The list holds pointers to the node's own arrays, so a change to mPolygonIndexArray shows
    // through entry 2.
    EXPECT_EQ(n->mIndexArrays[2], &n->mPolygonIndexArray);
    EXPECT_TRUE(n->SetSelectionObject(a));
    EXPECT_TRUE(n->SetSelectionObject(b));
    // Setting a second object replaces the first connection rather than adding to it.
    EXPECT_EQ(n->GetRootProperty().GetSourceCount(), 1);
    EXPECT_EQ(n->GetSelectionObject(), b);
    EXPECT_FALSE(m->HasSelectionObject());
    set->AddMember(n);
    set->AddMember(a);
    set->AddMember(m);
    EXPECT_EQ(n->GetSelectionSet(), set);
    EXPECT_EQ(n->GetSelectionSet(1), nullptr);

    KrzArray<KrzSelectionNode*> nodes;
    KrzArray<KrzObject*> objects;
    // Members are split by kind: n and m go to the node list in the order they were added, and a,
    // which sits between them, goes to the object list.
    set->GetSelectionNodesAndDirectObjects(nodes, objects);
    ASSERT_EQ(nodes.GetCount(), 2);
    EXPECT_EQ(nodes[0], n);
    EXPECT_EQ(nodes[1], m);
    ASSERT_EQ(objects.GetCount(), 1);
    EXPECT_EQ(objects[0], a);
    nodes.Free();
    objects.Free();

    n->mPolygonIndexArray.Add(4);
    n->mPolygonIndexArray.Add(9);
    KrzArray<std::int32_t> out;
    out.Add(-1);
    set->GetPolygonIndexArray(a, out);  // no selection node: untouched
    ASSERT_EQ(out.GetCount(), 1);
    set->GetPolygonIndexArray(b, out);  // through b's selection node
    // The list is replaced, not extended: the -1 is gone and 4 and 9 remain. Appending would have
    // given three entries.
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_EQ(out[1], 9);
    set->GetPolygonIndexArray(n, n->mPolygonIndexArray);  // the list itself
    // With source and destination the same array, the two entries must be neither emptied nor
    // doubled.
    EXPECT_EQ(n->mPolygonIndexArray.GetCount(), 2);
    out.Free();

    b->Destroy();  // the selected object goes: the node leaves its set
    EXPECT_EQ(n->GetSelectionSet(), nullptr);
    EXPECT_FALSE(set->IsMember(n));
}

TEST_F(DocumentTest, EnvironmentLighting)
{
    KrzEnvironment* environment = KrzEnvironment::Create(manager, "e");
    EXPECT_FALSE(environment->ProvidesLighting());
    // The answer comes from a property looked up on the object: a new environment says no until
    // "ProvidesLighting" exists and is true.
    KrzProperty lighting = KrzProperty::Create(environment, KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "ProvidesLighting");
    lighting.SetBool(true);
    EXPECT_TRUE(environment->ProvidesLighting());
    // The cast gives the null argument the type KrzObject*, where other calls here pass the
    // manager. Without a container no object is made.
    EXPECT_EQ(KrzObjectMetaData::Create(static_cast<KrzObject*>(nullptr), "m"), nullptr);
}
