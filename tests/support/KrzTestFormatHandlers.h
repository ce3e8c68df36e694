// Concrete readers and writers for tests: every pure slot answers plainly and the calls made on
// them are recorded in order, so tests can check what a front end asked and in which order.
#pragma once

#include "io/KrzFormatReader.h"

#include <string>
#include <vector>

namespace krztest {

// A test sets openResult and readResult beforehand to choose success or failure, then reads calls
// afterwards; nothing here touches a real file.
class KrzTestReader : public krzsdk::KrzFormatReader {
public:
    KrzTestReader(krzsdk::KrzManager* manager, int formatId, krzsdk::KrzStatus* status)
        : KrzFormatReader(manager, formatId, status)
    {}

    bool OpenFile(const char* name) override
    {
        // A null name is logged as "OpenFile " with nothing after the space, because a std::string
        // must not be built from a null pointer.
        calls.push_back(std::string("OpenFile ") + (name != nullptr ? name : ""));
        // The state follows the chosen result, so a refused open leaves IsOpen false even if the
        // reader was open before.
        open = openResult;
        return openResult;
    }
    bool CloseFile() override
    {
        calls.push_back("CloseFile");
        open = false;
        return true;
    }
    // Not recorded, so a front end may ask this any number of times without changing the expected
    // call list.
    bool IsOpen() override { return open; }
    bool GetOptions(bool parse) override
    {
        // The argument becomes part of the entry, so a test can tell the two forms of the call
        // apart.
        calls.push_back(parse ? "GetOptions 1" : "GetOptions 0");
        return parse;
    }
    bool ReadDocument(krzsdk::KrzDocument*) override
    {
        calls.push_back("ReadDocument");
        return readResult;
    }

    std::vector<std::string> calls;
    bool openResult = true;
    bool readResult = true;
    bool open = false;
};

// Works like the reader, with createResult and writeResult as the switches. The scene hooks go
// into the same list, so their order relative to WriteDocument can be checked.
class KrzTestWriter : public krzsdk::KrzFormatWriter {
public:
    KrzTestWriter(krzsdk::KrzManager* manager, int formatId, krzsdk::KrzStatus* status)
        : KrzFormatWriter(manager, formatId, status)
    {}

    bool CreateFile(const char* name) override
    {
        calls.push_back(std::string("CreateFile ") + (name != nullptr ? name : ""));
        open = createResult;
        return createResult;
    }
    bool CloseFile() override
    {
        calls.push_back("CloseFile");
        open = false;
        return true;
    }
    bool IsOpen() override { return open; }
    void SetDefaultOptions() override { calls.push_back("SetDefaultOptions"); }
    bool WriteDocument(krzsdk::KrzDocument*) override
    {
        calls.push_back("WriteDocument");
        return writeResult;
    }
    void PrepareScene(krzsdk::KrzScene*) override { calls.push_back("PrepareScene"); }
    void RestoreScene(krzsdk::KrzScene*) override { calls.push_back("RestoreScene"); }

    std::vector<std::string> calls;
    bool createResult = true;
    bool writeResult = true;
    bool open = false;
};

} // namespace krztest
