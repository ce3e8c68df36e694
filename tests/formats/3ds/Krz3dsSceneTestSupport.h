// The fixture of the 3DS reader and writer tests: a manager, files built from toolkit records,
// reads through the importer with chosen options, writes through the writer's slots, and the
// records of a written file.
#pragma once

#include "Krz3dsTestSupport.h"

#include "formats/polymodel/3ds/Krz3dsReader.h"
#include "formats/polymodel/3ds/Krz3dsWriter.h"
#include "io/KrzStandardOptions.h"
#include "krzsdk.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace krz3ds {

using Options = std::vector<std::pair<const char*, bool>>;

class Krz3dsSceneTest : public Krz3dsTest {
protected:
    void SetUp() override
    {
        Krz3dsTest::SetUp();
        manager = krzsdk::KrzManager::Create();
    }
    void TearDown() override
    {
        for (krzsdk::Krz3dsDatabase*& db : written) krzsdk::Krz3dsReleaseDatabase(&db);
        manager->Destroy();
        Krz3dsTest::TearDown();
    }

    // mDatabase saved to a file of the name.
    std::string SaveFile(const std::string& name = "scene.3ds")
    {
        const std::string path = mDir.File(name);
        krzsdk::Krz3dsFile* file = krzsdk::Krz3dsOpenFile(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_TRUE(krzsdk::Krz3dsSaveDatabase(file, mDatabase));
        krzsdk::Krz3dsCloseAllFiles();
        EXPECT_FALSE(krzsdk::Krz3dsErrorPending()) << krzsdk::Krz3dsLastErrorText();
        krzsdk::Krz3dsReleaseDatabase(&mDatabase);
        return path;
    }

    // Reads the file into a new scene through the importer; the import's result and status out.
    krzsdk::KrzScene* Import(const std::string& path, const Options& options = {}, bool* result = nullptr,
                             krzsdk::KrzStatus* status = nullptr)
    {
        krzsdk::KrzImporter* importer = krzsdk::KrzImporter::Create(manager, "importer");
        krzsdk::KrzIOSettings* settings = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
        krzsdk::KrzBuildStandardIOSettings(settings, true);
        importer->SetIOSettings(settings);
        for (const auto& [name, value] : options) {
            const std::string option = std::string("Import|AdvOptGrp|FileFormat|Qox_3ds|") + name;
            EXPECT_TRUE(settings->SetBoolProp(option.c_str(), value)) << option;
        }
        krzsdk::KrzScene* scene = krzsdk::KrzScene::Create(manager, "scene");
        const int reader = manager->GetFormatRegistry()->ReaderIndexForExtension("3ds");
        EXPECT_GE(reader, 0);
        bool imported = importer->Setup(path.c_str(), reader, settings);
        if (!result) {
            EXPECT_TRUE(imported) << importer->GetStatus().Message();
        }
        if (imported) imported = importer->Import(scene);
        if (result) {
            *result = imported;
        } else {
            EXPECT_TRUE(imported) << importer->GetStatus().Message();
        }
        if (status) *status = importer->GetStatus();
        importer->Destroy();
        return scene;
    }

    // Export settings with the 3DS options given (the others missing, which counts as on).
    krzsdk::KrzIOSettings* ExportSettings(const Options& options)
    {
        krzsdk::KrzIOSettings* settings = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
        krzsdk::KrzBuildStandardIOSettings(settings, false);
        krzsdk::KrzProperty group = settings->GetProperty("Export|AdvOptGrp|FileFormat|Qox_3ds");
        if (!group.IsValid())
            group = settings->AddPropertyGroup(settings->GetProperty("Export|AdvOptGrp|FileFormat"), "Qox_3ds",
                                               krzsdk::KrzGetBuiltInDataType(krzsdk::KrzBuiltInDataType::Compound),
                                               "3ds Qox");
        EXPECT_TRUE(group.IsValid());
        for (const auto& [name, value] : options)
            settings->AddProperty(group, name, krzsdk::KrzGetBuiltInDataType(krzsdk::KrzBuiltInDataType::Bool), name,
                                  &value);
        return settings;
    }

    // Writes the scene through the writer's slots with the options given (all others on).
    bool Export(krzsdk::KrzScene* scene, const std::string& path, const Options& options = {},
                krzsdk::KrzStatus* status = nullptr)
    {
        krzsdk::KrzIOSettings* settings = ExportSettings(options);
        krzsdk::KrzStatus local;
        krzsdk::KrzStatus* used = status ? status : &local;
        auto* writer = krzsdk::KrzNewFormatHandler<krzsdk::Krz3dsWriter>(manager, 0, used);
        writer->SetSettingsTree(settings);
        bool done = writer->CreateFile(path.c_str());
        if (done) done = writer->WriteDocument(scene);
        if (done) done = writer->CloseFile();
        krzsdk::KrzDestroyFormatHandler(writer);
        settings->Destroy();
        return done;
    }

    // A writer whose options are read (its database made), for its steps one by one.
    struct WriterRelease {
        void operator()(krzsdk::Krz3dsWriter* writer) const { krzsdk::KrzDestroyFormatHandler(writer); }
    };
    std::unique_ptr<krzsdk::Krz3dsWriter, WriterRelease> Writer(const Options& options = {}, const std::string& output = "")
    {
        krzsdk::KrzIOSettings* settings = ExportSettings(options);
        std::unique_ptr<krzsdk::Krz3dsWriter, WriterRelease> writer(
            krzsdk::KrzNewFormatHandler<krzsdk::Krz3dsWriter>(manager, 0, &writerStatus));
        writer->SetSettingsTree(settings);
        if (!output.empty()) {
            EXPECT_TRUE(writer->CreateFile(output.c_str()));
        }
        EXPECT_TRUE(writer->ReadOptions());
        return writer;
    }

    // The database of a written file (detached from it; released by the fixture).
    krzsdk::Krz3dsDatabase* Written(const std::string& path)
    {
        krzsdk::Krz3dsDatabase* db = nullptr;
        krzsdk::Krz3dsInitDatabase(&db);
        krzsdk::Krz3dsFile* file = krzsdk::Krz3dsOpenFile(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file) {
            EXPECT_TRUE(krzsdk::Krz3dsLoadDatabase(file, db)) << krzsdk::Krz3dsLastErrorText();
            EXPECT_TRUE(krzsdk::Krz3dsDetachDatabase(db));
        }
        krzsdk::Krz3dsCloseAllFiles();
        written.push_back(db);
        return db;
    }

    static krzsdk::KrzNode* Child(krzsdk::KrzNode* parent, const char* name)
    {
        return parent ? parent->FindChild(name, false) : nullptr;
    }

    static std::vector<std::string> ChildNames(krzsdk::KrzNode* parent)
    {
        std::vector<std::string> names;
        for (int i = 0; parent && i < parent->GetChildCount(); ++i) names.push_back(parent->GetChild(i)->GetName());
        return names;
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzStatus writerStatus;
    std::vector<krzsdk::Krz3dsDatabase*> written;
};

// A record of n key headers at the frames given, with the values (floats per key) given.
inline void FillTrack(krzsdk::Krz3dsTrack& track, std::initializer_list<int> frames, std::initializer_list<float> values)
{
    int i = 0;
    for (int frame : frames) track.keys[i++].frame = frame;
    float* out = krzsdk::Krz3dsTrackFloats(track);
    for (float value : values) *out++ = value;
}

inline void Vec3Near(const krzsdk::KrzVectorTemplate3<double>& v, double x, double y, double z, double tolerance = 1e-5)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

} // namespace krz3ds
