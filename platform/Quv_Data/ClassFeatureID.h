// kiv::ClassFeatureID: names one feature of the host database by its class id (16 bits) and
// feature id (64 bits). Stand-in for the Quv_Data value type. A default id names nothing
// (class -1, feature -1); isValid holds once both are set (non-negative). Its Dom form is
// {"ClassID": integer, "FeatureID": integer}.
#pragma once

#include "Quv_Json/Dom.h"

#include <cstdint>
#include <limits>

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

    kiv::Dom toDom() const {
        kiv::Dom dom = kiv::Dom::Object();
        dom["ClassID"] = static_cast<int>(m_classId);
        dom["FeatureID"] = static_cast<long long>(m_featureId);
        return dom;
    }
    // False, the id unchanged, unless both members are integers and the class id fits 16 bits.
    bool fromDom(const kiv::Dom& dom) {
        const kiv::Dom& classId = dom["ClassID"];
        const kiv::Dom& featureId = dom["FeatureID"];
        if (!classId.isInt() || !featureId.isInt()) return false;
        if (featureId.isUnsigned() && featureId.asInt(-1) < 0) return false;  // above INT64_MAX
        const std::int64_t classValue = classId.asInt(std::numeric_limits<std::int64_t>::max());
        if (classValue < std::numeric_limits<short>::min() || classValue > std::numeric_limits<short>::max())
            return false;
        m_classId = static_cast<short>(classValue);
        m_featureId = featureId.asInt();
        return true;
    }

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
