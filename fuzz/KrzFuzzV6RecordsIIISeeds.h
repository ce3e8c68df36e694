// Seeds of the version 6 records of header blocks, references, settings, cameras, deformers,
// poses, characters and constraints: a written scene holding them and hand-made files with the
// counts, matrices and names a file may get wrong. Shared by the version 6 reader targets.
#pragma once

#include "KrzFuzzSeeds.h"

#include "formats/native6/KrzFormatWriterV6.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace krzfuzz {

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scene with scene information, fog and shadow planes, a skin with a cluster, a bind pose, a
// selection set, a character with a link and a parent constraint.
inline krzsdk::KrzScene* RecordsIIIScene(krzsdk::KrzManager* manager)
{
    using namespace krzsdk;
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
    info->mTitle = KrzString("title");
    scene->SetDocumentInfo(info);
    KrzSceneLightSettings* light = scene->GetSceneLightSettings();
    light->SetFogEnable(true);
    light->SetFogEnd(3000.0);
    light->SetFogStart(2000.0);
    light->AddShadowPlane(KrzShadowPlane());
    KrzNode* bone = KrzNode::Create(scene, "bone");
    scene->GetRootNode()->AddChild(bone);
    KrzSkin::Create(scene, "skin");
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    cluster->AddControlPointIndex(1, 0.5);
    KrzPose* pose = KrzPose::Create(scene, "bind");
    pose->SetPoseType(true);
    pose->Add(bone, KrzGeneralMatrix());
    scene->AddPose(pose);
    KrzSelectionNode* selection = KrzSelectionNode::Create(scene, "sel");
    selection->mVertexIndexArray.Add(3);
    KrzSelectionSet* set = KrzSelectionSet::Create(scene, "set");
    set->GetRootProperty().ConnectSourceObject(selection);
    KrzCharacter* character = scene->GetCharacter(scene->CreateCharacter("hero"));
    if (character != nullptr) {
        KrzCharacterLink link;
        character->GetCharacterLink(0, &link);
        link.node = bone;
        link.templateName = KrzString("Hips");
        link.hasRotationSpace = true;
        character->SetCharacterLink(0, link);
    }
    KrzNode* child = KrzNode::Create(scene, "child");
    scene->GetRootNode()->AddChild(child);
    KrzConstraintParent* parent = KrzConstraintParent::Create(scene, "parent");
    parent->SetConstrainedObject(child);
    parent->AddConstraintSource(bone);
    return scene;
}

// Writes the seeds `prefix`-0 ... with the first byte `flag`; false when one could not be made.
inline bool WriteRecordsIIISeeds(const char* folder, krzsdk::KrzManager* manager, krzsdk::KrzExporter* exporter,
                                 const std::string& prefix, char flag)
{
    using namespace krzsdk;
    const std::string temporary = std::string(folder) + "/records-iii.tmp.krz";
    bool ok = true;
    int index = 0;
    auto keep = [&] {
        const std::string bytes = std::string(1, flag) + ReadWholeFile(temporary);
        ok = WriteSeed(folder, prefix + "-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
    };
    KrzScene* scene = RecordsIIIScene(manager);
    for (std::int32_t kind : {0, 1}) {
        KrzStatus status;
        KrzFormatWriterV6 writer(manager, exporter, 0, &status);
        writer.SetFileKind(kind);
        ok = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile() && ok;
        keep();
    }
    scene->Destroy(true);
    auto hand = [&](const std::function<void(KrzFieldFile&)>& first, const std::function<void(KrzFieldFile&)>& summary) {
        KrzStatus status;
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 6100;
        if (!file.CreateFile(temporary.c_str(), nullptr, true, false, &info)) {
            ok = false;
            return;
        }
        first(file);
        if (summary) {
            file.EndSection();
            if (file.BeginAppendSection()) {
                file.BeginWriteField("Summary");
                file.BeginWriteBlock();
                summary(file);
                file.EndWriteBlockAndField();
            }
        }
        ok = file.CloseWithEmbeddedData(nullptr, nullptr) && ok;
        keep();
    };
    // Counts beyond the fields present, a cut matrix, references with a three-document chain and a
    // summary without content counts.
    hand(
        [](KrzFieldFile& file) {
            file.BeginWriteField("References");
            file.BeginWriteBlock();
            file.BeginWriteField("Reference");
            file.PutString("Reference_1");
            file.PutString("External");
            file.BeginWriteBlock();
            file.WriteStringField("Object", "Model::x");
            for (const char* name : {"A", "B", "C"}) {
                file.BeginWriteField("Document");
                file.PutString(name);
                file.BeginWriteBlock();
            }
            for (int i = 0; i < 3; ++i) file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            file.BeginWriteField("Objects");
            file.BeginWriteBlock();
            file.BeginWriteField("Pose");
            file.PutString("Pose::p");
            file.PutString("BindPose");
            file.BeginWriteBlock();
            file.WriteIntField("NbPoseNodes", 2147483647);
            file.BeginWriteField("PoseNode");
            file.BeginWriteBlock();
            file.WriteStringField("Node", "Model::x");
            file.WriteDoubleField("Matrix", 1.0);
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            file.BeginWriteField("Version5");
            file.BeginWriteBlock();
            file.BeginWriteField("ShadowPlanes");
            file.BeginWriteBlock();
            file.WriteIntField("Count", 2147483647);
            file.WriteDoubleField("Plane", 1.0);
            file.EndWriteBlockAndField();
            file.BeginWriteField("Settings");
            file.BeginWriteBlock();
            file.WriteStringField("FrameRate", "0.0");
            file.WriteIntField("TimeMode", 77);
            file.WriteIntField("ReferenceTimeIndex", 9);
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
        },
        [](KrzFieldFile& file) {
            file.WriteIntField("Version", 101);
            file.WriteIntField("Template", 1);
        });
    std::remove(temporary.c_str());
    return ok;
}

} // namespace krzfuzz
