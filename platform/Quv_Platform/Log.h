// kiv::Log: the host's log. Stand-in for the Quv_Platform module that keeps every record in
// memory for tests (thread-safe): level, wide text, source file, line and function. Levels below
// a threshold (0 by default: everything) are refused by DoAdd, so callers skip composing them;
// tests set the threshold. No sinks, no formatting.
#pragma once

#include <string>
#include <vector>

namespace kiv {

class Log {
public:
    struct Record {
        int level;
        std::wstring text;
        std::string file;
        int line;
        std::string function;
    };

    // Whether a record of this level is kept (level >= threshold).
    static bool DoAdd(int level);
    // Records a line; null texts read as empty. Add keeps the record whatever the threshold (callers
    // ask DoAdd first), as the host's log does.
    static void Add(int level, const std::wstring& text, const char* file, int line, const char* function);
    static void write(int level, const std::wstring& text, const char* file, int line, const char* function);
    static void setThreshold(int level);
    static int threshold();
    static std::vector<Record> records();
    static void clear();
};

} // namespace kiv
