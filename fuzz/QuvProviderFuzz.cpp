// Drives a creation provider inside a feature-property manager over an alignment made from bytes
// (lines, arcs and spirals, open or closed): byte-made selections, grip selections, mouse states
// and change infos of every shape, honest edits (a tail rebuilt, a curve reshaped in place, a
// grip dragged through its action as the host drags it) followed by their change infos, and full
// resyncs. After every step, every published list has its record's form and names what is there:
// a current curve, or (for a grip) a current junction key. The grip cross-dimensioning container
// is only checked for its lists' forms: its passes follow the grip selection, not the edits.
#include "KrzFuzzSeeds.h"

#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "ActionBindingHandlers/GripPointActions.h"
#include "FeaturePropertyProviders/DesignGeometryCreationFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/SelectionInfo.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyMgr.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Platform/FeatureToggles.h"
#include "RuxoAlignment/RuxoAlignment.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using kiv::Dom;
using kiv::DesignGeometry::GetElemIdDom;
using kiv::DesignGeometry::PropertyListVectorPtr;
using kiv::Platform::Properties::PropertyList;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HCurve;
using Point2d = RuxoAlignmentCDG::Point2d;

// A cursor over the input that does not own the data. Reading past the end gives 0 instead of
// failing, so a draw begun on the last byte still finishes, always with the zero choice of each
// switch or modulus.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // The step loop has to ask this, because byte() would go on answering 0 and the remaining
    // steps would all run as kind 0.
    bool empty() const { return m_next >= m_size; }
    std::uint8_t byte() { return m_next < m_size ? m_data[m_next++] : 0; }
    double unit() { return byte() / 255.0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

// One curve from the bytes, starting where the chain ends and heading on (or turned).
HCurve makeCurve(Bytes& bytes, const Point2d& at, Point2d heading) {
    // Five bytes are taken per curve whatever its kind, in the order turn, length, direction,
    // radius, kind. Changing the number or order changes the meaning of every later byte of a
    // stored input.
    const int turn = bytes.byte() % 4;
    // A quarter turn to the left: (1, 0) becomes (0, 1). Values 0 and 3 keep the heading.
    if (turn == 1) heading = Point2d(-heading.y(), heading.x());
    // A clockwise turn of about 37 degrees: (1, 0) becomes (0.8, -0.6). Since 0.8 and 0.6 squared
    // sum to 1, the heading keeps its length, which the line in case 0 relies on when it
    // multiplies by it.
    if (turn == 2) heading = Point2d(heading.x() * 0.8 + heading.y() * 0.6, heading.y() * 0.8 - heading.x() * 0.6);
    const double length = bytes.byte() % 60;  // 0 makes an invalid curve, which the chain refuses
    const bool clockwise = bytes.byte() % 2 == 0;
    // The radius runs from 5 to 260, so it is never zero.
    const double radius = 5.0 + bytes.byte();
    const double inf = std::numeric_limits<double>::infinity();
    switch (bytes.byte() % 4) {
    case 0: return RuxoAlignmentCDG::HLine(at, at + length * heading);
    // The cap of 3.1 radii stays just below pi, so an arc never reaches a half turn. With radius 5
    // and length 40 the arc gets 15.5; from radius 20 up the longest length, 59, is under the cap.
    case 1: return RuxoAlignmentCDG::HArc(at, heading, radius, std::min(length, 3.1 * radius), clockwise);
    // The infinite radius comes first here and second in the default case, which gives spirals
    // that tighten and spirals that straighten out.
    case 2: return RuxoAlignmentCDG::HSpiral(at, heading, inf, radius, length, clockwise);
    default: return RuxoAlignmentCDG::HSpiral(at, heading, radius, inf, length, clockwise);
    }
}

// The count is a number of attempts. The result of addCurve is ignored, so a refused curve makes
// the chain shorter than asked, and the next attempt starts from the same end point because the
// last connected curve is read again on each pass.
void appendCurves(Bytes& bytes, HAlignment& alignment, int count) {
    for (int i = 0; i < count; ++i) {
        // An empty chain starts at the origin, heading along x.
        Point2d at(0, 0), heading(1, 0);
        HCurve last;
        if (alignment.getLastConnectedCurve(last)) {
            last.getEndPoint(at);
            // Parameter 1.0 asks for the tangent at the end of the curve, where the next one
            // joins. The heading is set again on failure so that nothing depends on what the
            // failed call left in it.
            if (!last.getTangent(1.0, heading)) heading = Point2d(1, 0);
        }
        alignment.addCurve(makeCurve(bytes, at, heading));
    }
}

// Joins the end of the chain to its start with one straight line, whatever the headings there. An
// empty chain is left alone, and a refused line is ignored, so callers must not take the chain to
// be closed afterwards.
void closeChain(HAlignment& alignment) {
    HCurve first, last;
    if (!alignment.getFirstConnectedCurve(first) || !alignment.getLastConnectedCurve(last)) return;
    alignment.addCurve(RuxoAlignmentCDG::HLine(last.getEndPoint(), first.getStartPoint()));
}

// The change from one alignment to the next, by id: what went, what came, what changed shape.
Dom changeBetween(const HAlignment& before, const HAlignment& after) {
    // All three arrays go into the result even when empty. Going from curves A, B, C to A, a
    // reshaped B under its old id, and D gives added D, modified B and deleted C.
    Dom added = Dom::Array(), modified = Dom::Array(), deleted = Dom::Array();
    for (const HCurve& curve : after.curves()) {
        HCurve old;
        // Curves are matched by id and only then compared by value, so a curve rebuilt with the
        // same shape under a new id counts as one deleted and one added.
        if (!before.getCurve(curve.getGuid(), old)) added.append(curve.getGuid());
        else if (!(old == curve)) modified.append(curve.getGuid());
    }
    // A second pass over the old curves is needed, since a curve that is gone never turns up in
    // the first one.
    for (const HCurve& curve : before.curves()) {
        HCurve kept;
        if (!after.getCurve(curve.getGuid(), kept)) deleted.append(curve.getGuid());
    }
    Dom info = Dom::Object();
    info["ResyncWithChangeInfoDom_Added"] = std::move(added);
    info["ResyncWithChangeInfoDom_Modified"] = std::move(modified);
    info["ResyncWithChangeInfoDom_Deleted"] = std::move(deleted);
    return info;
}

// Draws a value of one of six shapes, from null to a change info, in which live curve ids are
// mixed with wrong ones. That lets a handler get past its first type checks before it meets a bad
// entry.
Dom junkValue(Bytes& bytes, const HAlignment& alignment) {
    const auto guid = [&]() -> std::string {
        const auto& curves = alignment.curves();
        const int pick = bytes.byte() % 8;
        // The index wraps around: pick 4 with three curves gives the second. Without curves these
        // picks fall through to the last line and give "x".
        if (pick < 5 && !curves.empty()) return curves[pick % curves.size()].getGuid();
        if (pick == 5) return "";
        if (pick == 6) return "unknown";
        // This has the form of an open end's junction key. It is a current key only when the first
        // curve is also the last of an open chain.
        return curves.empty() ? "x" : curves[0].getGuid() + " - ";
    };
    switch (bytes.byte() % 6) {
    case 0: return Dom();
    case 1: return Dom("abc");
    case 2: return Dom(static_cast<long long>(bytes.byte()));
    case 3: {
        Dom array = Dom::Array();
        // Up to three entries, where a byte divisible by 3 puts a number among the ids.
        for (int i = bytes.byte() % 4; i > 0; --i) array.append(bytes.byte() % 3 ? Dom(guid()) : Dom(5));
        return array;
    }
    case 4: return GetElemIdDom(guid());
    default: {
        Dom info = Dom::Object();
        for (const char* key : {"ResyncWithChangeInfoDom_Added", "ResyncWithChangeInfoDom_Modified",
                                "ResyncWithChangeInfoDom_Deleted"}) {
            // Shape 0 leaves the key out, 1 puts text where an array belongs, 2 fills the array
            // with numbers and 3 with ids. Each key draws its own shape, so one info can mix good
            // and bad members.
            const int shape = bytes.byte() % 4;
            if (shape == 1) info[key] = Dom("abc");
            if (shape >= 2) {
                Dom array = Dom::Array();
                for (int i = bytes.byte() % 3; i > 0; --i) array.append(shape == 3 ? Dom(guid()) : Dom(1.5));
                info[key] = std::move(array);
            }
        }
        return info;
    }
    }
}

// The current junction keys: where each curve meets the next, and the open ends.
std::set<std::string> junctionKeys(const HAlignment& alignment) {
    // For an open chain A, B, C the keys are " - A", "A - B", "B - C" and "C - ". When it is
    // closed, "C - A" takes the place of the two open ends, and a single closed curve gives "A -
    // A".
    std::set<std::string> keys;
    const auto& curves = alignment.curves();
    const bool closed = alignment.isClosedGeometry();
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const std::string& guid = curves[i].getGuid();
        if (i > 0) keys.insert(curves[i - 1].getGuid() + " - " + guid);
        if (i == 0) keys.insert(closed ? curves.back().getGuid() + " - " + guid : " - " + guid);
        if (i + 1 == curves.size() && !closed) keys.insert(guid + " - ");
    }
    return keys;
}

// Aborts rather than returning an error, since a crash is what makes the fuzzer keep the input.
// The message goes to stderr first to tell which check failed.
void require(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "published list check failed: %s\n", what.c_str());
    std::abort();
}

// Only the presence of each member is checked, not its value.
void requireMembers(const PropertyList& list, std::initializer_list<const char*> names) {
    for (const char* name : names)
        require(list.getProperty(name) != nullptr,
                list.getPropertyValue("ElemType").asString() + " without " + name);
}

// The curve that is fetched is thrown away; only whether the id is found matters. An empty id or a
// junction key therefore passes only if a curve really has that id.
bool isCurve(const HAlignment& alignment, const std::string& guid) {
    HCurve curve;
    return alignment.getCurve(guid, curve);
}

// The alignment passed in must be the one the provider works on at this moment, because ids are
// checked against its present curves. A list left over from before an edit fails here.
void checkPublished(const kiv::DesignGeometry::FeaturePropertyMgr& mgr, const HAlignment& alignment) {
    const std::set<std::string> junctions = junctionKeys(alignment);
    for (const auto& [name, entry] : mgr.getPropertyListContainers()) {
        // A container without a list vector has published nothing, which is allowed, even for
        // AssetLevel.
        if (!entry.second) continue;
        if (name == "AssetLevel") require(entry.second->size() == 4, "four asset lists");
        for (const auto& list : *entry.second) {
            require(list != nullptr, "a null list in " + name);
            const std::string type = list->getPropertyValue("ElemType").asString();
            const std::string base = list->getPropertyValue("_elemId")["BaseId"].asString();
            // Spirals are recognised by a part of the type text, so whatever surrounds "<Spiral>"
            // does not matter.
            const bool element = type == "Line" || type == "Arc" || type.find("<Spiral>") != std::string::npos;
            // The manager's full resync runs the provider's contextual pass on every contextual
            // container, so the parent's and the PI-distance lists also land beside the cross
            // dimensions, where only the grip selection's passes come: there only forms count.
            const bool current = name != "ContextualGripCrossDimensioningLevel";
            // The order of the branches matters: the asset level is decided by container name,
            // then grips and PI lists by type in whatever container they appear, then the markup
            // levels by name, and plain elements last.
            if (name == "AssetLevel") {
                if (type == "Area") requireMembers(*list, {"_dataPoints", "_area"});
                else if (type == "Total length") requireMembers(*list, {"_dataPoints", "_totalLength"});
                else if (type == "StatusLine") requireMembers(*list, {"_statusLine"});
                else requireMembers(*list, {"_closeLine"});
            } else if (type == "Grip") {
                requireMembers(*list, {"_elemId", "_prevElemId", "_nextElemId", "_gripPoint"});
                // A grip's BaseId is a junction key such as "A - B", not a curve id, so it goes
                // stale when either neighbour is replaced or the chain is opened or closed.
                require(junctions.count(base) == 1, "grip of no junction: " + base);
            } else if (type == "PIGrip") {
                requireMembers(*list, {"_elemId", "_groupElemIds", "_piGripHelperLines", "_piGrip"});
                // An empty BaseId is accepted for a PI grip, but not for a PI distance below.
                require(!current || base.empty() || isCurve(alignment, base), "PI grip of no curve: " + base);
            } else if (type == "PIDistance") {
                requireMembers(*list, {"_elemId", "_piDataPoints", "_piDistance"});
                require(!current || isCurve(alignment, base), "PI distance of no curve: " + base);
            } else if (type == "ContextualGripXDimension") {
                // Only the members are required here; the id is not compared with the alignment.
                requireMembers(*list, {"_elemId", "_prevElemId", "_nextElemId", "_gripPoint"});
            } else if (name == "MarkupLevel") {
                requireMembers(*list, {"_elemId", "_typeOfStatus", "_type", "_markupDataPoints", "_markuplength"});
                require(isCurve(alignment, base), "markup of no curve: " + base);
            } else if (name == "MarkupGripLevel") {
                requireMembers(*list, {"_elemId", "_type"});
                // The middle point and its direction are required only of the grips whose _type is
                // 2.
                if (list->getPropertyValue("_type").asInt() == 2) requireMembers(*list, {"_midMarkupPt", "_midMarkupPtDir"});
                require(isCurve(alignment, base), "mid-markup grip of no curve: " + base);
            } else if (element) {
                requireMembers(*list, {"_elemId", "_dataPoints", "_bReversePtsForAnno", "_midPt", "_type",
                                       "_typeOfClueAtEndDom"});
                // Arcs and spirals need these on top of the members common to all elements.
                if (type == "Arc") requireMembers(*list, {"_centerPt", "_angle", "_radius", "_secAngle", "_chordLine"});
                if (type.find("<Spiral>") != std::string::npos) requireMembers(*list, {"_aValue", "_spiralLength"});
                require(!current || isCurve(alignment, base), "contextual list of no curve: " + base);
            } else {
                // A type that no branch knows is a failure, so a new kind of list needs its own
                // branch above before it can be published.
                require(false, "a list in " + name + " of type " + type);
            }
        }
    }
}

// The geometry-point action's property behind a grip, found through its UI property's handlers.
std::shared_ptr<kiv::Platform::Properties::Property> actionProperty(const PropertyList& grip, const char* name) {
    // The way leads from the grip point to the UI properties bound to it and on to their handlers.
    // The first geometry-point handler decides the result; later ones are not searched. Null means
    // that the grip has no such action.
    const auto gripPoint = grip.getProperty("_gripPoint");
    if (!gripPoint) return nullptr;
    for (const auto& uiProperty : gripPoint->getBoundProperties()) {
        for (const auto& handler : gripPoint->getBindingHandlers(uiProperty.get())) {
            if (!dynamic_cast<kiv::DesignGeometry::GeometryPointActionBindingHandler*>(handler.get())) continue;
            auto* action = dynamic_cast<kiv::DesignGeometry::FeaturePropertyActionBindingHandlerBaseAbstract*>(handler.get());
            return action ? action->getActionProperty(name) : nullptr;
        }
    }
    return nullptr;
}

// Picks one published grip, sends one to three moves to its action and then the button release. It
// does nothing when no grips are published or the grip lacks either action property.
void dragGrip(Bytes& bytes, const kiv::DesignGeometry::FeaturePropertyMgr& mgr) {
    const auto& containers = mgr.getPropertyListContainers();
    const auto found = containers.find("GripLevel");
    if (found == containers.end() || !found->second.second || found->second.second->empty()) return;
    // The vector is copied, and the grip and its two action properties are held by value, so
    // nothing below refers into the manager's containers should a move make it publish new lists.
    const auto grips = *found->second.second;
    const auto grip = grips[bytes.byte() % grips.size()];
    const auto location = actionProperty(*grip, "_mouseLocation");
    const auto buttonUp = actionProperty(*grip, "_mouseButtonUp");
    if (!location || !buttonUp) return;
    // The key is read once, before the first move, so each move of the drag names the junction
    // where it began.
    const std::string key = grip->getPropertyValue("_elemId")["BaseId"].asString();
    kiv::Vec<3, double> at = kiv::DesignGeometry::pointFromDom(grip->getPropertyValue("_gripPoint"));
    for (int step = 1 + bytes.byte() % 3; step > 0; --step) {
        // Each move adds -10 to 10 to the previous position, so the moves accumulate: bytes 0 and
        // 20 shift the point by (-10, 10). A coordinate that is not finite restarts from 0, as
        // adding to it would never bring it back.
        at.x() = (std::isfinite(at.x()) ? at.x() : 0.0) + (bytes.byte() % 21) - 10.0;
        at.y() = (std::isfinite(at.y()) ? at.y() : 0.0) + (bytes.byte() % 21) - 10.0;
        Dom value = Dom::Object();
        value["_mouseLocation"] = kiv::DesignGeometry::pointToDom(kiv::Vec<3, double>(at.x(), at.y(), 0.0));
        value["_gripInfo"].append(key);
        value["_isByMouseDragging"] = true;
        location->setValue(value);
    }
    // The release comes after all the moves and takes the bare point, not the object with grip
    // info that a move takes.
    buttonUp->setValue(kiv::DesignGeometry::pointToDom(at));
}

std::shared_ptr<kiv::DesignGeometry::FeaturePropertyConfigurator> configurator() {
    // Built on first use and shared by all inputs of the run, so nothing in a step may change it.
    static const auto shared = [] {
        auto made = std::make_shared<kiv::DesignGeometry::FeaturePropertyConfigurator>();
        for (const char* section : {"_length", "_radius", "_dataPoints", "_gripPoint", "_piGrip", "_xAssetPath"})
            made->addDom(section, Dom("On"));
        return made;
    }();
    return shared;
}

} // namespace

// libFuzzer calls this once before the first input. The seeds hold zero bytes, at which a plain
// string conversion would stop, so each carries its length, which must follow any edit. The first
// seed starts with three curves, left open, and then a line from (0, 0) to (40, 0).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The first bytes shape the alignment (count, closed, then four bytes per curve), the rest
    // are steps of an event byte and its values.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string("\x03\x00\x00\x28\x00\x00\x00\x14\x00\x32\x01\x00\x28\x00\x00\x00\x00\x00\x02\x01", 20),
        std::string("\x05\x01\x01\x10\x01\x20\x02\x01\x30\x00\x10\x03\x02\x20\x01\x05\x00\x03\x01\x04\x05\x06", 22),
        std::string("\x04\x00\x00\x00\x00\x00\x00\x1e\x01\x40\x01\x03\x20\x00\x02\x06\x02\x02\x06\x01\x03\x04", 22),
        std::string("\x02\x00\x00\x30\x00\x00\x01\x30\x01\x30\x01\x07\x02\x01\x05\x00\x02\x03\x00\x02\x05", 21),
        std::string("\x06\x00\x00\x3b\x00\x50\x02\x1f\x00\x40\x03\x2a\x01\x10\x00\x2a\x00\x00\x01\x00\x00\x00"
                    "\x00\x10\x07\x01\x00\x02\x06\x00\x05\x01\x00\x02\x03",
                    35),
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    auto& toggles = kiv::FeatureToggles::instance();
    HAlignment start;
    // Up to eight curves are attempted before the optional closing line.
    const int count = bytes.byte() % 9;
    const bool closed = bytes.byte() % 3 == 1;
    appendCurves(bytes, start, count);
    if (closed) closeChain(start);
    // The provider gets this same pointer. The steps edit the alignment by assigning to its
    // hAlignment, never by making a new Alignment3d, which the provider would not see.
    auto alignment = std::make_shared<RuxoAlignmentCDG::Alignment3d>(start);

    // A cross alignment beside it, sometimes through a transformer-less record, sometimes none.
    HAlignment cross;
    // The record below keeps the plain address of this local, so it is declared before the
    // records, the provider and the manager, and is destroyed after them.
    cross.addCurve(RuxoAlignmentCDG::HLine(Point2d(-100, 30), Point2d(200, 30)));
    auto cdgs = std::make_shared<std::vector<std::shared_ptr<kiv::DesignGeometry::CdgInfo>>>();
    if (bytes.byte() % 2) cdgs->push_back(std::make_shared<kiv::DesignGeometry::CdgInfo>(
                              kiv::DesignGeometry::CdgInfo{&cross, nullptr}));
    // A default-made record is always added, so the provider gets one or two of them.
    cdgs->push_back(std::make_shared<kiv::DesignGeometry::CdgInfo>());

    auto provider = std::make_shared<kiv::DesignGeometry::DesignGeometryCreationFeaturePropertyProvider>(
        alignment, nullptr, std::vector<kiv::DesignGeometry::eTypeOfClue>{}, cdgs, bytes.byte() % 2 == 0);
    auto journal = std::make_shared<kiv::DesignGeometry::Journal>();
    const bool journalled = bytes.byte() % 2 == 0;
    // Provider and manager get the same journal or both get none; one byte decides for the two.
    std::shared_ptr<kiv::DesignGeometry::Journal> providerJournal = journalled ? journal : nullptr;
    provider->setJournal(providerJournal);
    auto config = configurator();
    auto mgr = std::make_unique<kiv::DesignGeometry::FeaturePropertyMgr>(config, providerJournal);
    std::shared_ptr<kiv::DesignGeometry::IFeaturePropertyProvider> asProvider = provider;
    auto ui = std::make_shared<PropertyList>();
    auto general = std::make_shared<PropertyList>();
    for (const char* name : {"SynchronizeUi", "CreateNewUiELem", "EndAction", "HAlignmentModified",
                             "HAlignmentReverted", "CursorUpdate"})
        general->addProperty(name, Dom(0), 3);
    mgr->initParams(asProvider, ui, general, nullptr);
    // The lists published by the set-up alone are checked too, before any event.
    checkPublished(*mgr, alignment->hAlignment);

    // The bytes are tested only between steps, so the last step may run partly on zeros. The limit
    // of 48 bounds the time a long input can take.
    for (int step = 0; step < 48 && !bytes.empty(); ++step) {
        // This is a copy, because cases 1 and 2 replace the alignment and then compare the two
        // states.
        const HAlignment before = alignment->hAlignment;
        const int kind = bytes.byte() % 10;
        switch (kind) {
        case 0: {
            Dom selection = Dom::Array();
            for (int i = bytes.byte() % 4; i > 0; --i) selection.append(junkValue(bytes, before));
            general->setPropertyValue("SelectionChanged", selection);
            break;
        }
        case 1: {  // a tail rebuilt
            HAlignment edited;
            const auto& curves = before.curves();
            // Any number from none to all of the curves may be kept: with three curves, byte 6
            // keeps the first two.
            const std::size_t keep = curves.empty() ? 0 : bytes.byte() % (curves.size() + 1);
            for (std::size_t i = 0; i < keep; ++i) edited.addCurve(curves[i]);
            appendCurves(bytes, edited, bytes.byte() % 4);
            if (bytes.byte() % 4 == 0) closeChain(edited);
            // The new alignment is in place before its change info is set, so whoever reacts to
            // the info finds the curves it names.
            alignment->hAlignment = edited;
            general->setPropertyValue("ResyncWithChangeInfo", changeBetween(before, edited));
            break;
        }
        case 2: {  // the last curve reshaped, keeping its id (it may change kind)
            HCurve last;
            if (!before.getLastConnectedCurve(last)) break;
            HAlignment edited;
            // Written as i + 1 < size rather than i < size - 1, which would wrap around at size 0.
            for (std::size_t i = 0; i + 1 < before.curves().size(); ++i) edited.addCurve(before.curves()[i]);
            Point2d heading(1, 0);
            // Parameter 0.0 gives the tangent at the start, so the new shape leaves the previous
            // curve as the old one did, unless its turn byte says otherwise.
            last.getTangent(0.0, heading);
            HCurve reshaped = makeCurve(bytes, last.getStartPoint(), heading);
            // With the old id the curve is reported as modified; with its own it would be one
            // deleted and one added.
            reshaped.setGuid(last.getGuid());
            // A refused shape, such as one of length 0, ends the step with the alignment untouched
            // and no event sent.
            if (edited.addCurve(reshaped) != RuxoAlignmentCDG::kSuccess) break;
            alignment->hAlignment = edited;
            general->setPropertyValue("ResyncWithChangeInfo", changeBetween(before, edited));
            break;
        }
        case 3: dragGrip(bytes, *mgr); break;
        // The alignment stays as it is here, so whatever the info claims, the published lists must
        // still name current curves.
        case 4: general->setPropertyValue("ResyncWithChangeInfo", junkValue(bytes, before)); break;
        // The step number makes each value differ from those of earlier resyncs in the run.
        case 5: general->setPropertyValue("Resync", Dom(static_cast<long long>(step))); break;
        case 6: general->setPropertyValue("MouseEvent", bytes.byte() % 2 ? Dom("MousePosition") : junkValue(bytes, before)); break;
        case 7: {
            kiv::SelectionInfo info;
            info.typeString = bytes.byte() % 2 ? "element" : "grip";
            info.cfid = kiv::ClassFeatureID(1, bytes.byte() % 2 ? 1 : -1);
            const Dom ids = junkValue(bytes, before);
            for (const Dom& id : ids.array()) info.elemIds.push_back(id.asString());
            Dom event = Dom::Object();
            // One value in four sends junk in place of a well-formed selection.
            event["ContextMenu_SelectionInfo"] = bytes.byte() % 4 ? info.toDom() : junkValue(bytes, before);
            mgr->onGripSelectionChanged(nullptr, event);
            break;
        }
        case 8:
            // The toggle is process-wide and stays as set for the later steps, until the reset at
            // the end.
            toggles.setEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 2, bytes.byte() % 2 == 0);
            provider->enableChangingValues();
            break;
        // The result is not used; the call is made for its effect on the lists, which are checked
        // next.
        default: provider->getDataPointsChanged(); break;
        }
        checkPublished(*mgr, alignment->hAlignment);
    }
    // The manager goes first, while the notifications and toggles it may use are still as the
    // steps left them. Those two outlive the input and are then put back, so that a failure does
    // not depend on the inputs before it.
    mgr.reset();
    kiv::UserNotificationDispatcher::Instance().clear();
    toggles.reset();
    return 0;
}
