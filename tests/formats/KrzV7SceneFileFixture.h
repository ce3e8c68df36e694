// Whole-file fixtures of the version 7 record tests: a manager with standard IO settings shared by
// an exporter and an importer, a temporary folder, a document written by the version 7 writer (any
// mode and version name) and a file read back into a new document, plus the "Definitions" section
// of hand-made files.
#pragma once

#include "../io/KrzIOTestUtil.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace krztest {

// Creates a file of version 7500 (binary or text) at path, for records written one by one.
inline bool CreateV7File(krzsdk::KrzFieldFile& file, const std::string& path, bool binary)
{
    file.SetVersion7Mode(true);
    krzsdk::KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    return file.CreateFile(path.c_str(), nullptr, binary, false, &info);
}

// "Definitions" naming each type word once with a count of 1: the reader visits only the records
// of the type words listed there.
inline void WriteV7Definitions(krzsdk::KrzFieldFile& file, const std::vector<const char*>& typeWords)
{
    file.BeginWriteField("Definitions");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteIntField("Count", static_cast<std::int32_t>(typeWords.size()));
    for (const char* word : typeWords) {
        file.BeginWriteField("ObjectType");
        file.PutString(word);
        file.BeginWriteBlock();
        file.WriteIntField("Count", 1);
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
}

class V7SceneFileTest : public ::testing::Test {
protected:
    // Writer modes.
    enum Form : std::int32_t { Text = 0, Binary = 1 };

    void SetUp() override
    {
        manager = krzsdk::KrzManager::Create();
        settings = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
        krzsdk::KrzBuildStandardIOSettings(settings, false);
        krzsdk::KrzBuildStandardIOSettings(settings, true);
        exporter = krzsdk::KrzExporter::Create(manager, "exporter");
        exporter->SetIOSettings(settings);
        importer = krzsdk::KrzImporter::Create(manager, "importer");
        importer->SetIOSettings(settings);
        folder = TempPath("v7scene");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        manager->Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string Path(const std::string& name) const { return folder + "/" + name; }

    // Writes the document with the writer of that mode and version name (a fixed creation time,
    // so equal scenes give equal bytes).
    std::string Write(krzsdk::KrzDocument* document, Form form, const char* version = "", const char* name = "scene.krz")
    {
        static const std::int32_t kClock[7] = {2024, 5, 6, 7, 8, 9, 10};
        const std::string path = Path(name);
        krzsdk::KrzStatus writeStatus;
        krzsdk::KrzFormatWriterV7 writer(manager, exporter, form, 0, &writeStatus);
        writer.SetFileVersion(krzsdk::KrzString(version));
        writer.SetCreationTime(kClock);
        EXPECT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        EXPECT_TRUE(writer.WriteDocument(document)) << writeStatus.Message();
        EXPECT_TRUE(writer.CloseFile());
        return path;
    }

    // Reads a file into a new document (a scene unless told); the reader's status stays in `status`.
    template <typename D = krzsdk::KrzScene>
    D* Read(const std::string& path)
    {
        D* document = D::Create(manager, "read");
        status.Clear();
        krzsdk::KrzFormatReaderV7 reader(manager, importer, 0, &status);
        EXPECT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        EXPECT_TRUE(reader.ReadDocument(document)) << status.Message();
        reader.CloseFile();
        return document;
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzIOSettings* settings = nullptr;
    krzsdk::KrzExporter* exporter = nullptr;
    krzsdk::KrzImporter* importer = nullptr;
    std::string folder;
    krzsdk::KrzStatus status;
};

} // namespace krztest
