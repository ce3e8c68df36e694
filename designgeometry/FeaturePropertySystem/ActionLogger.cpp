/*
 * Collects one current waypoint and a set of running usage counters, and builds a Dom record from
 * each on request. Public methods take the mutex and then work through startWayPoint and
 * appendAttribute, which expect it to be held already. The mutex is not recursive, so code holding
 * it must not call a public method. A Null attributes member means there is no waypoint to report,
 * while the name and state outlive both fetching and clearing. Counters are independent of the
 * waypoint and are not reset here.
 */
#include "FeaturePropertySystem/ActionLogger.h"

#include "Quv_Platform/StringUtils.h"

#include <climits>

namespace kiv {

ActionLogger& ActionLogger::Instance() {
    // A function-local static is built once on first use, even when several threads arrive
    // together.
    static ActionLogger instance;
    return instance;
}

ActionLogger::ActionLogger() = default;

ActionLogger::~ActionLogger() = default;

// Only the source needs locking, since no other thread can know the new object yet; the copy gets
// a mutex of its own.
ActionLogger::ActionLogger(const ActionLogger& other) {
    const std::lock_guard<std::mutex> lock(other.mutex);
    attributes = other.attributes;
    wayPointName = other.wayPointName;
    wayPointState = other.wayPointState;
    usageCounters = other.usageCounters;
}

ActionLogger& ActionLogger::operator=(const ActionLogger& other) {
    // Needed before the lock: on self-assignment both arguments would be the same mutex, which
    // must not be locked twice.
    if (this == &other) return *this;
    // Takes both mutexes with deadlock avoidance, so a = b and b = a may run at the same time in
    // two threads.
    const std::scoped_lock lock(mutex, other.mutex);
    attributes = other.attributes;
    wayPointName = other.wayPointName;
    wayPointState = other.wayPointState;
    usageCounters = other.usageCounters;
    return *this;
}

std::string ActionLogger::wayPointStringFormat(const std::string& key, const std::string& name) {
    return name + "." + key;
}

// Caller holds the mutex. After a clear or a clearing fetch the array is created anew, and the key
// still gets the prefix of the last waypoint name.
void ActionLogger::appendAttribute(const std::string& key, const kiv::Dom& value) {
    if (attributes.isNull()) attributes = kiv::Dom::Array();
    kiv::Dom record = kiv::Dom::Object();
    record["AttrKey"] = wayPointStringFormat(key, wayPointName);
    record["AttrValue"] = value;
    attributes.append(std::move(record));
}

void ActionLogger::startWayPoint(const std::string& name, const std::string& assetType, const std::string& actionName,
                                 const std::string& uiMethod) {
    attributes = kiv::Dom::Array();
    // Must be set before the attributes are appended, because each key is prefixed with it: name
    // "Op" gives "Op.AssetType".
    wayPointName = name;
    appendAttribute("AssetType", assetType);
    appendAttribute("ActionName", actionName);
    appendAttribute("UIMethod", uiMethod);
}

void ActionLogger::addWayPoint(const std::string& name, const std::string& assetType, const std::string& actionName,
                               const std::string& uiMethod) {
    const std::lock_guard<std::mutex> lock(mutex);
    startWayPoint(name, assetType, actionName, uiMethod);
}

void ActionLogger::addWayPoint(const std::string& name, const std::string& state, const std::string& assetType,
                               const std::string& actionName, const std::string& uiMethod) {
    const std::lock_guard<std::mutex> lock(mutex);
    // The state persists: a later waypoint started through the overload without a state reports
    // this one again.
    wayPointState = state;
    startWayPoint(name, assetType, actionName, uiMethod);
}

void ActionLogger::addAttribute(const std::string& key, const kiv::Dom& value) {
    const std::lock_guard<std::mutex> lock(mutex);
    appendAttribute(key, value);
}

// The typed overloads only convert to a Dom; the lock is taken in the Dom overload, so taking it
// here as well would deadlock.
void ActionLogger::addAttribute(const std::string& key, const std::string& value) { addAttribute(key, kiv::Dom(value)); }
void ActionLogger::addAttribute(const std::string& key, int value) { addAttribute(key, kiv::Dom(value)); }
void ActionLogger::addAttribute(const std::string& key, double value) { addAttribute(key, kiv::Dom(value)); }
void ActionLogger::addAttribute(const std::string& key, const wchar_t* value) {
    // A null pointer is recorded as an empty text.
    addAttribute(key, kiv::Dom(kiv::ToUtf8(value ? value : L"")));
}
void ActionLogger::addAttribute(const std::string& key, std::wstring value) {
    addAttribute(key, kiv::Dom(kiv::ToUtf8(value)));
}
void ActionLogger::addAttribute(const std::string& key, bool value) { addAttribute(key, kiv::Dom(value)); }
void ActionLogger::addAttribute(const std::string& key, const char* value) {
    addAttribute(key, kiv::Dom(std::string(value ? value : "")));
}

void ActionLogger::logUsage(std::string key) {
    const std::lock_guard<std::mutex> lock(mutex);
    // A key seen for the first time starts at 0. The count stops at INT_MAX, since going past it
    // would be signed overflow.
    int& count = usageCounters[key];
    if (count < INT_MAX) ++count;
}

kiv::Dom ActionLogger::wayPointInfo(bool clear) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (attributes.isNull()) return kiv::Dom();
    kiv::Dom record = kiv::Dom::Object();
    record["WayPointType"] = 1;
    record["Waypoint"] = wayPointName;
    record["State"] = wayPointState.empty() ? wayPointName : wayPointState;
    record["Attributes"] = attributes;
    // Null rather than an empty array, so the next fetch returns Null until an attribute is added.
    if (clear) attributes = kiv::Dom();
    return record;
}

// Reports totals, not changes since the last fetch: a key "Split" used three times gives
// "Nqd.OperationUsage.Split" with 3, and gives 3 again if fetched once more without further use.
kiv::Dom ActionLogger::wayPointUsageInfo() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (usageCounters.empty()) return kiv::Dom();
    const std::string name = "Nqd.OperationUsage";
    kiv::Dom record = kiv::Dom::Object();
    record["WayPointType"] = 2;
    record["Waypoint"] = name;
    record["State"] = "Nqd.OperationUsage.Counter";
    kiv::Dom& list = record["Attributes"].toArray();
    for (const auto& [key, count] : usageCounters) {
        kiv::Dom attribute = kiv::Dom::Object();
        attribute["AttrKey"] = wayPointStringFormat(key, name);
        attribute["AttrValue"] = count;
        list.append(std::move(attribute));
    }
    return record;
}

void ActionLogger::clear() {
    const std::lock_guard<std::mutex> lock(mutex);
    attributes = kiv::Dom();
}

} // namespace kiv
