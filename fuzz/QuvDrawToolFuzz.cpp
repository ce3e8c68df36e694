// Drives the draw-tool controller from bytes as a host might: first points (with start
// directions and radii), moves, clicks, typed parameters, raw writes of the action's properties,
// undo, closing, extending, switches between all fourteen actions, spiral edits and commits, with
// coordinates that include NaN and infinities. After every step the alignment must be one chain
// of valid curves (ends joined within 1e-6), undo may never take back more than was recorded,
// and every joint an appended element promises to be tangent turns by less than 1e-9.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "ActionBindingHandlers/SpiralAction.h"
#include "Alignment/DesignGeometryFeaturizerBase.h"
#include "Alignment/LocalCSTransform.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Data/Database.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_Platform/Log.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"
#include "ToolController/DesignGeometryDrawToolController.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using kiv::DesignGeometry::DrawToolController;
using Vec3 = kiv::Vec<3, double>;

// Reads the input front to back; past the end every read answers 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_next >= m_size; }
    std::uint8_t byte() { return m_next < m_size ? m_data[m_next++] : 0; }

    // Mostly a grid of quarter units, sometimes a value the tool must refuse or survive.
    double coordinate() {
        return krzfuzz::Coordinate([this] { return byte(); }, 0.25);
    }
    Vec3 point() {
        const double x = coordinate();
        const double y = coordinate();
        return Vec3(x, y, 0.0);
    }

    kiv::Dom value() {
        switch (byte() % 10) {
        case 0: return kiv::Dom();
        case 1: return kiv::Dom(coordinate());
        case 2: return kiv::Dom(static_cast<int>(static_cast<std::int8_t>(byte())));
        case 3: return kiv::Dom(byte() % 2 == 0);
        case 4: return kiv::Dom(std::string(byte() % 4, 'a'));
        case 5: return kiv::DesignGeometry::pointToDom(point());
        case 6: {  // an array of 0-4 numbers
            kiv::Dom array = kiv::Dom::Array();
            for (int i = byte() % 5; i > 0; --i) array.append(coordinate());
            return array;
        }
        case 7: {
            kiv::Dom object = kiv::Dom::Object();
            object["KeepConnected"] = byte() % 2 == 0;
            object["KeepTangential"] = byte() % 2 == 0;
            return object;
        }
        case 8: {  // a point whose elements are not numbers
            kiv::Dom array = kiv::Dom::Array();
            array.append("x");
            array.append(kiv::Dom());
            array.append(kiv::Dom::Object());
            return array;
        }
        default: return kiv::Dom(coordinate() * 40.0);
        }
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

class FuzzFeaturizer : public kiv::DesignGeometryFeaturizerBase {
public:
    using kiv::DesignGeometryFeaturizerBase::DesignGeometryFeaturizerBase;

protected:
    bool commitNew(RegenAreas& regenAreas, const kiv::BBox<2, double>& area) override {
        std::shared_ptr<kiv::IDesignGeometryDef> written;
        if (!writeToDgDef(written)) return false;
        regenAreas[m_id.getClassID()];
        processRegenAreas(regenAreas, area);
        m_id.setFeatureID(1);
        return true;
    }
    bool commitUpdate(RegenAreas& regenAreas, const kiv::BBox<2, double>& area,
                      kiv::DesignGeometry::eSourceOfChangeKey) override {
        return commitNew(regenAreas, area);
    }
};

const char* const kPropertyNames[] = {
    "_startPoint", "_startDir", "_mouseLocation", "_mouseButtonUp", "_mouseButtonDown", "_escapeKeyDown",
    "_length", "_lengthLocked", "_checkArcLessThan180", "_pointAdded", "_status", "_modifiedIds",
    "_changeInfo", "ContinuityConstraint", "_startRadius", "_radiusLocked", "_angleLocked", "_piDistanceLocked",
};

// The typed parameters of the creation actions (each action has some of them).
const char* const kParameterNames[] = {
    "_length", "_radius", "_angle", "_piDistance", "_spiralLengthIn", "_spiralLengthOut", "_startAngle",
};

void check(bool condition) {
    if (!condition) std::abort();
}

void checkChain(const DrawToolController& controller) {
    const auto geometry = controller.designGeometry();
    if (!geometry) return;
    const auto& curves = geometry->hAlignment.curves();
    for (std::size_t i = 0; i < curves.size(); ++i) {
        check(curves[i].isValid());
        if (i > 0) check((curves[i - 1].getEndPoint() - curves[i].getStartPoint()).length() <= 1e-6);
    }
}

std::size_t curveCount(const DrawToolController& controller) {
    const auto geometry = controller.designGeometry();
    return geometry ? geometry->hAlignment.getCurveCount() : 0;
}

double turnAt(const RuxoAlignmentCDG::HCurve& first, const RuxoAlignmentCDG::HCurve& second) {
    RuxoAlignmentCDG::Point2d a, b;
    if (!first.getTangent(1.0, a) || !second.getTangent(0.0, b)) return 0.0;
    return std::abs(std::atan2(kiv::cross(a, b), a.dot(b)));
}

// The joints an append promises to be tangent: between pieces it fitted together (a curve it
// added after one it added or trimmed) for the curve groups and the solved curves, and where the
// first new piece leaves the untouched alignment for the actions that start along its end
// tangent (the forced-tangent curves, and the fixed spirals and groups without a "_startDir").
void checkPromisedTangents(const DrawToolController& controller, int action, bool startDirGiven,
                           const kiv::DesignGeometry::CurveChangeInfo& change) {
    const bool fitsPieces = action == 3 || action == 8 || action == 9 || action == 10 || action == 12 || action == 13;
    const bool leavesAlongTangent =
        action == 0 || action == 3 || action == 4 || action == 12 || (!startDirGiven && (action == 10 || action == 11 || action == 13));
    const auto geometry = controller.designGeometry();
    if (!geometry) return;
    const auto& curves = geometry->hAlignment.curves();
    const auto& added = change.getAdded();
    const auto& modified = change.getModified();
    for (std::size_t i = 1; i < curves.size(); ++i) {
        if (!added.count(curves[i].getGuid())) continue;
        const std::string& before = curves[i - 1].getGuid();
        const bool fitted = added.count(before) || modified.count(before);
        if ((fitted && fitsPieces) || (!fitted && leavesAlongTangent)) check(turnAt(curves[i - 1], curves[i]) < 1e-9);
    }
}

// A spiral edit as the feature-property provider's spiral action receives it, on an element id
// the bytes pick from the alignment (or no id, or one it does not hold).
void editSpiral(Bytes& bytes, const DrawToolController& controller,
                std::shared_ptr<kiv::DesignGeometry::SpiralAction>& editor) {
    auto geometry = std::const_pointer_cast<RuxoAlignmentCDG::Alignment3d>(controller.designGeometry());
    if (!geometry) return;
    if (!editor) editor = std::make_shared<kiv::DesignGeometry::SpiralAction>(geometry);
    const std::uint8_t choice = bytes.byte();
    const auto& curves = geometry->hAlignment.curves();
    kiv::Dom proposed = kiv::Dom::Object();
    if (choice % 8 != 0) {
        kiv::Dom id = kiv::Dom::Object();
        id["BaseId"] = curves.empty() || choice % 8 == 1 ? std::string("C000000000000000")
                                                          : curves[choice % curves.size()].getGuid();
        proposed["_elemId"] = id;
    }
    const bool length = (choice & 0x80) != 0;
    const char* name = length ? "_spiralLength" : "_aValue";
    proposed[name] = bytes.value();
    if (choice & 0x40) proposed[name] = bytes.coordinate() * 4.0;
    editor->setPropertyValue(name, proposed);
}

void run(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    static kiv::Database db(kiv::SRSCoordSys::WebMercator());
    static const std::shared_ptr<kiv::LocalCSTransforms> localCS = [] {
        Vec3 origin(0, 0, 0);
        return kiv::OskAlignment::InitializeLocalCSTransform(&db, origin);
    }();

    const std::uint8_t setup = bytes.byte();
    const std::uint8_t offered = bytes.byte();
    auto configurator = std::make_unique<kiv::DesignGeometry::DesignGeometryStateConfigurator>();
    // The default action first, then the lines and, as the bytes ask, the other actions.
    configurator->addAction(kiv::DesignGeometryLayoutAction(offered % 14), false);
    configurator->addAction(setup & 1 ? kiv::FloatLine : kiv::FixedLine, false);
    configurator->addAction(setup & 1 ? kiv::FixedLine : kiv::FloatLine, (setup & 2) != 0);
    if (offered & 0x10) {
        for (int id = 0; id < 14; ++id) configurator->addAction(kiv::DesignGeometryLayoutAction(id), (setup & 0x80) && id % 5 == 0);
    }
    configurator->setElementTransitionRule(
        kiv::DesignGeometry::DesignGeometryStateConfigurator::ElementTransitionRule(1 + (setup >> 2) % 4));
    configurator->setCheckArcLessThan180((setup & 0x40) != 0);
    std::unique_ptr<kiv::DesignGeometry::IDesignGeometryStateConfigurator> base = std::move(configurator);
    std::unique_ptr<kiv::DesignGeometryFeaturizerBase> featurizer = std::make_unique<FuzzFeaturizer>(&db);
    DrawToolController controller(localCS.get(), featurizer, base);

    std::shared_ptr<kiv::DesignGeometry::SpiralAction> spiralEditor;
    long recorded = 0;
    long undone = 0;
    for (int step = 0; step < 200 && !bytes.empty(); ++step) {
        const std::size_t before = curveCount(controller);
        switch (bytes.byte() % 14) {
        case 0: {
            const Vec3 first = bytes.point();
            kiv::DesignGeometry::PointData data(first);
            const std::uint8_t conditions = bytes.byte();
            if (conditions & 1) data.direction = Vec3(bytes.coordinate(), bytes.coordinate(), 0.0);
            if (conditions & 2) data.radius = bytes.coordinate() * 40.0;
            if (controller.initialize(data, 7, kiv::Dom())) recorded = undone = 0;
            break;
        }
        case 1: controller.previewPoint(bytes.point()); break;
        case 2: {
            const auto action = controller.currentElementAction();
            const int type = action ? action->getActionType() : -1;
            const bool startDirGiven = action && !action->getPropertyValue("_startDir").isNull();
            if (controller.addPoint(bytes.point())) {
                ++recorded;
                if (action) checkPromisedTangents(controller, type, startDirGiven, action->lastChangeInfo());
            }
            break;
        }
        case 3: {
            const char* name = kParameterNames[bytes.byte() % (sizeof kParameterNames / sizeof kParameterNames[0])];
            const kiv::Dom value = bytes.byte() % 2 ? kiv::Dom(bytes.byte() * 2.5) : bytes.value();
            if (const auto action = controller.currentElementAction()) action->setPropertyValue(name, value);
            break;
        }
        case 4: {
            const char* name = kPropertyNames[bytes.byte() % (sizeof kPropertyNames / sizeof kPropertyNames[0])];
            const kiv::Dom value = bytes.value();
            if (const auto action = controller.currentElementAction()) action->setPropertyValue(name, value);
            break;
        }
        case 5: {
            // A point the current action holds is given back first; only the rest undoes an append.
            const auto action = controller.currentElementAction();
            const bool ownStep = action && action->canUndo();
            if (controller.undo() && !ownStep) ++undone;
            break;
        }
        case 6:
            controller.closeGeometry();
            if (curveCount(controller) > before) ++recorded;
            break;
        case 7: {
            const bool append = bytes.byte() % 2 == 0;
            if (controller.extendGeometryWithLine(bytes.point(), append)) ++recorded;
            break;
        }
        case 8: {
            const std::uint8_t choice = bytes.byte();
            const int id = choice < 0xF0 ? choice % 14 : static_cast<std::int8_t>(choice) * 3;
            controller.changeAction(kiv::DesignGeometryLayoutAction(id));
            break;
        }
        case 9:
            controller.changeActionToElementType(RuxoAlignmentCDG::HCurveType(bytes.byte() % 4));
            break;
        case 10: {
            std::set<short> classes;
            kiv::BBox<2, double> extent;
            controller.commitAsset(classes, extent);
            controller.canUndo();
            break;
        }
        case 11: editSpiral(bytes, controller, spiralEditor); break;
        case 12: {
            std::wstring text;
            const auto id = kiv::DesignGeometryLayoutAction(bytes.byte() % 16);
            controller.getActionDisplayName(id, text);
            controller.getActionShortcut(id, text);
            controller.canChangeAction(id);
            controller.getActions();
            break;
        }
        default:
            if (const auto action = controller.currentElementAction())
                action->setPropertyValue("_escapeKeyDown", kiv::Dom(27));
            break;
        }
        checkChain(controller);
        check(undone <= recorded);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kiv::Log::setThreshold(1000);  // nothing is kept: the recorders would grow with every input
    if (const char* folder = krzfuzz::SeedFolder()) {
        // Each seed: the set-up byte, the offered-actions byte (default id, 0x10: all fourteen),
        // then steps. Points are two (code, fraction) pairs; a first point adds a conditions byte.
        const std::vector<std::vector<std::uint8_t>> seeds = {
            // fixed line first: start at the origin, preview, click three times, undo twice
            {0x00, 7, 0, 0, 0, 0, 0, 0, 1, 40, 0, 4, 0, 2, 40, 0, 0, 0, 2, 40, 0, 40, 0, 2, 80, 0, 40, 0, 5, 5},
            // start, two lines, type a length, click, close, undo
            {0x04, 7, 0, 0, 0, 0, 0, 0, 2, 40, 0, 0, 0, 2, 40, 0, 40, 0, 3, 0, 1, 1, 60, 0, 2, 10, 0, 90, 0, 6, 5, 5},
            // extensions both ways, action switches, raw writes of bad points
            {0x01, 6, 0, 4, 0, 4, 0, 0, 2, 40, 0, 4, 0, 7, 0, 80, 0, 80, 0, 7, 1, 0xF0, 0xF1, 8, 6, 8, 7, 4, 0, 5,
             4, 3, 8, 10, 5},
            // not-finite first points, then a good one and clicks on it
            {0x42, 7, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0xF1, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 5, 13, 9, 2},
            // the PI curve with radius 5: four PIs, undo, a spiral edit
            {0x00, 0x16, 0, 0, 0, 0, 0, 0, 3, 1, 1, 2, 2, 0x50, 0, 0, 0, 2, 0x50, 0, 0x50, 0, 2, 0, 0, 0x50, 0,
             2, 0, 0, 0xD8, 0, 11, 2, 1, 50, 0, 5},
            // spiral-curve-spiral with radius 5 and spirals 2.5: PIs turning by 90 degrees
            {0x00, 0x17, 0, 0, 0, 0, 0, 0, 3, 1, 1, 2, 3, 4, 1, 1, 3, 5, 1, 1, 2, 0x50, 0, 0, 0, 2, 0x50, 0, 0x64, 0,
             2, 0xEC, 0, 0x64, 0, 2, 0xEC, 0, 0xC0, 0, 11, 0x83, 0, 1, 5},
            // lines, then the three-point arc (store, undo, store, commit) and the arc-length curve
            {0x00, 0x15, 0, 0, 0, 0, 0, 0, 2, 60, 0, 0, 0, 8, 2, 2, 80, 0, 20, 0, 5, 2, 90, 0, 0, 0, 2, 80, 0, 10, 0,
             8, 0, 2, 100, 0, 30, 0, 1, 110, 0, 40, 0, 2, 105, 0, 45, 0},
            // a first point with a direction and a radius, the fixed spiral, then spiral-curve and
            // radius-angle curves after it
            {0x00, 0x19, 0, 0, 0, 0, 0, 3, 0, 4, 4, 0, 0, 0, 2, 60, 0, 20, 0, 8, 13, 3, 1, 1, 16, 2, 120, 0, 40, 0, 8, 4,
             1, 160, 0, 90, 0, 2, 150, 0, 100, 0, 8, 12, 3, 1, 1, 40, 2, 200, 0, 120, 0},
        };
        bool ok = true;
        for (std::size_t i = 0; i < seeds.size(); ++i)
            ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(i), seeds[i].data(), seeds[i].size()) && ok;
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    run(data, size);
    kiv::UserNotificationDispatcher::Instance().clear();
    kiv::Log::clear();
    return 0;
}
