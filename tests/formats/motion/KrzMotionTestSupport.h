// Shared set-up of the motion format tests: a manager, a scene, IO settings with every format's
// options, a private folder for the files a test writes, readers and writers driven as the
// importer and exporter drive them (with or without their options step), and read-backs of the
// marker nodes and their keys.
#pragma once

#include "krzsdk.h"
#include "formats/motion/KrzAoaMcdFormat.h"
#include "formats/motion/KrzMotionFormat.h"
#include "formats/motion/KrzTrcFormat.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include "KrzTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace krztest {

// The fixture gives each motion test its own folder, manager, scene and settings, and drives
// format readers and writers on them. The Read and Write templates run the open, options, document
// and close steps in order, and the named wrappers only pick the class and its extra flag.
// AddMarker and SetTake build a scene to export, while Node, Keys and ChildNames turn an imported
// one into plain values to compare. All of them work on the fixture's scene unless another is
// passed, and they share one settings object, so options set or read by one step are seen by the
// next until the set-up is made anew.
inline std::filesystem::path MotionSamplesFolder()
{
    return KrzSamplesFolder();
}

// One key of a marker node: translation x, y, z (centimetres) and occlusion at a key index.
struct MarkerKey {
    double time = 0.0;  // seconds
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // 1 for a gap and 0 for a valid sample after an import; Keys puts -1 where there is no
    // occlusion key at the index.
    double occlusion = 0.0;
};

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = std::make_unique<KrzTestFolder>("krz_motion");
        folder = scratch->Get();
        // The time mode is global to the process. It is saved before anything else runs and put
        // back in TearDown, so that a change made in between does not reach the next test.
        previousMode = krzsdk::KrzGetGlobalTimeMode();
        manager = krzsdk::KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = krzsdk::KrzScene::Create(manager, "scene");
        settings = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
        // Filled once for each value of the flag, since the tests set import and export options
        // alike and the setters below assert that the option exists.
        manager->FillIOSettings(settings, true);
        manager->FillIOSettings(settings, false);
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped at its assertion, and then there is no
        // manager to destroy.
        if (manager != nullptr) manager->Destroy();
        krzsdk::KrzSetGlobalTimeMode(previousMode);
        scratch.reset();
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    std::string WriteText(const std::string& name, const std::string& text) const
    {
        const std::string path = Path(name);
        KrzWriteTextFile(path, text);
        return path;
    }
    static std::string ReadText(const std::string& path) { return KrzReadTextFile(path); }
    // The names of the files in the test folder.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        // directory_iterator promises no order, so a test that expects more than one name has to
        // sort the result first.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }

    // As a plain import (OpenFile, ReadDocument, CloseFile), or with GetOptions first.
    template <typename Reader, typename... Extra>
    bool Read(const std::string& path, bool withOptions, krzsdk::KrzScene* into, Extra... extra)
    {
        // The reader reports into the fixture's status, which is why tests can print
        // status.Message() after a failed call.
        Reader reader(manager, 0, &status, extra...);
        reader.SetSettingsTree(settings);
        if (!reader.OpenFile(path.c_str())) return false;
        // This has to lie between opening and reading: it takes values such as rate and start from
        // the open file and puts them into the settings. A test that wants its own import options
        // to count passes false.
        if (withOptions && !reader.GetOptions(true)) return false;
        // The answer is kept so that the file is closed after a failed read as well, and the close
        // does not hide the failure.
        const bool read = reader.ReadDocument(into != nullptr ? into : scene);
        reader.CloseFile();
        return read;
    }
    bool ReadAoa(const std::string& path, bool withOptions = true, krzsdk::KrzScene* into = nullptr)
    {
        // One reader class serves both formats; the last argument is false for AOA and true for
        // MCD.
        return Read<krzsdk::KrzAoaMcdReader>(path, withOptions, into, false);
    }
    bool ReadMcd(const std::string& path, bool withOptions = true)
    {
        return Read<krzsdk::KrzAoaMcdReader>(path, withOptions, nullptr, true);
    }
    bool ReadTrc(const std::string& path, bool withOptions = true, krzsdk::KrzScene* into = nullptr)
    {
        return Read<krzsdk::KrzTrcReader>(path, withOptions, into);
    }

    // As a plain export (CreateFile, WriteDocument, CloseFile), or with GetWriteOptions first.
    template <typename Writer, typename... Extra>
    bool Write(const std::string& path, bool withOptions, krzsdk::KrzScene* from, Extra... extra)
    {
        Writer writer(manager, 0, &status, extra...);
        writer.SetSettingsTree(settings);
        // This step resets options: for TRC it turns both ExportGapsAsValidData and
        // ExportFromGlobalPosition off. The write wrappers therefore leave it out by default, or a
        // test would lose what it had just set.
        if (withOptions) writer.SetDefaultOptions();
        if (!writer.CreateFile(path.c_str())) return false;
        if (!writer.WriteDocument(from != nullptr ? from : scene)) return false;
        // The close gives the final answer, so a failure that shows only there still fails the
        // write.
        return writer.CloseFile();
    }
    bool WriteAoa(const std::string& path, bool withOptions = false, krzsdk::KrzScene* from = nullptr)
    {
        return Write<krzsdk::KrzAoaMcdWriter>(path, withOptions, from, false);
    }
    bool WriteTrc(const std::string& path, bool withOptions = false, krzsdk::KrzScene* from = nullptr)
    {
        return Write<krzsdk::KrzTrcWriter>(path, withOptions, from);
    }

    krzsdk::KrzNode* Node(const char* name, krzsdk::KrzScene* in = nullptr) const
    {
        krzsdk::KrzScene* where = in != nullptr ? in : scene;
        // Searches the whole tree and not just the root's children, since imported markers hang
        // below a reference node.
        return where->GetRootNode()->FindChild(name, true);
    }
    krzsdk::KrzAnimLayer* TakeLayer(const char* take, krzsdk::KrzScene* in = nullptr) const
    {
        krzsdk::KrzScene* where = in != nullptr ? in : scene;
        krzsdk::KrzAnimStack* stack = where->FindAnimStack(take);
        // Null for an unknown take, which Keys turns into an empty result.
        return stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    }
    // The keys of a marker node in the take's first layer; empty when it has no translation curves.
    std::vector<MarkerKey> Keys(krzsdk::KrzNode* node, const char* take, krzsdk::KrzScene* in = nullptr) const
    {
        std::vector<MarkerKey> keys;
        krzsdk::KrzAnimLayer* layer = TakeLayer(take, in);
        if (node == nullptr || layer == nullptr) return keys;
        krzsdk::KrzAnimCurve* x = node->LclTranslation.GetCurve(layer, "X");
        krzsdk::KrzAnimCurve* y = node->LclTranslation.GetCurve(layer, "Y");
        krzsdk::KrzAnimCurve* z = node->LclTranslation.GetCurve(layer, "Z");
        krzsdk::KrzMarker* marker = node->GetMarker();
        krzsdk::KrzAnimCurve* occlusion =
            marker != nullptr ? marker->GetOcclusionProperty().GetCurve(layer) : nullptr;
        // An empty result can mean a missing node, take or curve, so callers should check the size
        // before they index into it.
        if (x == nullptr || y == nullptr || z == nullptr) return keys;
        // The X curve sets the count and the times. Y and Z are read at the same index, which
        // holds as long as the three are keyed together, as AddMarker does.
        for (int i = 0; i < x->KeyGetCount(); ++i) {
            MarkerKey key;
            key.time = x->KeyGetTime(i).GetSecondDouble();
            key.x = x->KeyGetValue(i);
            key.y = y->KeyGetValue(i);
            key.z = z->KeyGetValue(i);
            // -1 is neither of the values the tests expect, so a missing occlusion curve or a
            // short one cannot pass for a visible marker or a gap.
            key.occlusion = occlusion != nullptr && i < occlusion->KeyGetCount() ? occlusion->KeyGetValue(i) : -1.0;
            keys.push_back(key);
        }
        return keys;
    }
    // The names of a node's children, in order.
    static std::vector<std::string> ChildNames(krzsdk::KrzNode* node)
    {
        std::vector<std::string> names;
        if (node == nullptr) return names;
        for (int i = 0; i < node->GetChildCount(); ++i) names.push_back(node->GetChild(i)->GetName());
        return names;
    }

    // The setters return void because ASSERT_TRUE needs that. It leaves only the setter: the
    // failure is recorded, but the calling test goes on.
    void SetImportCount(int count) { ASSERT_TRUE(settings->SetIntProp(krzsdk::KrzMotionOptions::ImportFrameCount, count)); }
    void SetImportRate(double rate) { ASSERT_TRUE(settings->SetDoubleProp(krzsdk::KrzMotionOptions::ImportFrameRate, rate)); }
    void SetExportCount(int count) { ASSERT_TRUE(settings->SetIntProp(krzsdk::KrzMotionOptions::ExportFrameCount, count)); }
    void SetExportRate(double rate) { ASSERT_TRUE(settings->SetDoubleProp(krzsdk::KrzMotionOptions::ExportFrameRate, rate)); }
    void SetBool(const char* path, bool value) { ASSERT_TRUE(settings->SetBoolProp(path, value)); }

    // A marked marker node under `parent` with its translation keyed at the given times (seconds)
    // in the scene's stack "take" (made when missing), optionally with occlusion keys.
    krzsdk::KrzNode* AddMarker(krzsdk::KrzNode* parent, const char* name, const std::vector<double>& times,
                               const std::vector<krzsdk::KrzVector4>& positions, const std::vector<double>& occluded = {})
    {
        using namespace krzsdk;
        // `positions` needs one entry for each time, and so does `occluded` unless it is empty;
        // the loop below indexes both by the time's index without checking.
        KrzNode* node = KrzNode::Create(manager, name);
        KrzMarker* marker = KrzMarker::Create(manager, "");
        marker->ChangeMarkerType(KrzMarker::Optical);
        node->SetNodeAttribute(marker);
        node->SetMarked(true);
        parent->AddChild(node);
        // Every marker goes into the same take, so markers from several calls are animated and
        // exported together.
        KrzAnimLayer* layer = KrzMotionTakeLayer(scene, "take");
        // The last argument creates the curve when it is missing. Keys leaves it out, so reading a
        // node does not add curves to it.
        KrzAnimCurve* curves[3] = {node->LclTranslation.GetCurve(layer, "X", nullptr, true),
                                   node->LclTranslation.GetCurve(layer, "Y", nullptr, true),
                                   node->LclTranslation.GetCurve(layer, "Z", nullptr, true)};
        // Without occlusion values no curve is made at all, which is a different case from a curve
        // full of zeros.
        KrzAnimCurve* occlusion = occluded.empty() ? nullptr : marker->GetOcclusionProperty().GetCurve(layer, true);
        for (std::size_t i = 0; i < times.size(); ++i) {
            KrzTimeValue time;
            time.SetSecondDouble(times[i]);
            // The loop index is also the key's index on the curve, so the times have to be passed
            // in rising order.
            KrzMotionSetKey(curves[0], static_cast<int>(i), time, positions[i].x);
            KrzMotionSetKey(curves[1], static_cast<int>(i), time, positions[i].y);
            KrzMotionSetKey(curves[2], static_cast<int>(i), time, positions[i].z);
            if (occlusion != nullptr) KrzMotionSetKey(occlusion, static_cast<int>(i), time, occluded[i], true);
        }
        return node;
    }
    // The take "take" spans [start, stop] seconds and is the active stack.
    void SetTake(double start, double stop)
    {
        krzsdk::KrzTimeValue from;
        krzsdk::KrzTimeValue to;
        from.SetSecondDouble(start);
        to.SetSecondDouble(stop);
        // Called only for its effect: it makes the take when missing, so that the next call finds
        // a stack of that name.
        krzsdk::KrzMotionTakeLayer(scene, "take");
        krzsdk::KrzMotionRecordTake(scene, "take", from, to);
    }

    std::unique_ptr<KrzTestFolder> scratch;
    std::filesystem::path folder;
    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    krzsdk::KrzIOSettings* settings = nullptr;
    krzsdk::KrzStatus status;
    krzsdk::KrzTimeMode previousMode = krzsdk::KrzTimeMode::Frames30;
};

} // namespace krztest
