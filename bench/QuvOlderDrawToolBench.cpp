// The older generation at 1,000 and 10,000 elements: the older provider's asset pass (area,
// markups, grips) and contextual pass (the records of every tenth element), and the older draw
// tool's pointer moves (a tangent-arc preview at the end of the drawing, through the view model).
// Each row prints the time at n and 10n, their ratio and the figure to stay under (12; linear
// work gives about 10).
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include "Alignment/DesignGeometryConfigurator.h"
#include "FeaturePropertyProviders/DesignGeometryFeaturePropertyProvider_OBSOLETE.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Platform/FeatureToggles.h"
#include "RuxoAlignment/RuxoAlignment.h"
#include "ToolController/DesignGeometryDrawToolViewModel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace kiv::DesignGeometry;
using RuxoAlignmentCDG::Point2d;
using Vec3 = kiv::Vec<3, double>;

// Lines of 20 and tangent arcs of radius 100 and length 20, turning left and right in turn.
std::shared_ptr<kiv::DesignGeometryDef> lineArcs(int count) {
    RuxoAlignmentCDG::HAlignment alignment;
    Point2d at(0, 0), heading(1, 0);
    for (int i = 0; i < count; ++i) {
        RuxoAlignmentCDG::HCurve curve;
        if (i % 2 == 0) curve = RuxoAlignmentCDG::HLine(at, at + 20.0 * heading);
        else curve = RuxoAlignmentCDG::HArc(at, heading, 100, 20, (i / 2) % 2 == 0);
        if (alignment.addCurve(curve) != RuxoAlignmentCDG::kSuccess) std::abort();
        curve.getEndPoint(at);
        curve.getTangent(1.0, heading);
    }
    auto definition = std::make_shared<kiv::DesignGeometryDef>();
    definition->resetFromHorizontalAlignment(alignment);
    return definition;
}

double secondsOf(const auto& work) {
    const double start = krzbench::ThreadSeconds();
    work();
    return krzbench::ThreadSeconds() - start;
}

// Two asset passes (the first publishes, the second updates) and a contextual pass.
double providerPasses(int count) {
    auto definition = lineArcs(count);
    DesignGeometryFeaturePropertyProvider_OBSOLETE provider(definition, nullptr, true);
    PropertyListContainers containers;
    provider.initializePropertyListContainer(containers, true);
    std::vector<kiv::Dom> asked;
    for (int i = 1; i <= count; i += 10) asked.push_back(GetElemIdDom(kiv::DesignGeom::DesignGeomElementID(0, i)));
    auto contextual = containers[FeaturePropertyKeys::ContextualElementLevel].second;
    const double seconds = secondsOf([&] {
        provider.updateAssetLayer(kiv::Dom(), containers);
        provider.updateAssetLayer(kiv::Dom(), containers);
        provider.updateContextualElementLayer(asked, contextual);
    });
    if (containers[FeaturePropertyKeys::GripLevel].second->size() != static_cast<std::size_t>(count) + 1 ||
        contextual->size() != asked.size())
        std::abort();
    return seconds;
}

class BenchFeaturizer : public kiv::IDesignGeometryFeaturizer {
public:
    explicit BenchFeaturizer(std::shared_ptr<kiv::DesignGeometryDef> definition) : definition(std::move(definition)) {}
    bool initializeDesignGeometry(const kiv::Database*, const Vec3&, const Vec3&) override { return true; }
    kiv::ClassFeatureID commitAsset(const kiv::Database*, std::set<short>&, kiv::BBox<2, double>&,
                                    std::map<short, std::vector<kiv::BBox<2, double>>>&, CommitExtra) override {
        return {};
    }
    std::shared_ptr<const kiv::IDesignGeometryDef> designGeometry() const override { return definition; }
    std::shared_ptr<kiv::IDesignGeometryDef> designGeometry() override { return definition; }
    void setAssetStyle(const std::wstring&) override {}
    std::shared_ptr<kiv::DesignGeometryDef> definition;
};

// 200 pointer moves of the tangent curve at the end of the drawing.
double viewModelPreviews(int count) {
    auto definition = lineArcs(count);
    std::unique_ptr<kiv::IDesignGeometryFeaturizer> featurizer = std::make_unique<BenchFeaturizer>(definition);
    auto configurator = std::make_unique<kiv::DesignGeometryConfigurator>();
    configurator->addState(kiv::FixedLine, true);
    configurator->addState(kiv::Float2ptRadiusCurve, false);
    configurator->setInputPattern(kiv::IDesignGeometryConfigurator::eInputPattern(3));
    std::unique_ptr<kiv::IDesignGeometryConfigurator> base = std::move(configurator);
    kiv::DesignGeometryDrawToolViewModel viewModel(nullptr, featurizer, base);
    viewModel.appendToExistingGeometry();
    viewModel.changeAction(kiv::Float2ptRadiusCurve);
    std::unique_ptr<kiv::DesignGeomElement> last;
    definition->getGeomElementAtEnd(last);
    kiv::Vec<2, double> end = last->endPoint(), tangent, normal;
    last->getTangent(1.0, tangent);
    last->getNormal(1.0, normal);
    std::size_t previews = 0;
    const auto counting = viewModel.geometryChanged.connect([&](const auto&) { ++previews; });
    const double seconds = secondsOf([&] {
        for (int i = 0; i < 200; ++i) {
            const kiv::Vec<2, double> p = end + tangent * 30.0 + normal * (i % 2 ? 10.0 : -10.0);
            viewModel.previewPoint(Vec3(p.x(), p.y(), 0));
        }
    });
    if (previews != 200 || definition->transactionDepth() != 0) std::abort();
    return seconds;
}

void BM_OlderProviderPasses(benchmark::State& state) {
    kiv::FeatureToggles::instance().setEnabled("CDG", 0, true);
    krzbench::ReportAtNAndTenN(state, providerPasses, 1000);
    kiv::FeatureToggles::instance().reset();
}
BENCHMARK(BM_OlderProviderPasses)->Iterations(krzbench::Runs(5))->Unit(benchmark::kMillisecond);

void BM_OlderViewModelPreviews(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, viewModelPreviews, 1000); }
BENCHMARK(BM_OlderViewModelPreviews)->Iterations(krzbench::Runs(5))->Unit(benchmark::kMillisecond);

} // namespace
