// Fixture of the COLLADA reader tests: a manager with a notification log, a scene and a temporary
// folder; a document text written there and read by a reader; the texts the read logged.
#pragma once

#include "../../io/KrzIOTestUtil.h"

#include "formats/collada/KrzColladaReader.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace krztest {

// A whole document around `body` (libraries) and the nodes of the visual scene "vs".
inline std::string ColladaDocument(const std::string& libraries, const std::string& nodes,
                                   const std::string& asset = "", const char* version = "1.4.1")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\"";
    if (version) text += std::string(" version=\"") + version + "\"";
    text += ">\n";
    if (!asset.empty()) text += "<asset>" + asset + "</asset>\n";
    text += libraries;
    text += "<library_visual_scenes><visual_scene id=\"vs\" name=\"Scene\">" + nodes +
            "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#vs\"/></scene>\n</COLLADA>\n";
    return text;
}

// A <geometry> holding a unit quad (four points) under `id`, with `primitives` after <vertices>.
inline std::string QuadGeometry(const char* id, const std::string& primitives, const std::string& extraSources = "")
{
    return std::string("<geometry id=\"") + id + "\" name=\"" + id + "\"><mesh>"
           "<source id=\"" + id + "-pos\"><float_array id=\"" + id + "-pos-a\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0</float_array>"
           "<technique_common><accessor source=\"#" + id + "-pos-a\" count=\"4\" stride=\"3\"/></technique_common></source>" +
           extraSources + "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-pos\"/></vertices>" +
           primitives + "</mesh></geometry>";
}

class ColladaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = krzsdk::KrzManager::Create();
        manager->CreateNotificationLog("", "");
        scene = krzsdk::KrzScene::Create(manager, "scene");
        folder = TempPath("collada");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        DropReader();
        manager->Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void DropReader()
    {
        krzsdk::KrzDestroyFormatHandler(reader);
        reader = nullptr;
    }

    std::string Write(const std::string& text, const char* name = "doc.dae")
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Opens and reads the text into the scene; the result of ReadDocument (false when the open
    // failed).
    bool Read(const std::string& text, const char* name = "doc.dae")
    {
        DropReader();
        status = krzsdk::KrzStatus();
        reader = krzsdk::KrzNewFormatHandler<krzsdk::KrzColladaReader>(manager, 0, &status);
        const std::string path = Write(text, name);
        if (!reader->OpenFile(path.c_str())) return false;
        return reader->ReadDocument(scene);
    }

    // Every detail the log holds for the reading category.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        krzsdk::KrzNotificationLog* log = manager->GetNotificationLog();
        const int count = log ? log->GetDetailCount(krzsdk::KrzNotificationLog::ReadingOrWritingFile) : 0;
        for (int i = 0; i < count; ++i) {
            const char* text = log->GetDetail(krzsdk::KrzNotificationLog::ReadingOrWritingFile, i);
            texts.push_back(text ? text : "");
        }
        return texts;
    }
    int CountMessages(const std::string& part) const
    {
        int n = 0;
        for (const std::string& text : Messages()) n += text.find(part) != std::string::npos;
        return n;
    }
    bool Logged(const std::string& part) const { return CountMessages(part) > 0; }

    // The scene's node of that name; null when none.
    krzsdk::KrzNode* Node(const char* name) const
    {
        krzsdk::KrzNode* root = scene->GetRootNode();
        if (root && std::strcmp(root->GetName(), name) == 0) return root;
        return root ? root->FindChild(name, true) : nullptr;
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    krzsdk::KrzColladaReader* reader = nullptr;
    krzsdk::KrzStatus status;
    std::string folder;
};

} // namespace krztest
