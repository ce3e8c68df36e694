// Replays byte-chosen host events on the grip editing actions (joint points, PI grips and radii,
// curve mid points, markup drags, arc at vertex) over a seeded line/arc/line/line/spiral
// alignment: drags, mouse-ups, escapes, typed points and radii, with grip infos of every shape
// and coordinates that include NaN and infinities. Invariants: no crash; a drag step never
// changes the shared alignment (previews live in the snapshot); after every step the alignment
// is one chain of valid curves joined within 1e-6; after an escape it is the one before the drag.
#include "KrzFuzzSeeds.h"

#include "ActionBindingHandlers/ArcAtVertexAction.h"
#include "ActionBindingHandlers/GripPointActions.h"
#include "ActionBindingHandlers/MarkupActions.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Platform/Log.h"
#include "RuxoAlignment/HSolver.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace RuxoAlignmentCDG;
using namespace kiv::DesignGeometry;
using Vec3 = kiv::Vec<3, double>;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_next >= m_size; }
    std::uint8_t byte() { return m_next < m_size ? m_data[m_next++] : 0; }
    double coordinate() {
        switch (const std::uint8_t code = byte()) {
        case 0xF0: return std::numeric_limits<double>::quiet_NaN();
        case 0xF1: return std::numeric_limits<double>::infinity();
        case 0xF2: return -std::numeric_limits<double>::infinity();
        default: return static_cast<double>(static_cast<std::int8_t>(code)) * 2.0 + byte() * (1.0 / 128.0);
        }
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

HAlignment seeded() {
    HLine first(Point2d(0, 0), Point2d(100, 0)), second(Point2d(100, 0), Point2d(100, 100));
    RuxoArc arc;
    HSolver::solveArc_BetweenLinesByRadius(first, second, 30, false, arc);
    HAlignment alignment;
    alignment.addCurve(first);
    alignment.addCurve(HArc(arc));
    alignment.addCurve(second);
    alignment.addCurve(HLine(Point2d(100, 100), Point2d(200, 150)));
    const Point2d dir = Point2d(100, 50).normalized();
    alignment.addCurve(HSpiral(Point2d(200, 150), dir, std::numeric_limits<double>::infinity(), 80, 40, false));
    return alignment;
}

bool sound(const HAlignment& alignment) {
    const auto& curves = alignment.curves();
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (!curves[i].isValid()) return false;
        if (i > 0 && !((curves[i - 1].getEndPoint() - curves[i].getStartPoint()).length() <= 1e-6)) return false;
    }
    return true;
}

void check(bool condition) {
    if (!condition) std::abort();
}

// An id: of a curve of the alignment, empty, or unknown.
std::string pickId(Bytes& in, const HAlignment& alignment) {
    const std::uint8_t code = in.byte();
    if (code == 0xFF) return std::string();
    if (code == 0xFE) return "unknown";
    const auto& curves = alignment.curves();
    return curves.empty() ? std::string() : curves[code % curves.size()].getGuid();
}

kiv::Dom gripInfo(Bytes& in, const HAlignment& alignment) {
    kiv::Dom info = kiv::Dom::Array();
    switch (in.byte() % 6) {
    case 0: return kiv::Dom("not an array");
    case 1: return info;
    case 2: info.append(pickId(in, alignment) + " 0 " + pickId(in, alignment)); return info;
    case 3: info.append(pickId(in, alignment) + " " + pickId(in, alignment)); info.append("x"); return info;
    case 4: info.append(pickId(in, alignment) + " 0 0 " + pickId(in, alignment)); return info;
    default: info.append(pickId(in, alignment)); return info;
    }
}

kiv::Dom event(Bytes& in, const HAlignment& alignment, const std::string& key) {
    kiv::Dom value = kiv::Dom::Object();
    const double x = in.coordinate(), y = in.coordinate();
    value[key] = in.byte() % 8 == 0 ? kiv::Dom("bad") : pointToDom(Vec3(x, y, 0));
    value["_gripInfo"] = gripInfo(in, alignment);
    value["_keypressed"] = in.byte() % 2 ? 0x2000000 : 0;
    value["_isByMouseDragging"] = true;
    return value;
}

void run(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    auto alignment = std::make_shared<Alignment3d>(seeded());
    std::shared_ptr<FeaturePropertyActionBase> action;
    HAlignment beforeDrag = alignment->hAlignment;
    int steps = 0;
    while (!in.empty() && ++steps < 200) {
        const std::uint8_t op = in.byte();
        const HAlignment now = alignment->hAlignment;
        if (!action || op % 8 == 0) {
            switch (in.byte() % 5) {
            case 0: action = std::make_shared<GeometryPointAction>(alignment); break;
            case 1: action = std::make_shared<PIGripAction>(alignment); break;
            case 2: action = std::make_shared<MidPointGripAction>(alignment); break;
            case 3: action = std::make_shared<MarkupAction>(alignment); break;
            default: {
                const std::string a = pickId(in, now), b = pickId(in, now);
                action = std::make_shared<ArcAtVertexAction>(alignment, a, b, in.coordinate());
            }
            }
            if (in.byte() % 2) {
                kiv::Dom setting = kiv::Dom::Object();
                setting["KeepConnected"] = in.byte() % 2 == 0;
                setting["KeepTangential"] = in.byte() % 2 == 0;
                action->addProperty("ContinuityConstraint", setting, 3, nullptr);
            }
            beforeDrag = alignment->hAlignment;
            continue;
        }
        switch (op % 8) {
        case 1:
        case 2: {  // a drag step; the arc-at-vertex and status-line forms take a bare point
            kiv::Dom value = dynamic_cast<ArcAtVertexAction*>(action.get())
                                 ? pointToDom(Vec3(in.coordinate(), in.coordinate(), 0))
                                 : event(in, now, "_mouseLocation");
            action->setPropertyValue("_mouseLocation", value);
            if (!dynamic_cast<ArcAtVertexAction*>(action.get())) check(alignment->hAlignment.curves() == now.curves());
            break;
        }
        case 3:
            action->setPropertyValue("_mouseButtonUp", pointToDom(Vec3(0, 0, 0)));
            beforeDrag = alignment->hAlignment;
            break;
        case 4:
            action->setPropertyValue("_escapeKeyDown", kiv::Dom(1));
            check(alignment->hAlignment.curves() == beforeDrag.curves());
            break;
        case 5:
            action->setPropertyValue("_gripPoint", event(in, now, "_gripPoint"));
            action->setPropertyValue("_piGrip", event(in, now, "_piGrip"));
            beforeDrag = alignment->hAlignment;
            break;
        case 6: {
            kiv::Dom value = kiv::Dom::Object();
            value["_elemId"] = GetElemIdDom(pickId(in, now));
            value["_radius"] = in.coordinate();
            action->setPropertyValue("_radius", dynamic_cast<ArcAtVertexAction*>(action.get()) ? value["_radius"] : value);
            beforeDrag = alignment->hAlignment;
            break;
        }
        default:
            action->setPropertyValue("_mouseLocation", kiv::Dom(in.coordinate()));
            break;
        }
        check(sound(alignment->hAlignment));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kiv::Log::setThreshold(1000);
    if (const char* folder = krzfuzz::SeedFolder()) {
        // op, then its bytes; 0x08 first picks an action (kind byte, constraint byte).
        const std::vector<std::vector<std::uint8_t>> seeds = {
            // PI drag of the arc, mouse-up
            {0x08, 1, 0, 1, 55, 0, 0xF6, 0, 1, 5, 1, 0, 2, 56, 0, 0xF4, 0, 1, 5, 1, 0, 3},
            // joint drag between the two lines, escape, then mouse-up
            {0x08, 0, 0, 1, 50, 0, 50, 0, 1, 2, 2, 3, 0, 4, 1, 52, 0, 52, 0, 1, 2, 2, 3, 0, 3},
            // arc at vertex between the third and fourth elements, moves, radius, mouse-up
            {0x08, 4, 2, 3, 10, 0, 0, 1, 50, 0, 50, 0, 6, 2, 10, 0, 3},
            // markup of the first line, two moves, mouse-up; a mid-point drag
            {0x08, 3, 0, 1, 10, 0, 0, 0, 1, 5, 0, 0, 1, 10, 0, 3, 0, 1, 5, 0, 0, 3, 0x08, 2, 0, 1, 45, 0, 5, 0, 1,
             5, 1, 0, 3},
            // typed points and radii with NaN and infinities
            {0x08, 1, 0, 5, 0xF0, 0, 0xF1, 0, 1, 2, 1, 2, 0, 6, 1, 0xF0, 6, 1, 0, 0},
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
