// RuxoAlignmentCDG::ChangeInfo::CurveChangeInfo<T>: the elements one edit added,
// deleted and modified, each map keyed by element id. Recording with
// replacement first drops the id from all three maps, so an id stands in at
// most one of them; without replacement an id already recorded anywhere stays.
#pragma once

#include <map>
#include <string>

namespace RuxoAlignmentCDG::ChangeInfo {

template <typename T>
class CurveChangeInfo {
public:
    using Map = std::map<std::string, T>;

    void addNew(const T& curve, bool replace = true) { record(m_added, curve, replace); }
    void addDeleted(const T& curve, bool replace = true) { record(m_deleted, curve, replace); }
    void addModified(const T& curve, bool replace = true) { record(m_modified, curve, replace); }
    // Drops the id from all three maps.
    void remove(const std::string& id) {
        m_added.erase(id);
        m_deleted.erase(id);
        m_modified.erase(id);
    }
    void clear() {
        m_added.clear();
        m_deleted.clear();
        m_modified.clear();
    }
    bool isEmpty() const { return m_added.empty() && m_deleted.empty() && m_modified.empty(); }
    bool contains(const std::string& id) const {
        return m_added.count(id) || m_deleted.count(id) || m_modified.count(id);
    }

    const Map& getAdded() const { return m_added; }
    const Map& getDeleted() const { return m_deleted; }
    const Map& getModified() const { return m_modified; }
    Map& getAdded() { return m_added; }
    Map& getDeleted() { return m_deleted; }
    Map& getModified() { return m_modified; }

    bool operator==(const CurveChangeInfo& other) const {
        return m_added == other.m_added && m_deleted == other.m_deleted && m_modified == other.m_modified;
    }

private:
    void record(Map& target, const T& curve, bool replace) {
        const std::string id = curve.getGuid();
        if (replace) {
            remove(id);
        } else if (contains(id)) {
            return;
        }
        target.emplace(id, curve);
    }

    Map m_added;
    Map m_deleted;
    Map m_modified;
};

} // namespace RuxoAlignmentCDG::ChangeInfo
