// Drives a feature-property manager over a fake provider with host events made from bytes:
// Dom values of every shape written to the seven general-list keys, to the context-menu
// properties, through the check-box serializer, and custom handlers pushed and popped, while a
// host callback may take UI or published properties away. After every step, once unbound UI
// properties are swept, every UI property left must be bound to a published property.
#include "KrzFuzzSeeds.h"

#include "../tests/designgeometry/FakeFeaturePropertyProvider.h"

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerInstaller.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyMgr.h"
#include "FeaturePropertySystem/FeaturePropertySystemCheckboxStateSerializer.h"
#include "FeaturePropertySystem/FeaturePropertySystemContextMenuHandler.h"
#include "FeaturePropertySystem/GripBindingHandlers.h"
#include "Quv_Platform/FeatureToggles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using fakeprovider::FakeFeaturePropertyProvider;
using fakeprovider::makeList;
using kiv::Dom;
using kiv::Platform::Properties::Property;
using kiv::Platform::Properties::PropertyList;

// Turns the input into values and never fails: once the data runs out, further draws yield 0. An
// event cut off in the middle still completes, with a null Dom where value() finds no bytes left.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_next >= m_size; }
    std::uint8_t byte() { return m_next < m_size ? m_data[m_next++] : 0; }

    // Texts the paths look for, and some they must not mistake for them.
    std::string text() {
        static const char* const words[] = {
            "a", "b", "c", "d", "", "on", "off", "On", "MarkupLevel", "AssetLevel", "ContextualElementLevel",
            "ContextualGripCrossDimensioningLevel", "GripLevel", "Nowhere", "_length", "_radius", "_markupDataPoints",
            "MousePosition", "grip", "element", "act", "empty", "sub", "inner", "-", "a - b"};
        // The modulus follows the table's size, so words can be added freely, but adding or moving
        // them changes what the bytes of an existing corpus select. Byte 8 picks "MarkupLevel".
        return words[byte() % (sizeof(words) / sizeof(words[0]))];
    }
    std::string key() {
        static const char* const keys[] = {
            "BaseId", "SubId", "ResyncWithChangeInfoDom_Added", "ResyncWithChangeInfoDom_Modified",
            "ResyncWithChangeInfoDom_Deleted", "ResyncWithChangeInfoDom_SkipOverrideBindingHandler",
            "ContainerNameAndState", "ContainerName", "ContainerState", "ContextMenu_SelectionInfo", "_actionId", "_pt",
            "_checked", "_selectionInfo", "_typeString", "_elemIds", "_cfid", "ClassID", "FeatureID", "x"};
        return keys[byte() % (sizeof(keys) / sizeof(keys[0]))];
    }
    // Builds a Dom recursively. Kinds 7 to 9 are the containers, and beyond depth 4 the modulus of
    // 7 rules them out, so at most five containers nest and the recursion ends for any input. With
    // up to 4 children each, that bounds one value at 1024 innermost leaves.
    Dom value(int depth = 0) {
        const int kind = byte() % (depth > 4 ? 7 : 10);
        switch (kind) {
        case 0: return Dom();
        case 1: return Dom(byte() % 2 == 0);
        case 2: return Dom(static_cast<long long>(static_cast<std::int8_t>(byte())));
        // The int8_t step makes half of the range negative: byte 0xFF gives -1.
        case 3: {
            const std::uint8_t code = byte();
            // The two highest codes stand for the non-finite values; the others give 0 to 126.5 in
            // steps of one half.
            if (code == 0xFF) return Dom(std::numeric_limits<double>::quiet_NaN());
            if (code == 0xFE) return Dom(std::numeric_limits<double>::infinity());
            return Dom(code * 0.5);
        }
        case 4:
        case 5:
        case 6: return Dom(text());
        case 7:
        case 8: {
            Dom object = Dom::Object();
            const int count = byte() % 5;
            // Since C++17 the right side of an assignment is evaluated first, so the bytes of the
            // member's value precede the byte of its key. Keys can repeat, in which case the later
            // value is assigned over the earlier one.
            for (int i = 0; i < count; ++i) object[key()] = value(depth + 1);
            return object;
        }
        default: {
            Dom array = Dom::Array();
            const int count = byte() % 5;
            for (int i = 0; i < count; ++i) array.append(value(depth + 1));
            return array;
        }
        }
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    // Advances only while it is below m_size, so it never passes the end.
    std::size_t m_next = 0;
};

// A host menu whose action writes back to the general list.
class HostMenu : public kiv::FeaturePropertySystemContextMenuHandler {
public:
    // Empty until the fuzz body assigns it; the menu action tests for that before writing.
    std::shared_ptr<PropertyList> general;

protected:
    // Adds two entries and a separator and returns 2, so the separator is not counted. The element
    // menus reuse this recipe, while the grip menus have no entries.
    unsigned int getAssetMenus() override {
        addMenu("act", "Act", [this](const Dom& click) {
            // A click thus becomes a SelectionChanged write on the general list while the click is
            // still being handled. The click data comes from the input, so the ids can have any
            // shape.
            if (general) general->setPropertyValue("SelectionChanged", click["_selectionInfo"]["_elemIds"]);
            return click["_checked"].asBool();
        }, "", true, true, false, kiv::WayPointTypeFlags(3));
        // Calling an empty std::function throws std::bad_function_call, so this entry covers a
        // click on an item with no action behind it.
        addMenu("empty", "Empty", std::function<bool(const Dom&)>(), "", true, false, false, kiv::WayPointTypeFlags(1));
        addSeparator();
        return 2;
    }
    unsigned int getElementMenus() override { return getAssetMenus(); }
    unsigned int getGripMenus() override { return 0; }
};

std::shared_ptr<kiv::DesignGeometry::FeaturePropertyConfigurator> configurator() {
    // Built once on first use and then shared by all inputs in the process, so nothing specific to
    // one input may be stored in it.
    static const auto shared = [] {
        auto made = std::make_shared<kiv::DesignGeometry::FeaturePropertyConfigurator>();
        for (const char* section : {"_length", "_radius", "_markupDataPoints", "_gripPoint"})
            made->addDom(section, Dom("On"));
        return made;
    }();
    return shared;
}

// Runs the installer's sweep, then demands that each property still in the UI list has at least
// one binding.
void checkSwept(kiv::DesignGeometry::FeaturePropertyMgr& mgr, const std::shared_ptr<PropertyList>& ui) {
    // Has to precede the loop: a published property may just have been taken away, leaving a UI
    // property that is unbound only until this sweep.
    mgr.getInstaller()->removeUnboundUiElements(ui);
    for (const auto& [name, property] : ui->getProperties()) {
        if (property->getBindingProperties().empty()) std::abort();
    }
}

} // namespace

// The seeds pass their lengths explicitly because they contain zero bytes. Built from the literal
// alone, a string would end at the first one, and the first seed would be empty.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each byte pair is one step: which event, then the value's bytes.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string("\x00\x01\x09\x02\x07\x00\x09\x01\x05\x00", 10),
        std::string("\x02\x08\x02\x02\x09\x01\x05\x01\x03\x09\x01\x04\x02", 13),
        std::string("\x06\x07\x01\x06\x09\x01\x07\x08\x06\x08\x07\x06\x06", 13),
        std::string("\x0A\x07\x01\x09\x07\x14\x0B\x07\x02\x0a\x05\x00\x0c\x0d", 14),
        std::string("\x01\x05\x02\x03\x04\x05\x0e\x0f\x10\x03\x11\x00", 12),
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    // The first byte sets the toggle, on when it is divisible by 4. The draws that follow, up to
    // the event loop, choose the setup, and their order is part of the input format.
    kiv::FeatureToggles::instance().setEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 0,
                                               bytes.byte() % 4 == 0);
    auto fake = std::make_shared<FakeFeaturePropertyProvider>();
    fake->containerNames.push_back({"ContextualGripCrossDimensioningLevel", kiv::DesignGeometry::eContextualLayer});
    // The null entry beside the real list is deliberate input: the manager has to cope with lists
    // that are absent.
    fake->assetLists["AssetLevel"] = {makeList(kiv::DesignGeometry::GetElemIdDom("a"), "Arc", {{"_radius", Dom(5.0)}}),
                                      nullptr};
    fake->assetLists["MarkupLevel"] = {
        makeList(kiv::DesignGeometry::GetElemIdDom("b"), "Line", {{"_markupDataPoints", Dom::Array()}})};
    fake->changeContainers = {"MarkupLevel", "GripLevel"};
    fake->makeElementList = [](const std::string& base) {
        return makeList(kiv::DesignGeometry::GetElemIdDom(base), "Line",
                        {{"_length", Dom(1.0)}, {"_markupDataPoints", Dom::Array()}, {"_gripPoint", Dom()}});
    };
    auto sub = std::make_shared<FakeFeaturePropertyProvider>();
    sub->containerNames = {{"ContextualGripCrossDimensioningLevel", kiv::DesignGeometry::eContextualLayer}};
    // The function captures nothing, so the copy held by the sub-provider does not depend on the
    // lifetime of the outer one.
    sub->makeElementList = fake->makeElementList;
    sub->inSync = bytes.byte() % 2 == 0;
    fake->subProviders = {sub, nullptr};
    fake->remakeContextual = bytes.byte() % 2 == 0;
    // When this is skipped, customHandlers stays as the fake provider set it up. When it is taken,
    // the handler list for "_gripPoint" also contains a null.
    if (bytes.byte() % 2 == 0) {
        fake->customHandlers = std::make_shared<kiv::DesignGeometry::BindingHandlerMap>();
        (*fake->customHandlers)["_gripPoint"] = {std::make_shared<kiv::DesignGeometry::GripBindingHandler>(), nullptr};
    }

    auto config = configurator();
    auto journal = std::make_shared<kiv::DesignGeometry::Journal>();
    // An odd byte passes the journal and an even one passes null, so the manager is run both with
    // and without one.
    auto mgr = std::make_unique<kiv::DesignGeometry::FeaturePropertyMgr>(config, bytes.byte() % 2 ? journal : nullptr);
    std::shared_ptr<kiv::DesignGeometry::IFeaturePropertyProvider> provider = fake;
    auto ui = std::make_shared<PropertyList>();
    auto general = std::make_shared<PropertyList>();
    general->addProperty("SynchronizeUi", bytes.value(), 3);
    general->addProperty("CreateNewUiELem", Dom(), 3);
    // Drawn once and kept for the whole input: 1 removes the UI property just named, 2 removes a
    // published one, and 0 and 3 leave everything in place.
    const int meddling = bytes.byte() % 4;
    // The callback holds ui and fake by reference. Both are declared before the general list, so
    // they are destroyed after it.
    general->getProperty("CreateNewUiELem")->bindChanged(general.get(), [&, meddling](const Property*, const Dom& name) {
        if (meddling == 1) ui->removeProperty(name.asString());
        // The emptiness test comes before the index and the null test before the call, because the
        // list is erased further down and entries may be null.
        if (meddling == 2 && !fake->assetLists["MarkupLevel"].empty() && fake->assetLists["MarkupLevel"][0])
            fake->assetLists["MarkupLevel"][0]->removeProperty("_markupDataPoints");
    });
    // The callback is bound by now, so it can already take properties away while the manager is
    // building its first UI.
    mgr->initParams(provider, ui, general, nullptr);
    fake->assetLists.erase("MarkupLevel");  // from now on the containers alone hold it
    checkSwept(*mgr, ui);

    HostMenu menu;
    // Without this the menu's action would skip its write, and clicks would never reach the
    // general list.
    menu.general = general;
    auto pushed = std::make_shared<kiv::DesignGeometry::BindingHandlerMap>();
    (*pushed)["_length"] = {std::make_shared<kiv::DesignGeometry::GripBindingHandler>()};

    // The position of a key is its event number, so the seven entries must agree with the "event <
    // 7" test in the loop.
    static const char* const keys[] = {"Resync", "ResyncWithChangeInfo", "SelectionChanged", "Undo",
                                       "SuppressPropsName", "MouseEvent", "ContainerVisible"};
    // Ends at the last byte or after 64 events, whichever comes first.
    for (int step = 0; step < 64 && !bytes.empty(); ++step) {
        // Events 0 to 6 write a general key, and 7 to 12 each have their own branch. 13 draws one
        // more byte to choose between clearing and refreshing containers. Byte 20, for example,
        // gives 6 and writes "ContainerVisible".
        const int event = bytes.byte() % 14;
        if (event < 7) general->setPropertyValue(keys[event], bytes.value());
        else if (event == 7) menu.setPropertyValue("ContextMenu_RequestMenuRecipe", bytes.value());
        else if (event == 8) menu.setPropertyValue("ContextMenu_MenuClicked", bytes.value());
        else if (event == 9) {
            const std::string name = "fuzz-" + bytes.text();
            // The serializer is a process-wide instance, so what is stored here outlasts the
            // manager.
            kiv::FeaturePropertySystemCheckboxStateSerializer::Instance().setCheckboxState(
                name, kiv::SerializationLevel(bytes.byte() % 3), bytes.value(), bytes.byte() % 2 == 0, bytes.byte() % 2 == 0);
        } else if (event == 10) mgr->pushCustomBindingHandlers(pushed, bytes.byte() % 2 == 0);
        else if (event == 11) mgr->popCustomBindingHandlers(bytes.byte() % 2 ? pushed : nullptr);
        else if (event == 12) {
            Dom grip = bytes.value();
            // The first argument is null, so only the grip value varies.
            mgr->onGripSelectionChanged(nullptr, grip);
            mgr->isElementWarningStatus(bytes.value());
        } else if (bytes.byte() % 2) mgr->clearContainers({bytes.text()}, bytes.byte() % 2 == 0);
        else mgr->refreshContainers({bytes.text(), bytes.text()});
        checkSwept(*mgr, ui);
    }
    // Covers teardown both with and without a preceding markDone.
    if (bytes.byte() % 2) mgr->markDone();
    // Destroys the manager while both lists are still alive. A handler it left bound on the
    // general list would be called by the writes below, after its owner is gone.
    mgr.reset();
    // The host's lists outlive the manager and keep taking writes.
    for (const char* key : keys) general->setPropertyValue(key, Dom::Array());
    // The fuzzer runs many inputs in one process. Without this call and the toggle reset after it,
    // settings made by one input would carry over into the next, and a failure might not repeat
    // when its input is run alone.
    kiv::FeaturePropertySystemCheckboxStateSerializer::Instance().clearModelSessionCheckboxes();
    kiv::FeatureToggles::instance().reset();
    return 0;
}
