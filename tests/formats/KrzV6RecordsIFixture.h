// Fixture of the version 6 model, attribute, geometry and parametric record tests: hand-built
// "Model" and "Geometry" object records in either encoding, and scenes written through the
// registry's version 6 entries and read back through the importer.
#pragma once

#include "KrzV6FixtureSupport.h"

#include "scene/scene/KrzNode.h"

#include <cstring>

namespace krztest {

class V6RecordsTest : public V6FileTest {
protected:
    // One object record "<typeWord>::<name>" with its subtype; `body` fills its block.
    static void Record(krzsdk::KrzFieldFile& file, const char* typeWord, const char* name, const char* subtype,
                       const std::function<void(krzsdk::KrzFieldFile&)>& body)
    {
        file.BeginWriteField(typeWord);
        file.PutString((std::string(typeWord) + "::" + name).c_str());
        file.PutString(subtype);
        file.BeginWriteBlock();
        if (body) body(file);
        file.EndWriteBlockAndField();
    }

    // A file whose "Objects" hold the records that `objects` writes, the types listed.
    std::string ObjectsFile(const char* name, bool binary, const std::vector<const char*>& types,
                            const std::function<void(krzsdk::KrzFieldFile&)>& objects)
    {
        return HandFile(name, binary, [&](krzsdk::KrzFieldFile& file) {
            WriteV6Definitions(file, types);
            file.BeginWriteField("Objects");
            file.BeginWriteBlock();
            objects(file);
            file.EndWriteBlockAndField();
            // Every writer closes with the connections, none here.
            file.BeginWriteField("Connections");
            file.BeginWriteBlock();
            file.EndWriteBlockAndField();
        });
    }

    // A scene read from the file by the reader itself (null, with a failure, when it fails).
    krzsdk::KrzScene* ReadScene(const std::string& path)
    {
        krzsdk::KrzScene* scene = krzsdk::KrzScene::Create(manager, "read");
        EXPECT_TRUE(Read(scene, path)) << status.Message();
        return scene;
    }

    // Written through the registry entry of the encoding and imported into a new scene.
    krzsdk::KrzScene* RoundTrip(krzsdk::KrzScene* scene, bool ascii, const char* version = "")
    {
        const std::string path = Path(ascii ? "round-ascii.krz" : "round-binary.krz");
        krzsdk::KrzExporter* writer = krzsdk::KrzExporter::Create(manager, "writer");
        const int id = manager->GetFormatRegistry()->WriterIndexForDescription(ascii ? "KRZ 6.0 ascii (*.krz)"
                                                                                     : "KRZ 6.0 binary (*.krz)");
        EXPECT_GE(id, 0);
        EXPECT_TRUE(writer->Setup(path.c_str(), id, settings));
        writer->SetFileVersion(krzsdk::KrzString(version), 0);
        EXPECT_TRUE(writer->Export(scene)) << writer->GetStatus().Message();
        writer->Destroy();
        krzsdk::KrzImporter* reader = krzsdk::KrzImporter::Create(manager, "reader");
        EXPECT_TRUE(reader->Setup(path.c_str(), -1, settings));
        krzsdk::KrzScene* copy = krzsdk::KrzScene::Create(manager, "copy");
        EXPECT_TRUE(reader->Import(copy)) << reader->GetStatus().Message();
        reader->Destroy();
        return copy;
    }

    // A node under the scene's root holding the attribute (none for null).
    static krzsdk::KrzNode* AddNode(krzsdk::KrzScene* scene, const char* name, krzsdk::KrzNodeAttribute* attribute)
    {
        krzsdk::KrzNode* node = krzsdk::KrzNode::Create(scene, name);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        scene->GetRootNode()->AddChild(node);
        return node;
    }
};

} // namespace krztest
