// A registered test class with two declared properties ("Size", a number with default 2.5, and
// "Url", a text) and off-loadable content (a byte string written to and read from a stream), and a
// scope that registers it with a manager for the length of a test.
#pragma once

#include "objects/KrzManager.h"
#include "objects/KrzObject.h"

#include <string>

namespace krztest {

class TestWidget : public krzsdk::KrzObject {
    KRZ_OBJECT_CLASS(TestWidget, krzsdk::KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    bool WriteContent(krzsdk::KrzStream* stream) override;
    bool ReadContent(krzsdk::KrzStream* stream) override;
    void DiscardContent() noexcept override { payload.clear(); }

    krzsdk::KrzProperty Size() const { return FindProperty("Size"); }

    std::string payload;
    static int sTemplateBuilds;
};

// A manager with TestWidget registered and the two data types its properties use. The end
// destroys the non-system objects first, so the data types outlive every property of theirs.
class ManagerScope {
public:
    ManagerScope();
    ~ManagerScope();
    ManagerScope(const ManagerScope&) = delete;
    ManagerScope& operator=(const ManagerScope&) = delete;

    krzsdk::KrzManager* operator->() const { return manager; }
    TestWidget* NewWidget(const char* name, krzsdk::KrzObject* container = nullptr) const;

    krzsdk::KrzManager* manager = nullptr;
    static krzsdk::KrzPropertyRef sNumberType;
    static krzsdk::KrzPropertyRef sTextType;
};

} // namespace krztest
