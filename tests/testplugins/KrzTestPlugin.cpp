// A plug-in library for the plug-in tests, built once per variant (KRZ_TEST_PLUGIN_KIND):
// 1 three plug-ins that start, 2 three of which the second fails, 3 two that both fail, 4 a
// registration that adds none, 5 no registration entry, 6 format entries only. The SDK's symbols
// and KrzTestPluginNote, through which it reports what happens, come from the test program.
#include "io/KrzFormatRegistry.h"
#include "io/KrzPlugin.h"

#include <cstdint>

using namespace krzsdk;

extern "C" void KrzTestPluginNote(const char* what, const char* name);

// C linkage keeps the entry names unmangled for lookup by plain name, and default visibility
// exports them even when the build hides symbols.
#define KRZ_TEST_EXPORT extern "C" __attribute__((visibility("default")))

#if KRZ_TEST_PLUGIN_KIND <= 4
namespace {

// Reports its own destruction as well as its events, so a test can see when the list holding it
// lets it go.
class PingHandler : public KrzEventCallback {
public:
    explicit PingHandler(const char* owner) noexcept : mOwner(owner) {}
    ~PingHandler() override { KrzTestPluginNote("handler gone", mOwner); }
    std::int32_t HandledEventType() const noexcept override
    {
        return KrzEventTypeRegistry::GetEventTypeId("KrzTestPluginPing");
    }
    void HandleEvent(const KrzEventBase&) noexcept override { KrzTestPluginNote("event", mOwner); }

private:
    // Only the pointer is kept, so the text must outlive the handler. It points into this
    // library's static data, which requires the library to stay loaded until the handler is gone.
    const char* mOwner;
};

KrzPluginDef Definition(const char* name)
{
    KrzPluginDef definition;
    definition.name = name;
    definition.version = "1.0";
    return definition;
}

class TestPlugin : public KrzPlugin {
public:
    TestPlugin(const char* name, bool starts, std::uint64_t module)
        : KrzPlugin(Definition(name), module), mLabel(name), mStarts(starts)
    {}
    ~TestPlugin() override { KrzTestPluginNote("destroyed", GetName()); }

    bool SpecificInitialize() override
    {
        KrzTestPluginNote("initialize", GetName());
        // A failing plug-in returns before it creates handlers, so it never causes an "event" or
        // "handler gone" note. In variant 2 that is the case for "/B", while "/A" and "/C" go on.
        if (!mStarts) return false;
        // One handler on the container's list (the container clears it), one of its own.
        for (KrzEventHandlerList* list : {GetData().eventHandlers, &GetEventHandlers()}) {
            // The static label: handlers on the container's list outlive the plug-in.
            PingHandler* handler = KrzNewEventHandler<PingHandler>(mLabel);
            // A refused handler still belongs to this code. It is destroyed by hand and released
            // with KrzFree, not delete, to match KrzNewEventHandler. A null handler is skipped and
            // the start still succeeds.
            if (handler && !list->AddHandler(handler)) {
                handler->~PingHandler();
                KrzFree(handler);
            }
        }
        return true;
    }
    bool SpecificTerminate() override
    {
        KrzTestPluginNote("terminate", GetName());
        return true;
    }
    bool Reserved() override { return false; }

private:
    const char* mLabel;
    bool mStarts;
};

// Keeps the plug-ins between registration and unregistration, which deletes them; slots that a
// variant doesn't fill stay null.
TestPlugin* gPlugins[3] = {};

} // namespace
#endif

#if KRZ_TEST_PLUGIN_KIND <= 4
KRZ_TEST_EXPORT void KRZPluginRegistration(KrzPluginContainer* container, std::uint64_t module)
{
    KrzTestPluginNote("register", KRZ_TEST_PLUGIN_LABEL);
#if KRZ_TEST_PLUGIN_KIND == 1
    const bool starts[] = {true, true, true};
#elif KRZ_TEST_PLUGIN_KIND == 2
    const bool starts[] = {true, false, true};
#elif KRZ_TEST_PLUGIN_KIND == 3
    // The length of starts sets how many plug-ins are made: with two entries the loop stops after
    // "/B", and gPlugins[2] stays null.
    const bool starts[] = {false, false};
#endif
#if KRZ_TEST_PLUGIN_KIND <= 3
    // Static because each plug-in and its handlers keep these pointers after this call returns.
    // Adjacent literals join, so a label "X" gives "X/A", "X/B" and "X/C".
    static const char* const names[] = {KRZ_TEST_PLUGIN_LABEL "/A", KRZ_TEST_PLUGIN_LABEL "/B",
                                        KRZ_TEST_PLUGIN_LABEL "/C"};
    for (unsigned i = 0; i < sizeof starts / sizeof starts[0]; ++i) {
        gPlugins[i] = new TestPlugin(names[i], starts[i], module);
        container->Add(gPlugins[i]);
    }
#else
    (void)container;
    (void)module;
#endif
}

KRZ_TEST_EXPORT void KRZPluginUnregistration(KrzPluginContainer*, std::uint64_t)
{
    KrzTestPluginNote("unregister", KRZ_TEST_PLUGIN_LABEL);
    // Deleting a null slot does nothing, so this also suits variants with fewer plug-ins or none.
    // Clearing each slot keeps a repeated call from deleting twice.
    for (TestPlugin*& plugin : gPlugins) {
        delete plugin;
        plugin = nullptr;
    }
}
#endif

#if KRZ_TEST_PLUGIN_KIND == 5
KRZ_TEST_EXPORT int KrzTestPluginSomethingElse()
{
    return 5;
}
#endif

#if KRZ_TEST_PLUGIN_KIND == 6
namespace {
// Answers for both the reader and the writer entry. The two lists run in parallel and end with a
// null pointer; any other request gives null. The casts only fit the void* return type: the arrays
// are constant, so callers must not write through the result.
void* Info(std::int32_t request, std::uint32_t)
{
    static const char* const extensions[] = {"tpl", "TPX", nullptr};
    static const char* const descriptions[] = {"Test plug-in (*.tpl)", "Test plug-in (*.tpx)", nullptr};
    if (request == InfoExtensions) return const_cast<char**>(extensions);
    if (request == InfoDescriptions) return const_cast<char**>(descriptions);
    return nullptr;
}
} // namespace

// Creates nothing: the note shows that the call reached this library, and the caller has to cope
// with a null reader.
KRZ_TEST_EXPORT KrzFormatReader* CreateReader(KrzManager*, KrzImporter*, std::int32_t, std::int32_t)
{
    KrzTestPluginNote("create reader", KRZ_TEST_PLUGIN_LABEL);
    return nullptr;
}
KRZ_TEST_EXPORT void* GetInfoReader(std::int32_t request, std::uint32_t index)
{
    return Info(request, index);
}
KRZ_TEST_EXPORT KrzFormatWriter* CreateWriter(KrzManager*, KrzExporter*, std::int32_t, std::int32_t)
{
    KrzTestPluginNote("create writer", KRZ_TEST_PLUGIN_LABEL);
    return nullptr;
}
KRZ_TEST_EXPORT void* GetInfoWriter(std::int32_t request, std::uint32_t index)
{
    return Info(request, index);
}
#endif
