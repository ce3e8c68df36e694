// kiv::ClassFeatureID: names one feature of the host database by its class id (16 bits) and
// feature id (64 bits). Stand-in for the Quv_Data value type. A default id names nothing
// (class -1, feature -1); isValid holds once both are set (non-negative).
#pragma once

#include <cstdint>

namespace kiv {

class ClassFeatureID {
public:
    ClassFeatureID() = default;
    ClassFeatureID(short classId, std::int64_t featureId) : m_classId(classId), m_featureId(featureId) {}

    short getClassID() const { return m_classId; }
    std::int64_t getFeatureID() const { return m_featureId; }
    void setClassID(short classId) { m_classId = classId; }
    void setFeatureID(std::int64_t featureId) { m_featureId = featureId; }

    bool isValid() const { return m_classId >= 0 && m_featureId >= 0; }

    friend bool operator==(const ClassFeatureID& a, const ClassFeatureID& b) {
        return a.m_classId == b.m_classId && a.m_featureId == b.m_featureId;
    }
    friend bool operator!=(const ClassFeatureID& a, const ClassFeatureID& b) { return !(a == b); }
    friend bool operator<(const ClassFeatureID& a, const ClassFeatureID& b) {
        return a.m_classId != b.m_classId ? a.m_classId < b.m_classId : a.m_featureId < b.m_featureId;
    }

private:
    short m_classId = -1;
    std::int64_t m_featureId = -1;
};

} // namespace kiv
