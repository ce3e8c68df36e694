// Version 7 files written field by field for the section tests (no other writer makes the layouts
// they need): a text or binary file at a path, its "Definitions", model records with string
// properties, connections, and raw-data contents. Also the fixture that builds the native reader
// and writer options into the shared settings, so that options can be switched by path.
#pragma once

#include "KrzV7SceneFileFixture.h"

#include "formats/native7/KrzV7PropertyRecords.h"
#include "io/KrzFormatOptions.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace krztest {

class KrzV7HandFile {
public:
    explicit KrzV7HandFile(const std::string& path, bool binary = false) : mFile(true, &mStatus)
    {
        mOk = CreateV7File(mFile, path, binary);
    }
    // With records of the test's own inside the header extension ("SceneInfo").
    template <typename Extension>
    KrzV7HandFile(const std::string& path, bool binary, const Extension& extension) : mFile(true, &mStatus)
    {
        mFile.SetVersion7Mode(true);
        krzsdk::KrzFileHeaderInfo info;
        info.fileVersion = 7500;
        mOk = mFile.OpenFileForWriting(path.c_str(), nullptr, 7500, binary, false) && mFile.WriteFileHeader();
        if (!mOk) return;
        mFile.BeginHeaderExtension();
        mFile.WriteHeaderExtension(&info);
        extension(mFile);
        mFile.EndHeaderExtension();
        mOk = mFile.StartFirstSection();
    }
    krzsdk::KrzFieldFile& File() { return mFile; }
    bool Ok() const { return mOk; }
    // A file ends with the "Connections" section every writer writes (empty unless ChildLinks
    // gave one): a text file without it reads as cut short.
    bool Close()
    {
        if (!mConnections) ChildLinks({});
        return mFile.CloseWithEmbeddedData(nullptr, nullptr) && mOk;
    }

    void Definitions(const std::vector<const char*>& words) { WriteV7Definitions(mFile, words); }
    // One "P" record of a user-defined string property.
    void StringProperty(const char* name, const char* value)
    {
        mFile.BeginWriteField("P");
        mFile.PutString(name);
        mFile.PutString("KString");
        mFile.PutString("");
        mFile.PutString("U");
        mFile.PutString(value);
        mFile.EndWriteField();
    }
    // "Objects" with one null model per entry (id, name, string properties as name/value pairs).
    struct Model {
        std::int64_t id;
        const char* name;
        std::vector<std::pair<const char*, const char*>> strings;
    };
    void Objects(const std::vector<Model>& models)
    {
        mFile.BeginWriteField("Objects");
        mFile.BeginWriteBlock();
        for (const Model& model : models) {
            mFile.BeginWriteField("Model");
            mFile.PutInt64(model.id);
            mFile.PutString((std::string("Model::") + model.name).c_str());
            mFile.PutString("Null");
            mFile.BeginWriteBlock();
            mFile.WriteIntField("Version", 232);
            if (!model.strings.empty()) {
                mFile.BeginWriteField("Properties70");
                mFile.BeginWriteBlock();
                for (const auto& [name, value] : model.strings) StringProperty(name, value);
                mFile.EndWriteBlockAndField();
            }
            mFile.EndWriteBlockAndField();
        }
        mFile.EndWriteBlockAndField();
    }
    // "Connections" of "OO" pairs (source, destination).
    void ChildLinks(const std::vector<std::pair<std::int64_t, std::int64_t>>& links)
    {
        mConnections = true;
        mFile.BeginWriteField("Connections");
        mFile.BeginWriteBlock();
        for (const auto& [source, destination] : links) {
            mFile.BeginWriteField("C");
            mFile.PutString("OO");
            mFile.PutInt64(source);
            mFile.PutInt64(destination);
            mFile.EndWriteField();
        }
        mFile.EndWriteBlockAndField();
    }
    // The value list and block of a raw-data record: the count as stated and the bytes as given.
    void PutChunks(std::int32_t count, const std::string& bytes)
    {
        mFile.PutInt(count);
        mFile.BeginWriteBlock();
        if (!bytes.empty()) {
            mFile.BeginWriteField("BinaryData");
            mFile.PutBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            mFile.EndWriteField();
        }
        mFile.EndWriteBlock();
    }

private:
    krzsdk::KrzStatus mStatus;
    krzsdk::KrzFieldFile mFile;
    bool mOk = false;
    bool mConnections = false;
};

// The scene-file fixture with the native reader and writer option groups in the settings.
class V7OptionsTest : public V7SceneFileTest {
protected:
    void SetUp() override
    {
        V7SceneFileTest::SetUp();
        krzsdk::KrzNativeReaderOptions(settings, nullptr);
        krzsdk::KrzNativeWriterOptions(settings, nullptr);
    }
    // Opens the file, reads its options (as the importer does) and reads it into the document;
    // `beforeRead` may look at the reader in between. The status stays in `status`.
    template <typename BeforeRead>
    bool ReadInto(const std::string& path, krzsdk::KrzDocument* document, const BeforeRead& beforeRead)
    {
        status.Clear();
        krzsdk::KrzFormatReaderV7 reader(manager, importer, 0, &status);
        if (!reader.OpenFile(path.c_str())) return false;
        reader.GetOptions(true);
        beforeRead(reader);
        const bool read = reader.ReadDocument(document);
        reader.CloseFile();
        return read;
    }
    bool ReadInto(const std::string& path, krzsdk::KrzDocument* document)
    {
        return ReadInto(path, document, [](krzsdk::KrzFormatReaderV7&) {});
    }
    void SetBool(const char* path, bool value) { ASSERT_TRUE(settings->SetBoolProp(path, value)) << path; }
    void SetText(const char* path, const char* value)
    {
        ASSERT_TRUE(settings->SetStringProp(path, krzsdk::KrzString(value))) << path;
    }
};

} // namespace krztest
