// Geometry test support: a manager per test, an in-memory content stream that can be cut short,
// and a registered mesh class whose polygon sizes a test sets directly.
#pragma once

#include "foundation/KrzStream.h"
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace krztest {

class MemoryStream : public krzsdk::KrzStream {
public:
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    // Reads stop after this many bytes in total (the stream seems to end there).
    std::size_t readLimit = static_cast<std::size_t>(-1);

    int GetState() override { return Opened; }
    bool Open(void*) override { return true; }
    bool Close() override { return true; }
    bool Release() override { return true; }
    int Write(const void* data, int size) override
    {
        if (size <= 0) return 0;
        // Grown and copied in two steps: GCC 12 at -O3 misreads an insert at the end of an empty
        // vector as an overflow.
        const std::size_t old = bytes.size();
        bytes.resize(old + static_cast<std::size_t>(size));
        std::memcpy(bytes.data() + old, data, static_cast<std::size_t>(size));
        return size;
    }
    int Read(void* buffer, int size) override
    {
        std::size_t end = bytes.size() < readLimit ? bytes.size() : readLimit;
        std::size_t available = position < end ? end - position : 0;
        std::size_t part = static_cast<std::size_t>(size) < available ? static_cast<std::size_t>(size) : available;
        if (part) std::memcpy(buffer, bytes.data() + position, part);
        position += part;
        return static_cast<int>(part);
    }
    int GetReaderId() override { return -1; }
    int GetWriterId() override { return -1; }
    void Seek(const std::int64_t& offset, const int& origin) override
    {
        position = static_cast<std::size_t>(origin == 0 ? offset : static_cast<std::int64_t>(position) + offset);
    }
    std::int64_t GetPosition() override { return static_cast<std::int64_t>(position); }
    void SetPosition(std::int64_t at) override { position = static_cast<std::size_t>(at); }
    int GetError() override { return 0; }
    void ClearError() override {}

    void Rewind() { position = 0; }
    void PutInt(std::int32_t value) { Write(&value, 4); }
};

// A mesh whose polygons are only their sizes.
class TestPolygonMesh : public krzsdk::KrzMesh {
    KRZ_OBJECT_CLASS(TestPolygonMesh, krzsdk::KrzMesh)
    int GetPolygonCount() const noexcept override { return static_cast<int>(sizes.size()); }
    int PolygonSize(int polygon) const noexcept override
    {
        return polygon >= 0 && polygon < GetPolygonCount() ? sizes[static_cast<std::size_t>(polygon)] : -1;
    }
    std::vector<int> sizes;
};

// A mesh over `points` control points spaced along x, with the given polygons.
inline krzsdk::KrzMesh* BuildMesh(krzsdk::KrzManager* manager, int points, const std::vector<std::vector<int>>& polygons)
{
    krzsdk::KrzMesh* mesh = krzsdk::KrzMesh::Create(manager, "mesh");
    if (points > 0) mesh->ResetControlPoints(points);
    for (int i = 0; i < points; ++i) mesh->SetControlPoint(krzsdk::KrzVector4(i, 0, 0), i);
    for (const auto& polygon : polygons) {
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int point : polygon) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
    return mesh;
}

// The starting corner of every edge, and the control point of every corner.
inline std::vector<int> Edges(const krzsdk::KrzMesh* mesh)
{
    std::vector<int> edges;
    for (int e = 0; e < mesh->EdgeCount(); ++e) edges.push_back(mesh->EdgeCorner(e));
    return edges;
}

inline std::vector<int> Corners(const krzsdk::KrzMesh* mesh)
{
    const std::int32_t* corners = mesh->PolygonCornerIndices();
    return corners ? std::vector<int>(corners, corners + mesh->CornerCount()) : std::vector<int>();
}

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = krzsdk::KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        TestPolygonMesh::ClassId = manager->RegisterRuntimeClass("TestPolygonMesh", krzsdk::KrzMesh::ClassId,
                                                                 &TestPolygonMesh::Allocate, "Geometry", "TestMesh");
    }
    void TearDown() override
    {
        if (manager) manager->Destroy();
    }
    TestPolygonMesh* NewPolygonMesh(const char* name)
    {
        return static_cast<TestPolygonMesh*>(manager->CreateObject(TestPolygonMesh::ClassId, name, nullptr));
    }
    krzsdk::KrzManager* manager = nullptr;
};

} // namespace krztest
