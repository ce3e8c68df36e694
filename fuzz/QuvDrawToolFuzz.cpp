// Drives the draw-tool controller from bytes as a host might: first points, moves, clicks, typed
// lengths, raw writes of the action's properties, undo, closing, extending, action switches and
// commits, with coordinates that include NaN and infinities. After every step the alignment must
// be one chain (ends joined within 1e-6), and undo may never take back more than was recorded.
#include "KrzFuzzSeeds.h"

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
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
        const std::uint8_t code = byte();
        switch (code) {
        case 0xF0: return std::numeric_limits<double>::quiet_NaN();
        case 0xF1: return std::numeric_limits<double>::infinity();
        case 0xF2: return -std::numeric_limits<double>::infinity();
        case 0xF3: return 1e300;
        case 0xF4: return 1e-300;
        default: break;
        }
        return static_cast<double>(static_cast<std::int8_t>(code)) * 0.25 + byte() * (1.0 / 1024.0);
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
    "_changeInfo", "ContinuityConstraint",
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

void run(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    static kiv::Database db(kiv::SRSCoordSys::WebMercator());
    static const std::shared_ptr<kiv::LocalCSTransforms> localCS = [] {
        Vec3 origin(0, 0, 0);
        return kiv::OskAlignment::InitializeLocalCSTransform(&db, origin);
    }();

    const std::uint8_t setup = bytes.byte();
    auto configurator = std::make_unique<kiv::DesignGeometry::DesignGeometryStateConfigurator>();
    configurator->addAction(setup & 1 ? kiv::FloatLine : kiv::FixedLine, false);
    configurator->addAction(setup & 1 ? kiv::FixedLine : kiv::FloatLine, (setup & 2) != 0);
    configurator->setElementTransitionRule(
        kiv::DesignGeometry::DesignGeometryStateConfigurator::ElementTransitionRule(1 + (setup >> 2) % 4));
    configurator->setCheckArcLessThan180((setup & 0x40) != 0);
    std::unique_ptr<kiv::DesignGeometry::IDesignGeometryStateConfigurator> base = std::move(configurator);
    std::unique_ptr<kiv::DesignGeometryFeaturizerBase> featurizer = std::make_unique<FuzzFeaturizer>(&db);
    DrawToolController controller(localCS.get(), featurizer, base);

    long recorded = 0;
    long undone = 0;
    for (int step = 0; step < 200 && !bytes.empty(); ++step) {
        const std::size_t before = curveCount(controller);
        switch (bytes.byte() % 12) {
        case 0:
            if (controller.initialize(bytes.point(), 7, kiv::Dom())) recorded = undone = 0;
            break;
        case 1: controller.previewPoint(bytes.point()); break;
        case 2:
            if (controller.addPoint(bytes.point())) ++recorded;
            break;
        case 3:
            if (const auto action = controller.currentElementAction()) action->setPropertyValue("_length", bytes.value());
            break;
        case 4: {
            const char* name = kPropertyNames[bytes.byte() % (sizeof kPropertyNames / sizeof kPropertyNames[0])];
            const kiv::Dom value = bytes.value();
            if (const auto action = controller.currentElementAction()) action->setPropertyValue(name, value);
            break;
        }
        case 5:
            if (controller.undo()) ++undone;
            break;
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
            const int id = choice % 4 == 0 ? 6 : choice % 4 == 1 ? 7 : static_cast<std::int8_t>(choice);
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
        // Each seed: the set-up byte, then steps. Points are two (code, fraction) pairs.
        const std::vector<std::vector<std::uint8_t>> seeds = {
            // start at the origin, preview, click three times, undo twice
            {0x00, 0, 0, 0, 0, 0, 1, 40, 0, 4, 0, 2, 40, 0, 0, 0, 2, 40, 0, 40, 0, 2, 80, 0, 40, 0, 5, 5},
            // start, two lines, type a length, click, close, undo
            {0x04, 0, 0, 0, 0, 0, 2, 40, 0, 0, 0, 2, 40, 0, 40, 0, 3, 1, 60, 0, 2, 10, 0, 90, 0, 6, 5, 5},
            // extensions both ways, action switches, raw writes of bad points
            {0x01, 0, 4, 0, 4, 0, 2, 40, 0, 4, 0, 7, 0, 80, 0, 80, 0, 7, 1, 0xF0, 0xF1, 8, 0, 8, 1, 4, 0, 5,
             4, 3, 8, 10, 5},
            // not-finite first points, then a good one and clicks on it
            {0x42, 0, 0xF0, 0, 0, 0, 0, 0, 0xF1, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 5, 11, 9, 2},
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
