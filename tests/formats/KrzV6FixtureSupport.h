// Fixtures of the version 6 tests: a manager with standard IO settings shared by an exporter and an
// importer, a temporary folder, scenes written through the registry's version 6 entries or by the
// writer itself, read back through the importer or the reader, and hand-built files (32-bit record
// headers, file version 6100, binary or ASCII) for the reader's edge cases.
#pragma once

#include "../io/KrzIOTestUtil.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "foundation/KrzStatus.h"
#include "io/KrzFormatRegistry.h"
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
#include <functional>
#include <string>
#include <vector>

namespace krztest {

// Creates a version 6100 file (32-bit record headers) for records written one by one.
inline bool CreateV6File(krzsdk::KrzFieldFile& file, const std::string& path, bool binary)
{
    krzsdk::KrzFileHeaderInfo info;
    info.fileVersion = 6100;
    return file.CreateFile(path.c_str(), nullptr, binary, false, &info);
}

// "Definitions" listing the type names, each with a count of 1.
inline void WriteV6Definitions(krzsdk::KrzFieldFile& file, const std::vector<const char*>& typeNames)
{
    file.BeginWriteField("Definitions");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteIntField("Count", static_cast<std::int32_t>(typeNames.size()));
    for (const char* name : typeNames) {
        file.BeginWriteField("ObjectType");
        file.PutString(name);
        file.BeginWriteBlock();
        file.WriteIntField("Count", 1);
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
}

class V6FileTest : public ::testing::Test {
protected:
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
        folder = TempPath("v6scene");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        manager->Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string Path(const std::string& name) const { return folder + "/" + name; }

    // The writer itself (kind 0 ASCII, 1 binary, 2 encrypted) with a version name.
    bool Write(krzsdk::KrzDocument* document, const std::string& path, std::int32_t kind = 1, const char* version = "")
    {
        krzsdk::KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileKind(kind);
        writer.SetFileVersion(krzsdk::KrzString(version));
        if (!writer.CreateFile(path.c_str())) return false;
        const bool written = writer.WriteDocument(document);
        const bool closed = writer.CloseFile();
        return written && closed;
    }

    // Reads the file with the reader itself into the document; the status stays in `status`.
    bool Read(krzsdk::KrzDocument* document, const std::string& path)
    {
        status.Clear();
        krzsdk::KrzFormatReaderV6 reader(manager, importer, 0, &status);
        if (!reader.OpenFile(path.c_str())) return false;
        const bool read = reader.ReadDocument(document);
        reader.CloseFile();
        return read;
    }

    // Writes a hand-built file: `body` puts the top-level records.
    std::string HandFile(const char* name, bool binary, const std::function<void(krzsdk::KrzFieldFile&)>& body)
    {
        const std::string path = Path(name);
        krzsdk::KrzStatus fileStatus;
        krzsdk::KrzFieldFile file(false, &fileStatus);
        EXPECT_TRUE(CreateV6File(file, path, binary)) << fileStatus.Message();
        body(file);
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
        return path;
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzIOSettings* settings = nullptr;
    krzsdk::KrzExporter* exporter = nullptr;
    krzsdk::KrzImporter* importer = nullptr;
    std::string folder;
    krzsdk::KrzStatus status;
    krzsdk::KrzStatus writeStatus;
};

} // namespace krztest
