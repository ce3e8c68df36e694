// Seeds of the version 6 records of header blocks, references, settings, cameras, deformers,
// poses, characters and constraints: a written scene holding them (or, for a target with a short
// -max_len, small written scenes holding one each) and hand-made files with the counts, matrices
// and names a file may get wrong. Shared by the version 6 reader targets.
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
#include <set>
#include <string>
#include <string_view>

namespace krzfuzz {

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records, each added to a scene on its own so that a seed may hold one of them.
inline void AddSceneInformation(krzsdk::KrzManager* manager, krzsdk::KrzScene* scene)
{
    using namespace krzsdk;
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
    info->mTitle = KrzString("title");
    scene->SetDocumentInfo(info);
    KrzSceneLightSettings* light = scene->GetSceneLightSettings();
    light->SetFogEnable(true);
    light->SetFogEnd(3000.0);
    light->SetFogStart(2000.0);
    light->AddShadowPlane(KrzShadowPlane());
}

inline krzsdk::KrzNode* AddBone(krzsdk::KrzScene* scene)
{
    krzsdk::KrzNode* bone = krzsdk::KrzNode::Create(scene, "bone");
    scene->GetRootNode()->AddChild(bone);
    return bone;
}

inline void AddSkin(krzsdk::KrzScene* scene)
{
    krzsdk::KrzSkin::Create(scene, "skin");
    krzsdk::KrzCluster* cluster = krzsdk::KrzCluster::Create(scene, "cluster");
    cluster->AddControlPointIndex(1, 0.5);
}

inline void AddBindPose(krzsdk::KrzScene* scene, krzsdk::KrzNode* bone)
{
    krzsdk::KrzPose* pose = krzsdk::KrzPose::Create(scene, "bind");
    pose->SetPoseType(true);
    pose->Add(bone, krzsdk::KrzGeneralMatrix());
    scene->AddPose(pose);
}

inline void AddSelectionSet(krzsdk::KrzScene* scene)
{
    krzsdk::KrzSelectionNode* selection = krzsdk::KrzSelectionNode::Create(scene, "sel");
    selection->mVertexIndexArray.Add(3);
    krzsdk::KrzSelectionSet* set = krzsdk::KrzSelectionSet::Create(scene, "set");
    set->GetRootProperty().ConnectSourceObject(selection);
}

inline void AddCharacter(krzsdk::KrzScene* scene, krzsdk::KrzNode* bone)
{
    krzsdk::KrzCharacter* character = scene->GetCharacter(scene->CreateCharacter("hero"));
    if (character == nullptr) return;
    krzsdk::KrzCharacterLink link;
    character->GetCharacterLink(0, &link);
    link.node = bone;
    link.templateName = krzsdk::KrzString("Hips");
    link.hasRotationSpace = true;
    character->SetCharacterLink(0, link);
}

inline void AddParentConstraint(krzsdk::KrzScene* scene, krzsdk::KrzNode* bone)
{
    krzsdk::KrzNode* child = krzsdk::KrzNode::Create(scene, "child");
    scene->GetRootNode()->AddChild(child);
    krzsdk::KrzConstraintParent* parent = krzsdk::KrzConstraintParent::Create(scene, "parent");
    parent->SetConstrainedObject(child);
    parent->AddConstraintSource(bone);
}

// A scene with scene information, fog and shadow planes, a skin with a cluster, a bind pose, a
// selection set, a character with a link and a parent constraint.
inline krzsdk::KrzScene* RecordsIIIScene(krzsdk::KrzManager* manager)
{
    krzsdk::KrzScene* scene = krzsdk::KrzScene::Create(manager, "scene");
    AddSceneInformation(manager, scene);
    krzsdk::KrzNode* bone = AddBone(scene);
    AddSkin(scene);
    AddBindPose(scene, bone);
    AddSelectionSet(scene);
    AddCharacter(scene, bone);
    AddParentConstraint(scene, bone);
    return scene;
}

// Keeps, of each property block of a text file, the first property of each type and drops the
// others: an object writes every property it has, most of them of a few types, and a seed that
// holds them all costs a fuzz run more than what it adds.
inline std::string KeepOnePropertyOfEachType(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    bool inBlock = false;
    int depth = 0;         // of blocks nested in a property
    bool dropping = false; // the property whose nested block is being passed over is dropped
    std::set<std::string> types;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        start = end;
        std::string_view trimmed = line;
        while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
            trimmed.remove_suffix(1);
        const bool opens = !trimmed.empty() && trimmed.back() == '{';
        bool keep = true;
        if (!inBlock) {
            if (opens && trimmed.rfind("Properties60:", 0) == 0) {
                inBlock = true;
                types.clear();
            }
        } else if (depth > 0) {
            keep = !dropping;
            if (opens) ++depth;
            if (trimmed == "}") --depth;
        } else if (trimmed == "}") {
            inBlock = false;
        } else if (trimmed.rfind("Property:", 0) == 0) {
            // Property: "name", "type", "flags", value
            const std::size_t nameEnd = trimmed.find('"', trimmed.find('"') + 1);
            const std::size_t typeStart = nameEnd == std::string_view::npos ? nameEnd : trimmed.find('"', nameEnd + 1);
            const std::size_t typeEnd = typeStart == std::string_view::npos ? typeStart : trimmed.find('"', typeStart + 1);
            if (typeEnd != std::string_view::npos)
                keep = types.insert(std::string(trimmed.substr(typeStart + 1, typeEnd - typeStart - 1))).second;
            if (opens) {
                depth = 1;
                dropping = !keep;
            }
        }
        if (keep) kept.append(line);
    }
    return kept;
}

// Writes the seeds `prefix`-0 ... with the first byte `flag`; false when one could not be made.
// With `largest` above 0 the records go one to a seed (with what each needs) and all together in one
// more, in the text form with one property of each type per property block, and one to a seed in
// the binary form where that fits, so that every seed fits in `largest` bytes (the target's
// -max_len): a text seed that does not fails.
inline bool WriteRecordsIIISeeds(const char* folder, krzsdk::KrzManager* manager, krzsdk::KrzExporter* exporter,
                                 const std::string& prefix, char flag, std::size_t largest = 0)
{
    using namespace krzsdk;
    const std::string temporary = std::string(folder) + "/records-iii.tmp.krz";
    bool ok = true;
    int index = 0;
    auto keepBytes = [&](const std::string& file) {
        const std::string bytes = std::string(1, flag) + file;
        const std::string name = prefix + "-" + std::to_string(index++);
        if (largest > 0 && bytes.size() > largest) {
            std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(), largest);
            ok = false;
        }
        ok = WriteSeed(folder, name, bytes.data(), bytes.size()) && ok;
    };
    auto keep = [&] { keepBytes(ReadWholeFile(temporary)); };
    auto write = [&](KrzScene* scene, std::int32_t kind) {
        KrzStatus status;
        KrzFormatWriterV6 writer(manager, exporter, 0, &status);
        writer.SetFileKind(kind);
        const bool written = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
        ok = written && ok;
        return written ? ReadWholeFile(temporary) : std::string();
    };
    if (largest == 0) {
        KrzScene* scene = RecordsIIIScene(manager);
        for (std::int32_t kind : {0, 1}) {
            write(scene, kind);
            keep();
        }
        scene->Destroy(true);
    } else {
        const std::function<void(KrzScene*)> features[] = {
            [&](KrzScene* scene) { AddSceneInformation(manager, scene); },
            [](KrzScene* scene) { AddSkin(scene); },
            [](KrzScene* scene) { AddBindPose(scene, AddBone(scene)); },
            [](KrzScene* scene) { AddSelectionSet(scene); },
            [](KrzScene* scene) { AddCharacter(scene, AddBone(scene)); },
            [](KrzScene* scene) { AddParentConstraint(scene, AddBone(scene)); },
        };
        // All of them in one scene as well, for what they do together (connections between them).
        KrzScene* whole = RecordsIIIScene(manager);
        keepBytes(KeepOnePropertyOfEachType(write(whole, 0)));
        whole->Destroy(true);
        for (const auto& feature : features) {
            KrzScene* scene = KrzScene::Create(manager, "scene");
            feature(scene);
            keepBytes(KeepOnePropertyOfEachType(write(scene, 0)));
            const std::string binary = write(scene, 1);
            if (binary.size() < largest) keepBytes(binary);
            scene->Destroy(true);
        }
    }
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
