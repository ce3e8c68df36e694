// Nodes: names, ids and layers, the attributes of <instance_*> children, child nodes, node
// instances, skeleton and null attributes, and the node extension profiles.
#include "formats/collada/KrzColladaReader.h"

#include "geometry/KrzGeometry.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

KrzString FirstWordOf(xmlNodePtr element) noexcept
{
    KrzColladaText text(element);
    KrzString word;
    ParseToken(text.GetText(), word);
    return word;
}

KrzString NameOf(xmlNodePtr element) noexcept
{
    KrzString name;
    GetElementName(element, name);
    return name;
}

// Compares the element with each name in turn; used for transform elements, which ReadNodeAtDepth
// must recognise but not read a second time.
bool IsOneOf(xmlNodePtr element, std::initializer_list<const char*> names) noexcept
{
    for (const char* name : names) {
        if (ElementNameIs(element, name)) return true;
    }
    return false;
}

} // namespace

// Rejects nodes whose id is that of a standard view camera. The id alone decides, whatever the
// node holds, and its children go with it, since ReadNodeAtDepth returns before reading them. The
// match is exact and case-sensitive: "front" is refused, "Front" is not.
bool KrzColladaReader::AcceptNodeId(const char* id) noexcept
{
    static const char* const kReserved[] = {"persp", "top", "bottom", "left", "right", "side", "front", "back"};
    if (!id) return true;
    for (const char* reserved : kReserved) {
        if (std::strcmp(id, reserved) != 0) continue;
        ReportWarning((KrzString("Camera ") + id + " will not be imported.").Text());
        return false;
    }
    return true;
}

// Guards the recursion around ReadNodeAtDepth, which calls back here for each nested <node>. Null
// means that the node was not imported, and callers simply leave it out.
KrzNode* KrzColladaReader::ReadNode(xmlNodePtr element) noexcept
{
    if (!element || !mScene) return nullptr;
    // A cancel reads no further node.
    if (!mProgress.Step(1.0)) return nullptr;
    // Each level of nesting uses call stack, so the depth is bounded before going further down.
    if (mNodeDepth >= kMaxNodeDepth) {
        ReportError((KrzString("The <node> element with ID \"") + GetAttribute(element, "id") +
                     "\" is nested too deeply and is not imported.")
                        .Text());
        return nullptr;
    }
    // The list holds the elements being read at this moment, outermost first. A refused element
    // returns before the depth is raised, so the two undo steps below always match what was done.
    if (mNodesInProgress.Add(element) < 0) return nullptr;
    ++mNodeDepth;
    // The body has several early returns; keeping it in a method of its own means the depth and
    // the list are restored after each of them.
    KrzNode* node = ReadNodeAtDepth(element);
    --mNodeDepth;
    mNodesInProgress.RemoveLast();
    return node;
}

// Creates the node, reads its transforms, then handles the child elements in document order. The
// name, the default attribute and the id maps come last, because they depend on what the children
// have added.
KrzNode* KrzColladaReader::ReadNodeAtDepth(xmlNodePtr element) noexcept
{
    const KrzString name = GetAttribute(element, "name");
    const KrzString id = GetAttribute(element, "id");
    const KrzString sid = GetAttribute(element, "sid");
    const KrzString layerName = GetAttribute(element, "layer");
    if (!AcceptNodeId(id.Text())) return nullptr;
    // The layer is fetched only once the id has been accepted, so a rejected node does not touch
    // the layers.
    KrzDisplayLayer* layer = layerName.IsEmpty() ? nullptr : GetDisplayLayer(layerName.Text());
    KrzNode* node = KrzNode::Create(mScene, "");
    if (!node) return nullptr;
    if (layer) layer->AddMember(node);
    ReadNodeTransforms(element, node, id);

    // The first instance goes to the node itself, each further one to a child node of its own;
    // that child is made only when an instance arrives for it.
    KrzNode* current = node;
    // True once current carries an attribute. For a geometry, a camera, a light that cannot be
    // found and a second light, the node takes the geometry, a first child the camera, and a
    // second child, left empty by the missing light, the last one.
    bool currentTaken = false;
    // Must run before each instance is read, because materials, name and rotation are written to
    // current before its attribute is attached.
    auto prepareCurrent = [&]() {
        if (!currentTaken) return;
        KrzNode* next = KrzNode::Create(mScene, "");
        if (!next) return;
        if (layer) layer->AddMember(next);
        current = next;
        currentTaken = false;
    };
    auto finishInstance = [&]() {
        // An instance that gave no attribute leaves current free, so the next one reuses it. An
        // extra node is joined to its parent only after it has received something.
        if (!current->GetNodeAttribute()) return;
        if (current != node) node->AddChild(current);
        currentTaken = true;
    };

    for (xmlNodePtr child = FirstChildElement(element); child; child = NextSiblingElement(child)) {
        if (ElementNameIs(child, "instance_geometry")) {
            prepareCurrent();
            KrzColladaNameList symbols;
            // Bind first: the symbols collected here are passed to ReadGeometry, and their order
            // matches the materials now on the node.
            ReadBindMaterial(current, child, symbols);
            const KrzString geometryId = GetUrlId(child);
            if (KrzGeometry* geometry = ReadGeometry(geometryId.Text(), symbols)) {
                // This name lasts only on extra child nodes; the node itself is named again by
                // SetObjectNameAndId after the loop.
                current->SetName(geometry->GetName());
                if (IndexEntry* entry = FindEntry(geometryId.Text())) {
                    // One geometry id can stand for several objects, and each that is a geometry
                    // becomes an attribute of the same node.
                    for (KrzObject* object : entry->objects) {
                        if (object && object->GetClassInfo().Is(KrzGeometry::ClassId)) {
                            current->AddNodeAttribute(static_cast<KrzGeometry*>(object));
                        }
                    }
                }
                // Fallback for when the index entry is missing or lists no geometry; the object
                // returned by the reader is then attached alone.
                if (!current->GetNodeAttribute()) current->SetNodeAttribute(geometry);
            }
            finishInstance();
        } else if (ElementNameIs(child, "instance_controller")) {
            prepareCurrent();
            KrzColladaNameList symbols;
            ReadBindMaterial(current, child, symbols);
            const KrzString controllerId = GetUrlId(child);
            if (KrzGeometry* geometry = ReadController(controllerId.Text(), symbols)) {
                current->SetName(geometry->GetName());
                current->SetNodeAttribute(geometry);
            }
            finishInstance();
        } else if (ElementNameIs(child, "instance_light")) {
            prepareCurrent();
            const KrzString lightId = GetUrlId(child);
            KrzObject* object = GetLibraryObject(GetLibraryPair(LibraryLights), lightId.Text());
            if (object && object->GetClassInfo().Is(KrzLight::ClassId)) {
                auto* light = static_cast<KrzLight*>(object);
                current->SetName(light->GetName());
                const std::int32_t type = light->LightType.GetEnum();
                // Only these two types get the extra turn, which makes up for the difference
                // between the axis COLLADA lights shine along, local -Z, and the one the light
                // attribute uses.
                if (type == 2 || type == 1) {
                    current->SetPostRotation(0, KrzVector4(-90.0, 0.0, 0.0, 0.0));
                    current->SetRotationActive(true);
                    current->UpdatePropertiesFromPivots();
                }
                current->SetNodeAttribute(light);
            }
            finishInstance();
        } else if (ElementNameIs(child, "instance_camera")) {
            prepareCurrent();
            const KrzString cameraId = GetUrlId(child);
            KrzObject* object = GetLibraryObject(GetLibraryPair(LibraryCameras), cameraId.Text());
            if (object && object->GetClassInfo().Is(KrzCamera::ClassId)) {
                auto* camera = static_cast<KrzCamera*>(object);
                current->SetName(camera->GetName());
                // The look-at is taken from the <node> element but applied to current, which may
                // be an extra child when the node already holds another attribute.
                if (FindChildElement(element, "lookat")) ApplyCameraLookAt(element, current, camera);
                // COLLADA cameras look along their local -Z; this turn about Y accounts for the
                // camera attribute's different axis. The pivot is set before
                // UpdatePropertiesFromPivots, which carries it over to the node's properties.
                current->SetPostRotation(0, KrzVector4(0.0, -90.0, 0.0, 0.0));
                current->SetRotationActive(true);
                current->UpdatePropertiesFromPivots();
                current->SetNodeAttribute(camera);
            }
            finishInstance();
        } else if (ElementNameIs(child, "node")) {
            // Goes through ReadNode, not straight to ReadNodeAtDepth, so the cancel, depth and
            // in-progress checks apply at each level. A null child is skipped and its siblings are
            // still read.
            if (KrzNode* childNode = ReadNode(child)) node->AddChild(childNode);
        } else if (ElementNameIs(child, "instance_node")) {
            const KrzString nodeId = GetUrlId(child);
            if (KrzNode* instanced = ReadInstancedNode(nodeId.Text())) node->AddChild(instanced);
        } else if (ElementNameIs(child, "extra")) {
            for (xmlNodePtr technique = FindChildElement(child, "technique"); technique;
                 technique = FindChildElement(child, "technique", technique)) {
                const KrzString profile = GetAttribute(technique, "profile");
                // Extension data always goes to node, never to current, even when the instances
                // were spread over extra children.
                if (profile == "FCOLLADA") ReadNodeVisibility(technique, node);
                else if (profile == "YXO") ReadNodeVexoVisibility(technique, node);
                else if (profile == "KRZ") ReadNodeTarget(technique, node);
                else {
                    ReportWarning((KrzString("The unsupported technique element with profile \"") + profile +
                                   "\" in node element \"" + id + "\"")
                                      .Text());
                }
            }
        } else if (IsOneOf(child, {"lookat", "matrix", "rotate", "scale", "skew", "translate"})) {
            // The transform reader has taken these.
        } else {
            ReportError((KrzString("Structure ") + NameOf(child) + " unknown").Text());
        }
    }

    // Runs after the loop so that the document's own name and id replace the name taken from an
    // attribute.
    SetObjectNameAndId(node, name.Text(), id.Text());
    // Default attributes apply only if no instance supplied one. A JOINT then becomes a skeleton,
    // and another node becomes a null only if it has no children; a node that merely groups others
    // stays without an attribute.
    if (!node->GetNodeAttribute()) {
        if (AttributeEquals(element, "type", "JOINT")) {
            if (KrzSkeleton* skeleton = KrzSkeleton::Create(mScene, "")) {
                SetObjectNameAndId(skeleton, name.Text(), id.Text());
                skeleton->ChangeSkeletonType(2);
                node->SetNodeAttribute(skeleton);
            }
        } else if (node->GetChildCount() == 0) {
            if (KrzNull* null = KrzNull::Create(mScene, "")) node->SetNodeAttribute(null);
        }
    }
    if (!id.IsEmpty()) {
        auto inserted = mNodesById.Insert(id, node);
        // Assigning through the returned entry makes the latest node win when the id is already in
        // the map. Children are entered during the loop above, so a parent sharing a key with a
        // descendant replaces it.
        if (inserted.node) inserted.node->element.value = node;
    }
    if (!sid.IsEmpty()) {
        auto inserted = mNodesBySid.Insert(sid, node);
        if (inserted.node) inserted.node->element.value = node;
    }
    return node;
}

// Copies eye, interest and up vector to the camera and the matching rotation to the node. If the
// look-at cannot be read, both are left untouched.
void KrzColladaReader::ApplyCameraLookAt(xmlNodePtr element, KrzNode* node, KrzCamera* camera) noexcept
{
    KrzColladaLookAt lookAt;
    if (!ReadLookAt(element, lookAt)) return;
    camera->Position.SetVector({lookAt.eye.x, lookAt.eye.y, lookAt.eye.z});
    camera->InterestPosition.SetVector({lookAt.interest.x, lookAt.interest.y, lookAt.interest.z});
    camera->UpVector.SetVector({lookAt.up.x, lookAt.up.y, lookAt.up.z});
    const KrzVector4 rotation = lookAt.matrix.GetRotation();
    node->LclRotation.SetVector({rotation.x, rotation.y, rotation.z});
    camera->FocusSource.SetEnum(0);
    // The focus lies on the point of interest: an eye at (0, 0, 10) looking at the origin gives a
    // distance of 10.
    camera->FocusDistance.SetDouble((lookAt.eye - lookAt.interest).Length());
}

// Reads visibility as a number, so values between 0 and 1 are passed on as they are. If the
// element is repeated, the last one counts.
void KrzColladaReader::ReadNodeVisibility(xmlNodePtr technique, KrzNode* node) noexcept
{
    for (xmlNodePtr child = FirstChildElement(technique); child; child = NextSiblingElement(child)) {
        if (!ElementNameIs(child, "visibility")) {
            ReportWarning((KrzString("The unsupported element in node FCOLLADA extension: \"") + NameOf(child) + "\"").Text());
            continue;
        }
        KrzColladaText text(child);
        double value = 0.0;
        ParseDouble(text.GetText(), value);
        if (node) node->Visibility.SetDouble(value);
    }
}

void KrzColladaReader::ReadNodeVexoVisibility(xmlNodePtr technique, KrzNode* node) noexcept
{
    for (xmlNodePtr child = FirstChildElement(technique); child; child = NextSiblingElement(child)) {
        if (!ElementNameIs(child, "Vexo_Visibility")) {
            ReportWarning((KrzString("The unsupported element in node YXO extension: \"") + NameOf(child) + "\"").Text());
            continue;
        }
        // The value sits one level deeper, in the child whose sid is "visibility".
        xmlNodePtr value = FindChildByAttribute(child, "sid", "visibility", "");
        if (!value || !node) continue;
        const KrzString word = FirstWordOf(value);
        // Only the exact upper-case words count; for any other text the node keeps its current
        // visibility.
        if (word == "TRUE") node->Visibility.SetDouble(1.0);
        else if (word == "FALSE") node->Visibility.SetDouble(0.0);
    }
}

// Records which node should look at which target. Just the target's id is stored, so the target
// may appear later in the document than this node.
void KrzColladaReader::ReadNodeTarget(xmlNodePtr technique, KrzNode* node) noexcept
{
    for (xmlNodePtr child = FirstChildElement(technique); child; child = NextSiblingElement(child)) {
        if (!ElementNameIs(child, "target")) {
            ReportWarning((KrzString("The unsupported element in node KRZ extension: \"") + NameOf(child) + "\"").Text());
            continue;
        }
        const KrzString word = FirstWordOf(child);
        if (word.IsEmpty() || !node) continue;
        // Drops the first character, the "#" of a local reference: "#cam1" is stored as "cam1".
        const KrzString target = word.SubstringFrom(1);
        auto inserted = mLookAtTargets.Insert(node, target);
        // A node has one target at most; a further <target> element overwrites the earlier entry.
        if (inserted.node) inserted.node->element.value = target;
    }
}

} // namespace krzsdk
