/*
 * Supplies a widget class with a byte payload and a scope that registers it with a manager. The
 * scope must be built before a widget is made, because its constructor sets the class id and the
 * data types that the property declaration uses. Those types are static and shared between scopes,
 * and the last manager to go takes them along.
 */
#include "KrzObjectTestClasses.h"

#include "foundation/KrzStream.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzSdkGlobals.h"

#include <cstdint>

namespace krztest {

using namespace krzsdk;

KRZ_IMPLEMENT_OBJECT_CLASS(TestWidget)

int TestWidget::sTemplateBuilds = 0;

void TestWidget::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    if (!buildingTemplate) return;
    ++sTemplateBuilds;
    KrzProperty size = KrzProperty::Create(this, ManagerScope::sNumberType, "Size");
    size.SetDouble(2.5);
    KrzProperty::Create(this, ManagerScope::sTextType, "Url");
}

bool TestWidget::WriteContent(KrzStream* stream)
{
    // The content is a four-byte length followed by the bytes, so "vertex data" takes 4 + 11 = 15
    // bytes.
    const std::int32_t length = static_cast<std::int32_t>(payload.size());
    return stream->Write(&length, sizeof length) == sizeof length &&
           stream->Write(payload.data(), length) == length;
}

bool TestWidget::ReadContent(KrzStream* stream)
{
    std::int32_t length = 0;
    if (stream->Read(&length, sizeof length) != sizeof length || length < 0 || length > (1 << 20)) return false;
    std::string text(static_cast<std::size_t>(length), '\0');
    if (stream->Read(text.data(), length) != length) return false;
    // Assigned only after a complete read, so a failed one leaves the payload as it was.
    payload = text;
    return true;
}

KrzPropertyRef ManagerScope::sNumberType;
KrzPropertyRef ManagerScope::sTextType;

ManagerScope::ManagerScope()
{
    manager = KrzManager::Create();
    if (!manager) return;
    TestWidget::ClassId =
        manager->RegisterRuntimeClass("TestWidget", KrzObject::ClassId, &TestWidget::Allocate, "TestWidget", nullptr);
    if (!sNumberType.IsValid()) sNumberType = KrzPropertyTable::CreateNamed("Number", KrzTypeCode::Number);
    if (!sTextType.IsValid()) sTextType = KrzPropertyTable::CreateNamed("KString", KrzTypeCode::KString);
}

ManagerScope::~ManagerScope()
{
    if (!manager) return;
    manager->DestroyNonSystemObjects();
    // Only the last manager takes the types: another scope may still hold widgets.
    if (KrzGetSdkGlobals().managerCount == 1 && sNumberType.IsValid()) {
        sNumberType.Destroy();
        sTextType.Destroy();
        // Emptied so that the validity tests in the next scope's constructor create the types
        // anew.
        sNumberType = KrzPropertyRef();
        sTextType = KrzPropertyRef();
    }
    manager->Destroy();
}

TestWidget* ManagerScope::NewWidget(const char* name, KrzObject* container) const
{
    KrzObject* object = manager->CreateObject(TestWidget::ClassId, name, container);
    return static_cast<TestWidget*>(object);
}

} // namespace krztest
