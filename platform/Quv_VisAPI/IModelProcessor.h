// kiv::IModelProcessor: the host's receiver of a model stream (objects, triangle meshes with their
// effects, instanced models). Stand-in for the Quv_VisAPI interface: the 26 virtual operations in the
// host's order. The host calls BeginModel, then per object BeginObject, any number of AddMesh and
// AddInstanceMesh, and EndObject (objects nest), then EndModel. Operations 8 to 26 serve host
// features that the plug-in's processors do not take part in; their defaults are the host's, and the
// names here are only the positions they hold.
#pragma once

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "Quv_VisAPI/TriangleMesh.h"

#include <cstdint>

namespace kiv {

class IModelProcessor {
public:
    virtual ~IModelProcessor() = default;                                       // 1
    virtual void BeginModel() = 0;                                               // 2
    virtual void BeginObject(const long long& id) = 0;                           // 3
    virtual void EndObject() = 0;                                                // 4
    virtual void EndModel() = 0;                                                 // 5
    virtual void AddMesh(const TriangleMesh* mesh, const EffectDefinition* effect) = 0;  // 6
    virtual void AddInstanceMesh(const Mat<4, double>& transform, const wchar_t* path) = 0;  // 7

    virtual void Operation08() {}
    virtual void Operation09() {}
    virtual void Operation10() {}
    virtual bool Operation11(const long long& /*id*/, const wchar_t* /*key*/, const wchar_t* /*value*/) { return false; }
    virtual void Operation12() {}
    virtual bool Operation13() { return false; }
    virtual void Operation14() {}
    virtual bool Operation15() { return false; }
    virtual bool Operation16() { return false; }
    virtual void Operation17() {}
    virtual bool Operation18() { return false; }
    virtual void Operation19() {}
    virtual std::int32_t Operation20() { return -1; }
    virtual bool Operation21() { return true; }
    virtual bool Operation22() { return false; }
    virtual bool Operation23() { return true; }
    // Hands its arguments on to operation 11.
    virtual bool Operation24(const long long& id, const wchar_t* key, const wchar_t* value)
    {
        return Operation11(id, key, value);
    }
    virtual bool Operation25() { return false; }
    virtual void Operation26() {}

protected:
    IModelProcessor() = default;
    IModelProcessor(const IModelProcessor&) = default;
    IModelProcessor(IModelProcessor&&) = default;
    IModelProcessor& operator=(const IModelProcessor&) = default;
    IModelProcessor& operator=(IModelProcessor&&) = default;
};

} // namespace kiv
