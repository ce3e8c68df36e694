// kiv::Log: the host's log. Stand-in for the Quv_Platform module that keeps every record in
// memory for tests (thread-safe): level, wide text, source file, line and function. No sinks,
// no filtering, no formatting.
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

    // Null texts read as empty.
    static void write(int level, const std::wstring& text, const char* file, int line, const char* function);
    static std::vector<Record> records();
    static void clear();
};

} // namespace kiv
