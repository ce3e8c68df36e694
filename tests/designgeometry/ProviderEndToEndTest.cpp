// End to end: a creation provider inside a feature-property manager publishes a line-arc-line
// alignment, a grip drag delivered as the host delivers it edits the alignment through the
// provider's geometry-point action, and the change-info resync that follows republishes only the
// lists of what changed, journalled.
#include "ProviderTestSupport.h"

#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "ActionBindingHandlers/GripPointActions.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyMgr.h"
#include "FeaturePropertySystem/PointList.h"

#include <gtest/gtest.h>

#include <map>

using namespace kiv::DesignGeometry;
using namespace providertest;
using dgtest::shared;

namespace {

struct Session {
    Session() {
        auto creation = std::make_shared<DesignGeometryCreationFeaturePropertyProvider>(alignment, nullptr,
                                                                                        std::vector<eTypeOfClue>{},
                                                                                        nullptr, true);
        provider = creation;
        std::shared_ptr<Journal> shared = journal;
        provider->setJournal(shared);
        general->addProperty("CreateNewUiELem", Dom(), 3);
        mgr = std::make_unique<FeaturePropertyMgr>(configurator, journal);
        mgr->initParams(provider, ui, general, nullptr);
    }
    PropertyListVectorPtr container(const char* name) const {
        const auto& containers = mgr->getPropertyListContainers();
        const auto found = containers.find(name);
        return found == containers.end() ? nullptr : found->second.second;
    }
    std::vector<std::string> journalMessages() const {
        std::vector<std::string> messages;
        for (const Dom& entry : journal->getRoot()["DesignGeometry Journal"].array()) {
            for (const auto& [key, inner] : entry.objects()) {
                for (const auto& [message, data] : inner.objects()) messages.push_back(message);
            }
        }
        return messages;
    }

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment = shared(lineArcLine());
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FeaturePropertyConfigurator> configurator = std::make_shared<FeaturePropertyConfigurator>();
    std::shared_ptr<IFeaturePropertyProvider> provider;
    std::shared_ptr<PropertyList> ui = std::make_shared<PropertyList>();
    std::shared_ptr<PropertyList> general = dgtest::hostActionList();
    std::unique_ptr<FeaturePropertyMgr> mgr;
};

// The geometry-point action behind a published "_gripPoint", found as the host finds it: through
// the handlers on the way to the property's UI property.
std::shared_ptr<kiv::Platform::Properties::Property> actionProperty(const PropertyList& grip, const std::string& name) {
    const auto gripPoint = grip.getProperty("_gripPoint");
    if (!gripPoint) return nullptr;
    for (const auto& uiProperty : gripPoint->getBoundProperties()) {
        for (const auto& handler : gripPoint->getBindingHandlers(uiProperty.get())) {
            if (!dynamic_cast<GeometryPointActionBindingHandler*>(handler.get())) continue;
            auto* action = dynamic_cast<FeaturePropertyActionBindingHandlerBaseAbstract*>(handler.get());
            return action->getActionProperty(name);
        }
    }
    return nullptr;
}

Dom dragValue(const Vec3& at, const std::string& gripKey) {
    Dom value = Dom::Object();
    value["_mouseLocation"] = pointToDom(at);
    value["_gripInfo"] = texts({gripKey});
    value["_isByMouseDragging"] = true;
    return value;
}

// Counts the writes to every property of every list of the containers.
struct WriteCounter {
    explicit WriteCounter(const std::vector<PropertyListVectorPtr>& containers) {
        for (const auto& lists : containers) {
            for (const auto& list : *lists) {
                for (const auto& [name, property] : list->getProperties()) {
                    property->bindChanged(this, [this, list = list.get()](const auto*, const Dom&) { ++writes[list]; });
                    watched.push_back(property);
                }
            }
        }
    }
    ~WriteCounter() {
        for (const auto& property : watched) property->unbind(this);
    }
    std::map<const PropertyList*, int> writes;
    std::vector<std::shared_ptr<kiv::Platform::Properties::Property>> watched;
};

} // namespace

TEST(ProviderEndToEnd, PublishEditThroughAGripAndRepublishIncrementally) {
    Session session;
    const HAlignment& shape = session.alignment->hAlignment;
    const std::string a = guidAt(shape, 0), b = guidAt(shape, 1), c = guidAt(shape, 2);
    struct Count {
        const char* container;
        std::size_t lists;
    };
    for (const Count& expected : {Count{"AssetLevel", 4}, Count{"MarkupLevel", 3}, Count{"MarkupGripLevel", 1},
                                  Count{"GripLevel", 4}, Count{"PIGripLevel", 1}}) {
        ASSERT_TRUE(session.container(expected.container)) << expected.container;
        EXPECT_EQ(session.container(expected.container)->size(), expected.lists) << expected.container;
    }
    EXPECT_FALSE(session.ui->getProperties().empty());

    // Selecting the three elements: their lists, the two PI distances and the PI grip.
    session.general->setPropertyValue("SelectionChanged", Dom::Array());
    Dom selection = Dom::Array();
    for (const std::string& id : {a, b, c}) selection.append(GetElemIdDom(id));
    session.general->setPropertyValue("SelectionChanged", selection);
    const PropertyListVectorPtr contextual = session.container("ContextualElementLevel");
    std::multiset<std::string> types;
    for (const auto& type : elemTypes(contextual)) types.insert(type);
    EXPECT_EQ(types, (std::multiset<std::string>{"Line", "Arc", "Line", "PIDistance", "PIDistance", "PIGrip"}));

    // Drag the end grip of the last line through its action, as the host does.
    const auto endGrip = listOf(session.container("GripLevel"), c + " - ");
    ASSERT_TRUE(endGrip);
    const auto location = actionProperty(*endGrip, "_mouseLocation");
    const auto buttonUp = actionProperty(*endGrip, "_mouseButtonUp");
    ASSERT_TRUE(location);
    ASSERT_TRUE(buttonUp);
    const auto markupA = listOf(session.container("MarkupLevel"), a);
    const auto markupC = listOf(session.container("MarkupLevel"), c);
    const auto jointAB = listOf(session.container("GripLevel"), a + " - " + b);
    WriteCounter counter({session.container("MarkupLevel"), session.container("MarkupGripLevel"),
                          session.container("GripLevel"), session.container("PIGripLevel")});
    session.journal->root = Dom();
    ASSERT_TRUE(location->setValue(dragValue(Vec3(150, 170, 0), c + " - ")));
    ASSERT_TRUE(buttonUp->setValue(pointToDom(Vec3(150, 170, 0))));

    // The alignment was edited: the last line now ends at the dragged point.
    HCurve last;
    ASSERT_TRUE(session.alignment->hAlignment.getLastConnectedCurve(last));
    EXPECT_EQ(last.getGuid(), c);
    EXPECT_NEAR(last.getEndPoint().y(), 170, 1e-6);
    // Only the changed lists were written: the last line's markup and its end grip.
    EXPECT_GT(counter.writes[markupC.get()], 0);
    EXPECT_GT(counter.writes[endGrip.get()], 0);
    EXPECT_EQ(counter.writes[markupA.get()], 0);
    EXPECT_EQ(counter.writes[jointAB.get()], 0);
    EXPECT_NEAR(pointFromDom(endGrip->getPropertyValue("_gripPoint")).y(), 170, 1e-6);
    const Dom& markupPoints = markupC->getPropertyValue("_markupDataPoints");
    EXPECT_NEAR(pointFromDom(markupPoints[markupPoints.size() - 1]).y(), 170, 1e-6);
    EXPECT_EQ(session.container("MarkupLevel")->size(), 3u);
    EXPECT_EQ(session.container("GripLevel")->size(), 4u);
    // The contextual list of the changed line follows too.
    EXPECT_NEAR(listOf(contextual, c)->getPropertyValue("_length").asDouble(), 120, 1e-6);

    // The journal has the resync the action sent and the property updates it caused.
    const std::vector<std::string> messages = session.journalMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "bindChanged - ResyncWithChangeInfo"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Property update : "), messages.end());
    // The markups moved by the edit were recorded.
    const auto changed = session.provider->getDataPointsChanged();
    ASSERT_TRUE(changed);
    EXPECT_FALSE(std::get<0>(*changed).empty());
}
