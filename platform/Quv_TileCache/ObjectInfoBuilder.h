// kiv::ObjectInfoBuilder: the path of the object a model stream is in (outermost first) and what
// the host's class table says about it. Stand-in for the Quv_TileCache builder: an object id carries
// its 16-bit class id in its top 16 bits and its number within the class in the other 48; node names
// are "<class name> <number>" ("Object <number>" for a class the table does not hold). No database,
// no attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv {

class ObjectInfo {
public:
    ObjectInfo() = default;
    ObjectInfo(std::int64_t id) : m_id(id) {}

    std::int64_t id() const { return m_id; }
    std::uint16_t classID() const { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(m_id) >> 48); }
    std::uint64_t number() const { return static_cast<std::uint64_t>(m_id) & 0xFFFFFFFFFFFFull; }

private:
    std::int64_t m_id = 0;
};

class ObjectInfoBuilder {
public:
    struct ClassInfo {
        std::wstring name;
    };
    using ClassInfos = std::map<std::uint16_t, ClassInfo>;

    // `classInfos` is not owned and may be null; it must outlive the builder.
    explicit ObjectInfoBuilder(const ClassInfos* classInfos) : m_classInfos(classInfos) {}

    void push(std::int64_t id) { m_path.push_back(id); }
    // Nothing when the path is empty.
    void pop()
    {
        if (!m_path.empty()) m_path.pop_back();
    }
    // The number of objects on the path (1 for a top-level object).
    std::size_t length() const { return m_path.size(); }
    // The innermost object, or an object of id 0 when the path is empty.
    ObjectInfo getResult() const { return m_path.empty() ? ObjectInfo() : ObjectInfo(m_path.back()); }
    // The innermost object's node name, empty when the path is empty.
    std::wstring getNodeName() const;

private:
    const ClassInfos* m_classInfos;
    std::vector<std::int64_t> m_path;
};

} // namespace kiv
