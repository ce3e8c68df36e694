// Shared set-up of the Alembic tests: the public sample archives (KRZ_SAMPLES_DIR; missing samples
// fail under CI and skip elsewhere), a private folder for archives the tests build, and a walk
// that reads every sample of every property of an archive.
#pragma once

#include "KrzAlembicTestArchive.h"
#include "KrzTestCi.h"

#include "components/alembic/abc/AbcGeom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace krztest {

// Gives Alembic tests their input and a way to read it through. AlembicSamplesFolder prefers a
// non-empty environment variable, then the compiled-in folder, and without either yields the
// relative path "Alembic"; the macro below turns a missing folder into a failure or a skip.
// AlembicTest writes built archives into a folder of its own, and WalkObject descends from an
// object through its children, handing each one's properties to ReadCompound, which tallies into
// one shared AlembicWalkCounts.
inline std::filesystem::path AlembicSamplesFolder()
{
    std::filesystem::path root;
    // Has to stay a single if statement right before the conditional block, because the else in
    // there attaches to it.
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder) root = folder;
#ifdef KRZ_SAMPLES_DIR
    else root = KRZ_SAMPLES_DIR;
#endif
    return root / "Alembic";
}

// The sample folder, or an empty path after failing (CI) or skipping the test.
#define KRZ_ALEMBIC_SAMPLES(variable)                                                        \
    const std::filesystem::path variable = ::krztest::AlembicSamplesFolder();                \
    if (!std::filesystem::is_directory(variable)) {                                          \
        if (::krztest::KrzRunningOnCi()) FAIL() << "missing sample folder " << variable;     \
        GTEST_SKIP() << "missing sample folder " << variable;                                \
    }

class AlembicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter separates tests within a process and the process id separates test programs
        // that run in parallel, so no two share a folder.
        static std::atomic<int> counter{0};
        folder = std::filesystem::temp_directory_path() /
                 ("krz_alembic_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // Writes bytes to a file of the private folder and returns its path.
    std::string Save(const std::string& name, const std::string& bytes) const
    {
        const std::string path = (folder / name).string();
        abcbuild::Writer::Save(path, bytes);
        return path;
    }
    std::string SaveArchive(const std::string& name, const abcbuild::Archive& archive) const
    {
        return Save(name, abcbuild::Build(archive));
    }

    std::filesystem::path folder;
};

// A nested compound counts as a property but adds no samples itself. Every other sample lands in
// either samplesRead or samplesRefused, so their sum is the number of samples tried.
struct AlembicWalkCounts {
    int objects = 0;
    int properties = 0;
    int samplesRead = 0;
    int samplesRefused = 0;
};

// Reads every sample of every property of the compound (and its compounds).
inline void ReadCompound(const krzsdk::abc::ICompoundProperty& compound, AlembicWalkCounts& counts)
{
    using namespace krzsdk::abc;
    for (std::size_t i = 0; i < compound.getNumProperties(); ++i) {
        const PropertyHeader& header = compound.getPropertyHeader(i);
        ++counts.properties;
        if (header.isCompound()) {
            ReadCompound(ICompoundProperty(compound, header.name.Text()), counts);
            continue;
        }
        for (std::size_t s = 0; s < header.numSamples; ++s) {
            bool read = false;
            if (header.isScalar()) {
                const IScalarProperty property(compound, header.name.Text());
                StringList strings;
                WStringList wide;
                // The spare byte keeps data() pointing at real storage even for a type of zero
                // bytes; the size passed to get leaves it out.
                std::vector<unsigned char> bytes(header.dataType.getNumBytes() + 1);
                if (header.dataType.pod == kStringPOD) read = property.getStrings(strings, index_t(s));
                else if (header.dataType.pod == kWstringPOD) read = property.getWideStrings(wide, index_t(s));
                else read = property.get(bytes.data(), header.dataType.getNumBytes(), index_t(s));
            } else {
                const IArrayProperty property(compound, header.name.Text());
                StringList strings;
                WStringList wide;
                ArraySample sample;
                if (header.dataType.pod == kStringPOD) read = property.getStrings(strings, index_t(s));
                else if (header.dataType.pod == kWstringPOD) read = property.getWideStrings(wide, index_t(s));
                else read = property.get(sample, index_t(s));
            }
            ++(read ? counts.samplesRead : counts.samplesRefused);
        }
    }
}

// Walks depth first and counts the object before its children. A child that is not valid is
// skipped without being counted.
inline void WalkObject(const krzsdk::abc::IObject& object, AlembicWalkCounts& counts)
{
    ++counts.objects;
    ReadCompound(object.getProperties(), counts);
    for (std::size_t i = 0; i < object.getNumChildren(); ++i) {
        const krzsdk::abc::IObject child = object.getChild(i);
        if (child.valid()) WalkObject(child, counts);
    }
}

} // namespace krztest
