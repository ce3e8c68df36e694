// The toolkit test fixture: every test starts and ends with the toolkit's process-wide state
// reset (no open files, no errors, no status), in a temporary folder of its own.
#pragma once

#include "Krz3dsChunkBytes.h"
#include "../../foundation/KrzFoundationTestDir.h"

#include "formats/polymodel/3ds/Krz3ds.h"
#include "foundation/KrzMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace krz3ds {

class Krz3dsTest : public ::testing::Test {
protected:
    void SetUp() override { krzsdk::Krz3dsResetToolkit(); }
    void TearDown() override
    {
        krzsdk::Krz3dsReleaseDatabase(&mDatabase);
        krzsdk::Krz3dsResetToolkit();
    }

    std::string WriteFile(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = mDir.File(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static Bytes ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Writes the bytes to a file, opens it for reading and loads it into mDatabase; the file
    // stays open (chunk data is read from it on demand).
    krzsdk::Krz3dsDatabase* Load(const Bytes& bytes, const std::string& name = "in.3ds")
    {
        const std::string path = WriteFile(name, bytes);
        krzsdk::Krz3dsFile* file = krzsdk::Krz3dsOpenFile(path.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        krzsdk::Krz3dsInitDatabase(&mDatabase);
        if (file) krzsdk::Krz3dsLoadDatabase(file, mDatabase);
        return mDatabase;
    }

    // Saves a database to a new file, closes it and returns the file's bytes.
    Bytes Save(krzsdk::Krz3dsDatabase* database, const std::string& name = "out.3ds")
    {
        const std::string path = mDir.File(name);
        krzsdk::Krz3dsFile* file = krzsdk::Krz3dsOpenFile(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_TRUE(krzsdk::Krz3dsSaveDatabase(file, database));
        krzsdk::Krz3dsCloseFile(file);
        EXPECT_FALSE(krzsdk::Krz3dsErrorPending()) << krzsdk::Krz3dsLastErrorText();
        return ReadFile(path);
    }

    krzsdk::Krz3dsDatabase* NewDatabase(std::int32_t kind = krzsdk::Krz3dsMeshFile)
    {
        krzsdk::Krz3dsInitDatabase(&mDatabase);
        krzsdk::Krz3dsNewDatabase(mDatabase, kind);
        return mDatabase;
    }

    static std::vector<std::int32_t> ErrorCodes()
    {
        std::vector<std::int32_t> codes;
        const krzsdk::Krz3dsErrorEntry* entries = krzsdk::Krz3dsErrorEntries();
        for (int i = 0; i < krzsdk::kKrz3dsOverflowEntry && entries[i].code != 0; ++i)
            codes.push_back(entries[i].code);
        return codes;
    }

    // Ids of a chunk's children, in order.
    static std::vector<std::uint32_t> ChildIds(const krzsdk::Krz3dsChunk* chunk)
    {
        std::vector<std::uint32_t> ids;
        for (const krzsdk::Krz3dsChunk* child = chunk ? chunk->children : nullptr; child; child = child->next)
            ids.push_back(child->id);
        return ids;
    }

    // Text written to a C stream by `write`.
    template <typename Write>
    static std::string Captured(const Write& write)
    {
        std::FILE* stream = std::tmpfile();
        if (!stream) return {};
        write(stream);
        std::fflush(stream);
        std::rewind(stream);
        std::string text;
        for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(stream);
        return text;
    }

    krztest::KrzTempDir mDir;
    krzsdk::Krz3dsDatabase* mDatabase = nullptr;
};

} // namespace krz3ds
