// Drives the older draw tool's view model from bytes as a host might: a first point, action
// switches over every id, pointer moves, clicks, typed lengths, radii and angles (numbers, NaN,
// infinities, texts, malformed points), undo, closing and commits, with coordinates that include
// NaN and infinities. After every step the state input's element types match the definition's
// elements one to one, the elements form one chain of valid, finite elements, and undo never
// takes back more than was drawn.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"
#include "ActionBindingHandlers/FeaturePropertyActionBase_OBSOLETE.h"
#include "Alignment/DesignGeometryConfigurator.h"
#include "Alignment/RoadCenterlineLayoutConfigurator.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "ToolController/DesignGeometryDrawToolViewModel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vec3 = kiv::Vec<3, double>;

// Calls abort directly instead of using assert, so a failed condition still stops the run when
// NDEBUG is defined, and the fuzzer records the input as a crash.
void check(bool condition) {
    if (!condition) std::abort();
}

// Reads the script that run() follows. The order of draws is the input format: one draw added or
// removed shifts the meaning of all later bytes, in the seeds as well as in a saved corpus.
class Bytes : public krzfuzz::ByteCursor {
public:
    Bytes(const std::uint8_t* bytes, std::size_t count) : krzfuzz::ByteCursor{bytes, count} {}
    bool empty() const { return Left() == 0; }
    std::uint8_t byte() { return Byte(); }
    double coordinate() {
        return krzfuzz::Coordinate([this] { return Byte(); }, 0.5);
    }
    // x and y are drawn into locals first because C++ leaves the order of evaluating function
    // arguments open. The constructor call then holds the only remaining draws, so the byte order
    // stays fixed. A flag byte divisible by 4, such as 8, makes z a drawn coordinate; a flag of 5
    // leaves it at 0.0.
    Vec3 point() {
        const double x = coordinate();
        const double y = coordinate();
        return Vec3(x, y, byte() % 4 == 0 ? coordinate() : 0.0);
    }
    kiv::Dom value() {
        switch (byte() % 7) {
        case 0: return kiv::Dom();
        case 1: return kiv::Dom(coordinate() * 10.0);
        // Going through int8_t gives negative numbers too: byte 240 becomes -16.
        case 2: return kiv::Dom(static_cast<int>(static_cast<std::int8_t>(byte())));
        case 3: return kiv::Dom("12");
        case 4: return kiv::DesignGeometry::pointToDom(point());
        case 5: {
            kiv::Dom array = kiv::Dom::Array();
            // The count is drawn once, before the entries, and gives 0 to 4 of them, so arrays too
            // short or too long for a point also occur. A count byte of 7 gives two entries.
            for (int i = byte() % 5; i > 0; --i) array.append(coordinate());
            return array;
        }
        // Taking the absolute value favours plausible lengths and radii, but a NaN stays NaN and
        // an infinity stays infinite.
        default: return kiv::Dom(std::abs(coordinate()) * 4.0);
        }
    }
};

// Stands in for the host's featurizer. The definition is null until initializeDesignGeometry runs,
// and both accessors hand out that null; checkDrawing relies on it to tell whether drawing has
// begun.
class FuzzFeaturizer : public kiv::IDesignGeometryFeaturizer {
public:
    bool initializeDesignGeometry(const kiv::Database*, const Vec3&, const Vec3&) override {
        // Each call installs a new definition instead of clearing the old one, so the checks must
        // read this member afresh and not keep a pointer from an earlier step.
        definition = std::make_shared<kiv::DesignGeometryDef>();
        definition->resetFromHorizontalAlignment(RuxoAlignmentCDG::HAlignment());
        return true;
    }
    // Reports the same fixed id each time and leaves the class set, the extent and the
    // regeneration map as the caller passed them.
    kiv::ClassFeatureID commitAsset(const kiv::Database*, std::set<short>&, kiv::BBox<2, double>&,
                                    std::map<short, std::vector<kiv::BBox<2, double>>>&, CommitExtra) override {
        return kiv::ClassFeatureID(1, 1);
    }
    std::shared_ptr<const kiv::IDesignGeometryDef> designGeometry() const override { return definition; }
    std::shared_ptr<kiv::IDesignGeometryDef> designGeometry() override { return definition; }
    void setAssetStyle(const std::wstring&) override {}

    std::shared_ptr<kiv::DesignGeometryDef> definition;
};

// The loop in run() picks from these with a modulus of 6, which has to change together with the
// number of names.
const char* const kTyped[] = {"_length", "_radius", "_secAngle", "_mouseLocation", "_mouseButtonUp", "_pointAdded"};

// Compares what the view model reports with what the definition holds. It runs between steps, when
// no edit may be in progress.
void checkDrawing(kiv::DesignGeometryDrawToolViewModel& viewModel, const FuzzFeaturizer& featurizer) {
    const auto input = viewModel.getToolStateInput();
    if (!featurizer.definition) {
        check(input->elementTypes.empty());
        return;
    }
    // A step that opened a transaction on the definition must also have closed it, on its failure
    // paths too.
    check(featurizer.definition->transactionDepth() == 0);
    std::vector<std::unique_ptr<kiv::DesignGeomElement>> elements;
    featurizer.definition->getDesignGeomElements(elements);
    // This has to come before the loop, which uses one index for both lists.
    check(elements.size() == input->elementTypes.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        check(elements[i]->getDesignGeomElemType() == input->elementTypes[i]);
        // A NaN length fails here as well, because a comparison with NaN is false.
        check(elements[i]->isValid() && elements[i]->length() > 0);
        check(elements[i]->startPoint().isFinite() && elements[i]->endPoint().isFinite());
        // Only neighbours are compared: with three elements, 0 with 1 and 1 with 2. The last end
        // need not meet the first start, so open drawings pass.
        if (i > 0) check((elements[i - 1]->endPoint() - elements[i]->startPoint()).length() <= 1e-6);
    }
}

void run(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    auto owned = std::make_unique<FuzzFeaturizer>();
    // Taken before ownership moves on. Moving a unique_ptr does not move the object it owns, so
    // this pointer still addresses the featurizer afterwards.
    FuzzFeaturizer* featurizer = owned.get();
    std::unique_ptr<kiv::IDesignGeometryFeaturizer> base = std::move(owned);
    std::unique_ptr<kiv::IDesignGeometryConfigurator> configurator;
    if (bytes.byte() % 2 == 0) {
        auto road = std::make_unique<kiv::RoadCenterlineLayoutConfigurator>();
        road->initialize(L"");
        configurator = std::move(road);
    } else {
        auto any = std::make_unique<kiv::DesignGeometryConfigurator>();
        // Draws one byte per id, 14 in all, so with the selector, pattern and closing bytes this
        // branch uses 17 bytes before the first step.
        for (int id = 0; id <= 13; ++id) any->addState(kiv::DesignGeometryLayoutAction(id), bytes.byte() % 3 == 0);
        any->setInputPattern(kiv::IDesignGeometryConfigurator::eInputPattern(bytes.byte() % 5));
        any->setForceClosedGeometry(bytes.byte() % 2 == 0);
        configurator = std::move(any);
    }
    kiv::DesignGeometryDrawToolViewModel viewModel(nullptr, base, configurator);
    int steps = 0;
    // The increment comes before the comparison, so at most 399 steps run, however long the input
    // is.
    while (!bytes.empty() && ++steps < 400) {
        switch (bytes.byte() % 12) {
        case 0: viewModel.initialize(nullptr, Vec3(), bytes.point()); break;
        // Maps the byte to -1 through 15, which reaches beyond the ids 0 to 13 that the other
        // configurator registers. Byte 0 gives -1 and byte 16 gives 15.
        case 1: viewModel.changeAction(kiv::DesignGeometryLayoutAction(static_cast<int>(bytes.byte() % 17) - 1)); break;
        case 2:
        case 3: viewModel.previewPoint(bytes.point()); break;
        case 4:
        case 5: viewModel.addPoint(bytes.point()); break;
        case 6: {
            const auto handler = std::dynamic_pointer_cast<kiv::DesignGeometry::FeaturePropertyActionBindingHandlerBase_OBSOLETE>(
                viewModel.actionBindingHandler());
            // The name's byte is drawn even when there is no handler, but the value's bytes only
            // once a property is found. How later bytes are read therefore depends on the view
            // model's state.
            const char* name = kTyped[bytes.byte() % 6];
            if (handler) {
                if (const auto property = handler->getActionProperty(name)) property->setValue(bytes.value());
            }
            break;
        }
        case 7: {
            const std::size_t before = viewModel.getToolStateInput()->elementTypes.size();
            const bool undone = viewModel.HandleUndo();
            const std::size_t after = viewModel.getToolStateInput()->elementTypes.size();
            // A successful undo on a drawing with elements takes back exactly one, for example
            // from 3 to 2. With nothing drawn, success is accepted without a condition on the
            // count.
            check(!undone || before == 0 || after + 1 == before);
            // A refused undo must leave the count alone.
            check(undone || after == before);
            break;
        }
        case 8: viewModel.closeGeometry(); break;
        case 9: {
            // Drawn into a local so that its byte comes before the element type's; two draws
            // inside one argument list would have no fixed order.
            const bool checkOnly = bytes.byte() % 2 == 0;
            viewModel.changeActionToElementType(kiv::DesignGeom::DesignGeomElemType(bytes.byte() % 5), checkOnly);
            break;
        }
        case 10: {
            std::set<short> classes;
            kiv::BBox<2, double> extent;
            std::map<short, std::vector<kiv::BBox<2, double>>> regen;
            // The three containers are new for each commit, so nothing is carried over from an
            // earlier one. The results of these calls are ignored; checkDrawing afterwards judges
            // the state they leave.
            viewModel.commitDesignGeometry(nullptr, classes, extent, regen);
            viewModel.getClosingSegmentGeom();
            viewModel.isValidGeometryFortype(kiv::GeometryBuffer::GeometryType(bytes.byte() % 4));
            break;
        }
        default: viewModel.appendToExistingGeometry(); break;
        }
        checkDrawing(viewModel, *featurizer);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Road centerline; a first point at the origin; a click east; a move and click north-east
    // (the tangent curve); a typed radius; undo; close.
    static const std::uint8_t roadSeed[] = {0, 0, 0, 0, 0, 0, 0, 5, 100, 0, 0, 0, 3, 120, 0, 20, 0, 5,
                                            120, 0, 20, 0, 6, 1, 1, 50, 0, 7, 8, 10, 0};
    static const std::uint8_t anySeed[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 4, 4, 10, 0, 10, 0, 0,
                                           1, 2, 5, 30, 0, 30, 0, 0, 6, 0, 1, 240, 7, 5, 241, 0, 0, 0, 0};
    // With a folder given, the process only writes seeds and exits, with status 1 if a write
    // fails; a failed first write skips the second. Without one, fuzzing goes on as usual.
    if (const char* folder = krzfuzz::SeedFolder()) {
        const bool ok = krzfuzz::WriteSeed(folder, "seed-0", roadSeed, sizeof roadSeed) &&
                        krzfuzz::WriteSeed(folder, "seed-1", anySeed, sizeof anySeed);
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(data, size);
    return 0;
}
