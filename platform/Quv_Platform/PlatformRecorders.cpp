/*
 * Keeps the log records, the log threshold and the enabled toggles in process-wide memory. Each of
 * them is a function-local static behind an accessor, and the methods that read or change them
 * first take one shared mutex. Logging and toggle calls from several threads are therefore
 * serialised against each other.
 */
#include "Quv_Platform/FeatureToggles.h"
#include "Quv_Platform/Log.h"

#include <mutex>
#include <set>
#include <utility>

namespace kiv {
namespace {

// Built on first use, so a call made while globals of another source file are still being
// initialised finds it ready.
std::mutex& recorderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Log::Record>& logRecords() {
    static std::vector<Log::Record> records;
    return records;
}

std::set<std::pair<std::string, int>>& enabledToggles() {
    static std::set<std::pair<std::string, int>> enabled;
    return enabled;
}

int& logThreshold() {
    static int threshold = 0;
    return threshold;
}

} // namespace

bool Log::DoAdd(int level) {
    std::lock_guard<std::mutex> lock(recorderMutex());
    return level >= logThreshold();
}

// Takes no lock here: write locks the same non-recursive mutex, and a thread must not lock it
// twice.
void Log::Add(int level, const std::wstring& text, const char* file, int line, const char* function) {
    write(level, text, file, line, function);
}

void Log::setThreshold(int level) {
    std::lock_guard<std::mutex> lock(recorderMutex());
    logThreshold() = level;
}

int Log::threshold() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    return logThreshold();
}

void Log::write(int level, const std::wstring& text, const char* file, int line, const char* function) {
    std::lock_guard<std::mutex> lock(recorderMutex());
    logRecords().push_back(Record{level, text, file ? file : "", line, function ? function : ""});
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<Log::Record> Log::records() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    return logRecords();
}

void Log::clear() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    logRecords().clear();
}

FeatureToggles& FeatureToggles::instance() {
    static FeatureToggles toggles;
    return toggles;
}

bool FeatureToggles::isEnabled(const std::string& group, int number) const {
    std::lock_guard<std::mutex> lock(recorderMutex());
    return enabledToggles().count({group, number}) != 0;
}

void FeatureToggles::setEnabled(const std::string& group, int number, bool enabled) {
    std::lock_guard<std::mutex> lock(recorderMutex());
    // Presence in the set means enabled, so a pair never set reads as disabled and reset only has
    // to clear the set.
    if (enabled) enabledToggles().insert({group, number});
    else enabledToggles().erase({group, number});
}

void FeatureToggles::reset() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    enabledToggles().clear();
}

} // namespace kiv
