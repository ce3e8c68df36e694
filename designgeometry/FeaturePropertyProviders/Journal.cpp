/*
 * Appends entries to the journal array and turns a source position into the short file and
 * function texts used in an entry's key. The JournalSite functions work purely on strings and keep
 * no state.
 */
#include "FeaturePropertyProviders/Journal.h"

#include <algorithm>

namespace kiv::DesignGeometry {

void Journal::addEntry(const std::string& message, const kiv::Dom& data, const char* file, int line,
                       const char* function) {
    // A root that already holds something other than an object is left untouched and the entry is
    // dropped.
    if (!root.isNull() && !root.isObject()) return;
    kiv::Dom& entries = root[kJournalKey];
    if (entries.isNull()) entries = kiv::Dom::Array();
    if (!entries.isArray()) return;
    std::string key = file ? file : "";
    key += " : ";
    key += function ? function : "";
    key += " : ";
    key += std::to_string(line);
    kiv::Dom inner = kiv::Dom::Object();
    inner[message] = data;
    kiv::Dom entry = kiv::Dom::Object();
    entry[key] = std::move(inner);
    entries.append(std::move(entry));
}

namespace JournalSite {

std::string file(const SourceSite& site) {
    std::string path = site.file_name();
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string root = "designgeometry/";
    std::size_t start = 0;
    // The last occurrence counts, so "/a/designgeometry/b/designgeometry/X/Y.cpp" gives "X\Y.cpp".
    // A path without that folder is kept whole.
    const std::size_t found = path.rfind("/" + root);
    if (found != std::string::npos) start = found + 1 + root.size();
    else if (path.compare(0, root.size(), root) == 0) start = root.size();
    path.erase(0, start);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string function(const SourceSite& site) {
    const std::string pretty = site.function_name();
    // The parameter list opens at the first "(" outside template arguments; "operator()" is
    // part of a name.
    int angle = 0;
    std::size_t open = std::string::npos;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if (c == '(' && angle == 0) {
            // Skips both characters of the "()" in the name, so for "int A::operator()(int)" the
            // second "(" opens the parameters.
            if (i >= 8 && pretty.compare(i - 8, 8, "operator") == 0 && pretty.compare(i, 2, "()") == 0) {
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    const std::string head = pretty.substr(0, open);
    // The return type ends at the last blank outside template arguments.
    angle = 0;
    // Blanks inside template arguments do not count: "std::map<int, int> A::f" yields "A::f".
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if (c == ' ' && angle == 0) nameStart = i + 1;
    }
    // Some compilers attach the pointer or reference sign to the name, as in "char *A::f", so
    // leading signs are stripped afterwards.
    std::string name = head.substr(nameStart);
    while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.erase(0, 1);
    return name;
}

} // namespace JournalSite
} // namespace kiv::DesignGeometry
