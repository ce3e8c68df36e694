// Fixture of the COLLADA writer tests: a manager with a notification log and export settings, a
// scene and a private folder; the scene written by a writer as the exporter drives it, the written
// document parsed for inspection, and the file read back through the reader.
#pragma once

#include "../../io/KrzIOTestUtil.h"

#include "formats/collada/KrzColladaReader.h"
#include "formats/collada/KrzColladaWriter.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace krztest {

struct XmlDocDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocDeleter>;

inline std::string XmlName(xmlNodePtr element)
{
    return element && element->name ? reinterpret_cast<const char*>(element->name) : "";
}

inline std::string XmlText(xmlNodePtr element)
{
    if (!element) return "";
    xmlChar* text = xmlNodeGetContent(element);
    std::string result = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return result;
}

// The attribute's value; "<none>" when the element does not have it.
inline std::string XmlAttr(xmlNodePtr element, const char* name)
{
    if (!element) return "<none>";
    xmlChar* text = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
    if (!text) return "<none>";
    std::string result = reinterpret_cast<const char*>(text);
    xmlFree(text);
    return result;
}

inline std::vector<xmlNodePtr> XmlChildren(xmlNodePtr parent, const char* name = nullptr)
{
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && (!name || XmlName(child) == name)) children.push_back(child);
    }
    return children;
}

inline xmlNodePtr XmlChild(xmlNodePtr parent, const char* name)
{
    const std::vector<xmlNodePtr> children = XmlChildren(parent, name);
    return children.empty() ? nullptr : children.front();
}

// The names of the element children, joined by spaces.
inline std::string XmlChildNames(xmlNodePtr parent)
{
    std::string names;
    for (xmlNodePtr child : XmlChildren(parent)) {
        if (!names.empty()) names += ' ';
        names += XmlName(child);
    }
    return names;
}

// Every element of that name below `parent`, in document order.
inline void XmlCollect(xmlNodePtr parent, const char* name, std::vector<xmlNodePtr>& out)
{
    for (xmlNodePtr child : XmlChildren(parent)) {
        if (XmlName(child) == name) out.push_back(child);
        XmlCollect(child, name, out);
    }
}

class ColladaWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = krzsdk::KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        manager->CreateNotificationLog("", "");
        scene = krzsdk::KrzScene::Create(manager, "scene");
        settings = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
        manager->FillIOSettings(settings, false);
        manager->FillIOSettings(settings, true);
        folder = TempPath("collada_writer");
        std::filesystem::create_directories(folder);
        path = folder + "/out.dae";
    }
    void TearDown() override
    {
        document.reset();
        manager->Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void SetOption(const char* name, bool value)
    {
        settings->SetBoolProp((std::string("Export|AdvOptGrp|Collada|") + name).c_str(), value);
    }
    void SetFrameRate(double rate) { settings->SetDoubleProp("Export|AdvOptGrp|Collada|FrameRate", rate); }

    // Writes the scene as the exporter does and parses the result; false when any step failed.
    bool Export(krzsdk::KrzScene* from = nullptr, const std::string& target = "")
    {
        document.reset();
        status = krzsdk::KrzStatus();
        const std::string file = target.empty() ? path : target;
        krzsdk::KrzColladaWriter writer(manager, 0, &status);
        writer.SetSettingsTree(settings);
        if (!writer.CreateFile(file.c_str())) return false;
        const bool written = writer.WriteDocument(from ? from : scene);
        writer.CloseFile();
        if (!written) return false;
        document.reset(xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS));
        return document != nullptr;
    }
    std::string FileText(const std::string& file = "") const
    {
        std::ifstream in(file.empty() ? path : file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    xmlNodePtr Root() const { return document ? xmlDocGetRootElement(document.get()) : nullptr; }
    std::vector<xmlNodePtr> All(const char* name) const
    {
        std::vector<xmlNodePtr> found;
        XmlCollect(Root(), name, found);
        return found;
    }
    xmlNodePtr First(const char* name) const
    {
        const std::vector<xmlNodePtr> found = All(name);
        return found.empty() ? nullptr : found.front();
    }
    // The first element of that name whose attribute has the value.
    xmlNodePtr Find(const char* name, const char* attribute, const std::string& value) const
    {
        for (xmlNodePtr element : All(name)) {
            if (XmlAttr(element, attribute) == value) return element;
        }
        return nullptr;
    }
    // The "node" element written for a node name.
    xmlNodePtr NodeElement(const char* name) const { return Find("node", "name", name); }

    // Reads the written file into a new scene; null when the read failed.
    krzsdk::KrzScene* ReadBack()
    {
        krzsdk::KrzScene* read = krzsdk::KrzScene::Create(manager, "read");
        krzsdk::KrzStatus readStatus;
        krzsdk::KrzColladaReader reader(manager, 0, &readStatus);
        if (!reader.OpenFile(path.c_str()) || !reader.ReadDocument(read)) return nullptr;
        reader.CloseFile();
        return read;
    }

    int DetailCount() const
    {
        krzsdk::KrzNotificationLog* log = manager->GetNotificationLog();
        return log ? log->GetDetailCount(krzsdk::KrzNotificationLog::ReadingOrWritingFile) : 0;
    }
    // Later calls of Messages and Logged see only what is logged from now on.
    void ClearMessages() { messageMark = DetailCount(); }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        krzsdk::KrzNotificationLog* log = manager->GetNotificationLog();
        const int count = DetailCount();
        for (int i = messageMark; i < count; ++i) {
            const char* text = log->GetDetail(krzsdk::KrzNotificationLog::ReadingOrWritingFile, i);
            texts.push_back(text ? text : "");
        }
        return texts;
    }
    bool Logged(const std::string& part) const
    {
        for (const std::string& text : Messages()) {
            if (text.find(part) != std::string::npos) return true;
        }
        return false;
    }

    // The scene's node of that name below the root; null when none.
    krzsdk::KrzNode* Node(const char* name, krzsdk::KrzScene* in = nullptr) const
    {
        return (in ? in : scene)->GetRootNode()->FindChild(name, true);
    }
    krzsdk::KrzNode* AddNode(const char* name, krzsdk::KrzNode* parent = nullptr)
    {
        krzsdk::KrzNode* node = krzsdk::KrzNode::Create(scene, name);
        (parent ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    // A node holding a unit cube of six quadrilaterals (eight control points).
    krzsdk::KrzMesh* AddCube(const char* name, krzsdk::KrzNode** nodeOut = nullptr)
    {
        krzsdk::KrzNode* node = AddNode(name);
        krzsdk::KrzMesh* mesh = krzsdk::KrzMesh::Create(scene, (std::string(name) + "Shape").c_str());
        mesh->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) {
            mesh->SetControlPointAt(krzsdk::KrzVector4(i & 1 ? 1.0 : 0.0, i & 2 ? 1.0 : 0.0, i & 4 ? 1.0 : 0.0), i);
        }
        static const int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& face : kFaces) {
            mesh->OpenPolygon();
            for (int corner : face) mesh->AppendPolygonCorner(corner);
            mesh->ClosePolygon();
        }
        node->SetNodeAttribute(mesh);
        if (nodeOut) *nodeOut = node;
        return mesh;
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    krzsdk::KrzIOSettings* settings = nullptr;
    krzsdk::KrzStatus status;
    std::string folder;
    std::string path;
    XmlDocument document;
    int messageMark = 0;
};

} // namespace krztest
