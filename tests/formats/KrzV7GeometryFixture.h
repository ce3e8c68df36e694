// Version 7 record fixtures: a manager per test, a "Geometry" object block written into an
// in-memory file of version 7500 (binary or text), and that file opened again with the block
// entered, so that record writers and readers meet exactly as inside a real Objects section.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace krztest {

using V7Bytes = std::vector<unsigned char>;

// The bytes of a file whose only field is "Geometry" 1 with the block `body` writes.
inline V7Bytes WriteV7GeometryBlock(bool binary, const std::function<void(krzsdk::KrzFieldFile&, krzsdk::KrzStatus&)>& body)
{
    krzsdk::KrzStatus status;
    V7Bytes bytes;
    krzsdk::KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    krzsdk::KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    void* block = krzsdk::KrzMalloc(1);
    if (!file.CreateInMemory(block, 0, nullptr, binary, false, &info)) {
        ADD_FAILURE() << status.Message();
        krzsdk::KrzFree(block);
        return bytes;
    }
    file.BeginWriteField("Geometry");
    file.PutInt64(1);
    file.BeginWriteBlock();
    body(file, status);
    file.EndWriteBlockAndField();
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    if (out != nullptr) bytes.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + length);
    krzsdk::KrzFree(out != nullptr ? out : block);
    return bytes;
}

// The file over a copy of the bytes with the "Geometry" block entered.
struct V7OpenedBlock {
    explicit V7OpenedBlock(const V7Bytes& bytes) : file(true, &status)
    {
        file.SetVersion7Mode(true);
        block = krzsdk::KrzMalloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        entered = file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, nullptr) &&
                  file.FindField("Geometry") && file.EnterFieldBlock();
        status.Clear();
    }
    ~V7OpenedBlock()
    {
        file.CloseWithEmbeddedData(nullptr, nullptr);
        krzsdk::KrzFree(block);
    }
    // The int32 array of a field of the block, empty when absent.
    std::vector<std::int32_t> Ints(const char* name)
    {
        std::vector<std::int32_t> values;
        if (!file.FindField(name)) return values;
        std::int64_t count = 0;
        const std::int32_t* data = file.NextIntArray(count);
        values.assign(data, data + count);
        file.RewindBlock();
        return values;
    }
    std::vector<double> Doubles(const char* name)
    {
        std::vector<double> values;
        if (!file.FindField(name)) return values;
        std::int64_t count = 0;
        const double* data = file.NextDoubleArray(count);
        values.assign(data, data + count);
        file.RewindBlock();
        return values;
    }
    krzsdk::KrzStatus status;
    krzsdk::KrzFieldFile file;
    void* block = nullptr;
    bool entered = false;
};

class V7RecordTest : public ::testing::Test {
protected:
    void SetUp() override { manager = krzsdk::KrzManager::Create(); }
    void TearDown() override
    {
        if (manager != nullptr) manager->Destroy();
    }
    krzsdk::KrzManager* manager = nullptr;
};

// Both encodings, for tests that must hold in each.
class V7EncodingTest : public V7RecordTest, public ::testing::WithParamInterface<bool> {};

} // namespace krztest
