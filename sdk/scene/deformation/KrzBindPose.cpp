// The bind-pose check of a pose against the skins of the scene, and the bind pose the manager
// makes for skinned meshes that have none.
#include "scene/deformation/KrzPose.h"

#include "foundation/KrzStatus.h"
#include "foundation/KrzTime.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzGeometry.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

namespace {

// Checks a bind pose in two passes: StoredAncestors climbs the parents of the stored nodes, then
// SkinLinks compares the skin clusters with the stored matrices. One BindPoseCheck carries the
// result, the status and the visited nodes through both passes. The IsValidBindPose overloads end
// in the one that takes four lists, and the log overload fills its own lists and turns them into
// log details. CreateMissingBindPose goes the other way and builds a pose from the cluster
// matrices of skinned meshes that no bind pose covers.
const char* const kNotBindPose = "Invalid bind pose object";
const char* const kMissingAncestor = "Not all the parents are stored in this BindPose";
const char* const kMissingLink = "Not all the deformers are stored in this BindPose";
const char* const kMissingLinkAncestor = "Not all the deformers parents are stored in this BindPose";
const char* const kMismatch = "The relative matrices do not match";

// One result list: each node at most once unless told otherwise; a failed append leaves the list
// as it was and the check goes on.
struct NodeList {
    // Null when the caller passed no list; the check then ends at the first problem that belongs
    // here.
    KrzArray<KrzNode*>* list;
    detail::KrzPointerSet held;

    void Append(KrzNode* node, bool once) noexcept
    {
        if (!list) return;
        if (once && held.Contains(node)) return;
        // The node is marked as held only after a successful add, so a failed append can be tried
        // again when the node turns up later.
        if (list->Add(node) >= 0 && once) held.Insert(node);
    }
};

// The state of one check.
class BindPoseCheck {
public:
    BindPoseCheck(const KrzPose& pose, KrzNode* root, KrzNode* sceneRoot, double tolerance, KrzStatus* status,
                  KrzArray<KrzNode*>* lists[4]) noexcept
        : mPose(pose), mRoot(root), mSceneRoot(sceneRoot), mTolerance(tolerance), mStatus(status),
          mAncestors{lists[0], {}}, mLinks{lists[1], {}}, mLinkAncestors{lists[2], {}}, mMismatched{lists[3], {}}
    {
    }

    // False when the check must end here (a problem without a list for it).
    bool StoredAncestors() noexcept
    {
        const int count = mPose.GetCount();
        for (int i = 0; i < count; ++i) {
            KrzNode* node = mPose.GetNode(i);
            // Insert fails for a node met before, for instance as the parent of an earlier entry.
            // That climb has already gone on to its ancestors, so nothing is lost by skipping it.
            if (!node || !mVisited.Insert(node)) continue;
            if (!ClimbFrom(node->GetParent(), mAncestors, kMissingAncestor, true)) return false;
        }
        return true;
    }

    // Hands each cluster of each skin to Cluster together with the matrix the pose stores for the
    // mesh. False means the same as in StoredAncestors.
    bool SkinLinks() noexcept
    {
        const int count = mPose.GetCount();
        for (int i = 0; i < count; ++i) {
            KrzNode* node = mPose.GetNode(i);
            KrzGeometry* geometry = node ? node->GetGeometry() : nullptr;
            if (!geometry) continue;
            const KrzGeneralMatrix nodeMatrix = mPose.GetMatrix(i);
            const int skins = geometry->DeformerCount(KrzDeformer::TypeSkin);
            for (int s = 0; s < skins; ++s) {
                KrzDeformer* deformer = geometry->DeformerAt(s, KrzDeformer::TypeSkin);
                // The cast below relies on this class test, not on the type number alone.
                if (!deformer || !deformer->IsA(KrzSkin::ClassId)) continue;
                const auto* skin = static_cast<KrzSkin*>(deformer);
                const int clusters = skin->GetClusterCount();
                for (int c = 0; c < clusters; ++c) {
                    if (!Cluster(skin->GetCluster(c), nodeMatrix)) return false;
                }
            }
        }
        return true;
    }

    bool Result() const noexcept { return mResult; }

private:
    // Lowers the result for good, since nothing sets it back to true. Whether the check goes on is
    // decided by the callers, from the presence of their list.
    bool Problem(const char* message) noexcept
    {
        if (mStatus) mStatus->SetCode(KrzStatusCode::UnknownError, "%s", message);
        mResult = false;
        return true;
    }

    // Climbs from `start` to the root or the scene's root. A visited node has had its ancestors
    // climbed already, so the climb stops there: each ancestor is met once per check.
    bool ClimbFrom(KrzNode* start, NodeList& missing, const char* message, bool rootException) noexcept
    {
        // Neither root is looked up in the pose, so neither has to be stored. A null start, the
        // parent of a top node, passes at once.
        for (KrzNode* p = start; p && p != mRoot && p != mSceneRoot; p = p->GetParent()) {
            if (!mVisited.Insert(p)) return true;
            if (mPose.Find(p) >= 0) continue;
            // A top node directly below a root that is neither a geometry nor a skeleton need
            // not be stored; the running result stays as it is.
            if (rootException && p->GetParent() == mRoot && !mRoot->GetGeometry() && !mRoot->GetSkeleton()) continue;
            Problem(message);
            if (!missing.list) return false;
            missing.Append(p, true);
        }
        return true;
    }

    bool Cluster(const KrzCluster* cluster, const KrzGeneralMatrix& nodeMatrix) noexcept
    {
        KrzNode* link = cluster ? cluster->GetLink() : nullptr;
        // A cluster without a link has nothing to compare and does not count as a problem.
        if (!link) return true;
        const int linkEntry = mPose.Find(link);
        if (linkEntry < 0) {
            Problem(kMissingLink);
            if (!mLinks.list) return false;
            mLinks.Append(link, true);
        }
        // Marking the link ends later climbs that reach it. A missing link that is also the parent
        // of a link checked later is therefore not listed again as a missing ancestor.
        mVisited.Insert(link);
        if (!ClimbFrom(link->GetParent(), mLinkAncestors, kMissingLinkAncestor, false)) return false;
        // A missing link has no stored matrix, so the check of its ancestors is as far as it can
        // go.
        if (linkEntry < 0) return true;
        const KrzGeneralMatrix linkInverse(mPose.GetMatrix(linkEntry).ToAffine().Inverse());
        // Both products express the mesh in the space of the link, once from the pose and once
        // from the cluster, so a common offset drops out. With plain translations along x, a link
        // at 3 and a mesh at 5 in the pose give 2, and a link at 10 and a mesh at 12 in the
        // cluster give 2 as well: a match.
        const KrzGeneralMatrix inPose = linkInverse * nodeMatrix;
        KrzMatrix transformLink;
        KrzMatrix transform;
        const KrzGeneralMatrix inCluster(cluster->GetTransformLinkMatrix(transformLink).Inverse() *
                                         cluster->GetTransformMatrix(transform));
        if (inCluster.Compare(inPose, mTolerance) == 0) return true;
        Problem(kMismatch);
        if (!mMismatched.list) return false;
        // Appended without the once rule, so a link with two mismatched clusters appears twice.
        mMismatched.Append(mPose.GetNode(linkEntry), false);
        return true;
    }

    const KrzPose& mPose;
    KrzNode* mRoot;
    KrzNode* mSceneRoot;
    double mTolerance;
    KrzStatus* mStatus;
    NodeList mAncestors;
    NodeList mLinks;
    NodeList mLinkAncestors;
    NodeList mMismatched;
    // Shared by both passes: an ancestor met in StoredAncestors stops the climbs of SkinLinks and
    // is not reported a second time.
    detail::KrzPointerSet mVisited;
    bool mResult = true;
};

// The root node of the first scene of the manager whose poses include the pose; without a
// manager the root's parent.
KrzNode* SceneRootOf(const KrzPose& pose, KrzNode* root) noexcept
{
    const KrzManager* manager = pose.GetManager();
    if (!manager) return root->GetParent();
    const int count = manager->GetDocumentCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* document = manager->GetDocument(i);
        if (!document || !document->IsA(KrzScene::ClassId)) continue;
        if (pose.GetRootProperty().IsConnectedDestinationObject(document))
            return static_cast<KrzScene*>(document)->GetRootNode();
    }
    // A null scene root matches no node, so climbs are then bounded by the given root, visited
    // nodes and the top of the tree.
    return nullptr;
}

// The log must not be null here. A node that the list holds twice gives two details.
void AddNames(KrzNotificationLog* log, std::int32_t category, const KrzArray<KrzNode*>& nodes) noexcept
{
    for (int i = 0; i < nodes.GetCount(); ++i) log->AddDetail(category, nodes[i]);
}

} // namespace

bool KrzPose::IsValidBindPose(KrzNode* root, double tolerance, KrzStatus* status) noexcept
{
    // With four null lists the first problem ends the check, which makes this the short form for
    // callers that need only the answer.
    return IsValidBindPose(root, nullptr, nullptr, nullptr, nullptr, tolerance, status);
}

bool KrzPose::IsValidBindPose(KrzNode* root, KrzArray<KrzNode*>* missingAncestors, KrzArray<KrzNode*>* missingLinks,
                              KrzArray<KrzNode*>* missingLinkAncestors, KrzArray<KrzNode*>* mismatchedLinks,
                              double tolerance, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    // Tested before the root, so a pose of the wrong type is reported as such even when the root
    // is null too.
    if (!IsBindPose()) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "%s", kNotBindPose);
        return false;
    }
    if (!root) {
        if (status) status->Set(KrzStatusCode::InvalidParameter);
        return false;
    }
    ResolveIfNeeded();
    KrzArray<KrzNode*>* lists[4] = {missingAncestors, missingLinks, missingLinkAncestors, mismatchedLinks};
    BindPoseCheck check(*this, root, SceneRootOf(*this, root), tolerance, status, lists);
    // The order decides where a shared ancestor is listed: with the passes swapped it would be
    // visited first from a link and land in the list of link ancestors.
    if (!check.StoredAncestors() || !check.SkinLinks()) return false;
    // Problems that went into a list let both passes finish, so reaching this line does not yet
    // mean the pose is valid.
    return check.Result();
}

bool KrzPose::IsValidBindPose(KrzNode* root, KrzNotificationLog* log, double tolerance, KrzStatus* status) noexcept
{
    if (!log) return IsValidBindPose(root, tolerance, status);
    KrzArray<KrzNode*> missingAncestors;
    KrzArray<KrzNode*> missingLinks;
    KrzArray<KrzNode*> missingLinkAncestors;
    KrzArray<KrzNode*> mismatchedLinks;
    // The status tells the failures apart; without the caller's the log still hears of them.
    KrzStatus own;
    KrzStatus* used = status ? status : &own;
    const bool valid =
        IsValidBindPose(root, &missingAncestors, &missingLinks, &missingLinkAncestors, &mismatchedLinks, tolerance, used);
    if (!valid) {
        // The problems found by BindPoseCheck set the same code, so only the message text tells a
        // wrong pose type from them.
        if (used->code == KrzStatusCode::UnknownError && KrzString(used->Message()) == kNotBindPose) {
            log->AddDetail(KrzNotificationLog::BindPoseInvalid, GetName());
        } else if (used->code == KrzStatusCode::InvalidParameter) {
            log->AddDetail(KrzNotificationLog::BindPoseInvalidArgument);
        }
    }
    // The lists are still empty after a wrong pose type or a null root, and these calls then add
    // nothing.
    AddNames(log, KrzNotificationLog::BindPoseMissingAncestors, missingAncestors);
    AddNames(log, KrzNotificationLog::BindPoseMissingLinks, missingLinks);
    AddNames(log, KrzNotificationLog::BindPoseMissingLinkAncestors, missingLinkAncestors);
    AddNames(log, KrzNotificationLog::BindPoseMismatchedMatrices, mismatchedLinks);
    missingAncestors.Free();
    missingLinks.Free();
    missingLinkAncestors.Free();
    mismatchedLinks.Free();
    return valid;
}

// ---------------------------------------------------------------------------------------------
// Bind poses the manager makes

namespace {

// Shared tolerance of the identity and equality tests below. A global transform that passes as
// identity leaves the cluster matrices uncorrected.
constexpr double kCloseness = 0.5;

bool HeldByBindPose(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                    KrzArray<int>& indices) noexcept
{
    // Emptied first, so the arrays describe only the node asked about last.
    poses.Free();
    indices.Free();
    return KrzPose::GetBindPosesContaining(manager, node, poses, indices);
}

} // namespace

void KrzPose::CreateMissingBindPose(KrzManager* manager, KrzScene* scene) noexcept
{
    if (!manager || !scene) return;
    KrzPose* created = nullptr;
    KrzArray<KrzPose*> poses;
    KrzArray<int> indices;
    for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
        auto* node = static_cast<KrzNode*>(scene->GetSrcObject(KrzNode::ClassId, i));
        KrzGeometry* geometry = node ? node->GetGeometry() : nullptr;
        if (!geometry) continue;
        const bool inPose = HeldByBindPose(manager, node, poses, indices);
        // Read before the holder loop, which refills poses for other nodes. A mesh already in the
        // created pose, for example as a link of an earlier mesh, must still add its own links and
        // so is not skipped below.
        const bool inCreated = inPose && created && poses.Find(created, 0) >= 0;
        bool covered = inPose;
        if (geometry->GetDstObjectCount(KrzNode::ClassId) >= 2) {
            // A geometry shared with a node that a bind pose holds is covered through that node.
            const int holders = geometry->GetDstObjectCount(KrzNode::ClassId);
            for (int h = 0; h < holders; ++h) {
                auto* holder = static_cast<KrzNode*>(geometry->GetDstObject(KrzNode::ClassId, h));
                if (!holder || holder == node || !HeldByBindPose(manager, holder, poses, indices)) continue;
                covered = true;
                break;
            }
        }
        if (geometry->DeformerCount(KrzDeformer::TypeSkin) == 0 || (covered && !inCreated)) continue;
        KrzDeformer* deformer = geometry->DeformerAt(0, KrzDeformer::TypeSkin);
        if (!deformer || !deformer->IsA(KrzSkin::ClassId)) continue;
        const auto* skin = static_cast<KrzSkin*>(deformer);

        const int clusters = skin->GetClusterCount();
        // One cluster is enough to clear either flag. Two clusters with identity links and clearly
        // different transforms leave linksIdentity true and transformsEqual false, the combination
        // that ends the walk.
        bool linksIdentity = true;
        bool transformsEqual = true;
        KrzMatrix first;
        for (int c = 0; c < clusters; ++c) {
            const KrzCluster* cluster = skin->GetCluster(c);
            if (!cluster) continue;
            KrzMatrix link;
            KrzMatrix transform;
            cluster->GetTransformLinkMatrix(link);
            cluster->GetTransformMatrix(transform);
            if (c == 0) first = transform;
            if (!link.IsIdentity(kCloseness)) linksIdentity = false;
            if (transform.Compare(first, kCloseness) != 0) transformsEqual = false;
        }
        // Identity links with differing transforms cannot give a pose: the walk ends.
        if (clusters > 0 && linksIdentity && !transformsEqual) break;

        // Made at the first mesh that needs it, so a scene whose skinned meshes are covered gets
        // no empty pose. Later meshes of the same call share it.
        if (!created) {
            created = KrzPose::Create(manager, "KrzSDKBindPose");
            if (!created) break;
            created->SetPoseType(true);
            scene->AddPose(created);
        }
        KrzMatrix global;
        // A node without a parent keeps this value, and its cluster matrices are stored as they
        // are.
        bool globalIsIdentity = true;
        if (node->GetParent()) {
            global = node->EvaluateGlobalTransform(KrzTimeValue(0), 0, false, false);
            globalIsIdentity = global.IsIdentity(kCloseness);
        }
        for (int c = 0; c < clusters; ++c) {
            const KrzCluster* cluster = skin->GetCluster(c);
            KrzNode* link = cluster ? cluster->GetLink() : nullptr;
            if (!link) continue;
            KrzMatrix linkMatrix;
            KrzMatrix transform;
            cluster->GetTransformLinkMatrix(linkMatrix);
            cluster->GetTransformMatrix(transform);
            if (!globalIsIdentity) {
                // Rebases the link so that the mesh can be stored at its global transform while
                // the inverse of the link times the mesh, the product that Cluster compares, stays
                // the same. With translations along x, link 10, transform 12 and global 5 give -10
                // + 12 - 5 = -3, inverted 3; mesh 5 minus link 3 is again 2.
                linkMatrix = (linkMatrix.Inverse() * transform * global.Inverse()).Inverse();
                transform = global;
            }
            if (c == 0) created->Add(node, transform, false, true);
            created->Add(link, linkMatrix, false, true);
        }
    }
    poses.Free();
    indices.Free();
}

int KrzPose::CountBindPoses(const KrzScene* scene) noexcept
{
    if (!scene) return 0;
    int count = 0;
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        const KrzPose* pose = scene->GetPose(i);
        if (pose && pose->IsBindPose()) ++count;
    }
    return count;
}

} // namespace krzsdk
