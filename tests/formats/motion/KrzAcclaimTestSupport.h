// Shared set-up of the ASF and AMC tests: the motion fixture with the Acclaim readers and writers
// driven as the importer and exporter drive them, engines with their messages collected, and a
// small skeleton file to build cases on.
#pragma once

#include "KrzMotionTestSupport.h"

#include "formats/motion/KrzAmcEngine.h"
#include "formats/motion/KrzAmcFormat.h"
#include "formats/motion/KrzAsfEngine.h"
#include "formats/motion/KrzAsfFormat.h"
#include "formats/motion/KrzAsfScene.h"
#include "scene/animation/filters/KrzCurveFilter.h"

#include <string>
#include <vector>

namespace krztest {

// Messages of the engines in a test (the callbacks take no context).
inline std::vector<std::string>& AcclaimMessages()
{
    static std::vector<std::string> messages;
    return messages;
}
inline void CollectAcclaimMessage(const char* text)
{
    AcclaimMessages().push_back(text);
}

// A root with tx ty tz rx ry rz, then `bones` text inside ":bonedata", then `hierarchy` (when not
// empty) as the lines of a ":hierarchy" block.
inline std::string AsfText(const std::string& bones, const std::string& hierarchy = "",
                           const std::string& units = "  mass 1.0\n  length 1.0\n  angle deg\n")
{
    std::string text = ":version 1.10\n:name test\n:units\n" + units +
                       ":documentation\n  made by a test\n:root\n  order TX TY TZ RX RY RZ\n  axis XYZ\n"
                       "  position 0 0 0\n  orientation 0 0 0\n:bonedata\n" +
                       bones;
    if (!hierarchy.empty()) text += ":hierarchy\n  begin\n" + hierarchy + "  end\n";
    return text;
}

// One bone block.
inline std::string AsfBone(const std::string& name, const std::string& dof = "dof rx ry rz",
                           const std::string& limits = "", const std::string& direction = "0 1 0",
                           const std::string& length = "1", const std::string& axis = "0 0 0 XYZ")
{
    std::string text = "  begin\n    id 1\n    name " + name + "\n    direction " + direction + "\n    length " + length +
                       "\n    axis " + axis + "\n";
    if (!dof.empty()) text += "    " + dof + "\n";
    if (!limits.empty()) text += "    " + limits + "\n";
    return text + "  end\n";
}

class AcclaimTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        AcclaimMessages().clear();
        previousFilter = krzsdk::KrzFilterSettings::GetRotationFilterKind();
        previousReduction = krzsdk::KrzFilterSettings::GetConstantKeyReducerEnabled();
    }
    void TearDown() override
    {
        krzsdk::KrzFilterSettings::SetRotationFilterKind(previousFilter);
        krzsdk::KrzFilterSettings::SetConstantKeyReducerEnabled(previousReduction);
        MotionTest::TearDown();
    }

    // The model of an ASF text read by the engine with messages on; null when the read failed.
    krzsdk::KrzAsfScene* ParseAsf(const std::string& text, bool removeWithoutDof = false, bool tIn = true,
                                  bool rIn = true)
    {
        const std::string path = WriteText("parse.asf", text);
        krzsdk::KrzAsfEngine engine(true);
        engine.SetWarningCallback(&CollectAcclaimMessage);
        engine.SetErrorCallback(&CollectAcclaimMessage);
        if (!engine.Open(path.c_str(), "r")) return nullptr;
        krzsdk::KrzAsfScene* model = krzsdk::KrzAsfScene::Create();
        if (!engine.ReadScene(model, removeWithoutDof, tIn, rIn)) {
            model->Destroy();
            return nullptr;
        }
        models.push_back(model);
        return model;
    }
    bool HasMessage(const std::string& text) const
    {
        for (const std::string& message : AcclaimMessages())
            if (message.find(text) != std::string::npos) return true;
        return false;
    }
    int CountMessages(const std::string& text) const
    {
        int count = 0;
        for (const std::string& message : AcclaimMessages())
            if (message.find(text) != std::string::npos) ++count;
        return count;
    }

    bool ReadAsf(const std::string& path, bool withOptions = false, krzsdk::KrzScene* into = nullptr)
    {
        return Read<krzsdk::KrzAsfReader>(path, withOptions, into);
    }
    bool ReadAmc(const std::string& path, bool withOptions = true, krzsdk::KrzScene* into = nullptr)
    {
        return Read<krzsdk::KrzAmcReader>(path, withOptions, into);
    }
    bool WriteAsf(const std::string& path, bool withOptions = false, krzsdk::KrzScene* from = nullptr)
    {
        return Write<krzsdk::KrzAsfWriter>(path, withOptions, from);
    }
    bool WriteAmc(const std::string& path, bool withOptions = false, krzsdk::KrzScene* from = nullptr)
    {
        return Write<krzsdk::KrzAmcWriter>(path, withOptions, from);
    }
    krzsdk::KrzAsfScene* ImportModel() const { return settings->GetImportInfo().GetAsfScene(); }
    krzsdk::KrzAsfScene* ExportModel() const { return settings->GetExportInfo().GetAsfScene(); }

    // The curve of a node's Lcl Translation (0) or Lcl Rotation (1) channel in a take.
    krzsdk::KrzAnimCurve* Curve(krzsdk::KrzNode* node, int kind, const char* channel, const char* take,
                                krzsdk::KrzScene* in = nullptr) const
    {
        krzsdk::KrzAnimLayer* layer = TakeLayer(take, in);
        if (node == nullptr || layer == nullptr) return nullptr;
        return (kind == 0 ? node->LclTranslation : node->LclRotation).GetCurve(layer, channel);
    }

    ~AcclaimTest() override
    {
        for (krzsdk::KrzAsfScene* model : models) model->Destroy();
    }

    std::vector<krzsdk::KrzAsfScene*> models;
    int previousFilter = 2;
    bool previousReduction = true;
};

} // namespace krztest
