/*
 * Converts a point-cloud path into a scene graph for the host, and registers the factory that does
 * it. The cloud is loaded first, since its box gives the shift that centres it; only then does its
 * node join the group and the group the custom node. The finished graph is moved into the
 * converter.
 */
#include "PointCloudFactory.h"

#include "Quv_Platform/File.h"
#include "Quv_Visualization/PointCloudWorld.h"
#include "Quv_Visualization/TpxCustomNode.h"
#include "TpxGraphics/Nodes.h"

std::shared_ptr<kiv::ModelConverter> PointCloudFactory::CreateConverter(const std::wstring& path, std::wstring* /*message*/)
{
    const std::wstring extension = kiv::File::GetExtensionName(path, true);
    if (extension != L".pzs" && extension != L".pzp") return nullptr;

    // The local reference goes on every path, exceptions included.
    Tpx::Objects::Ref<Tpx::Graphics::GroupNode> group(new Tpx::Graphics::GroupNode());
    group->World(new Tpx::Graphics::ARenderList(nullptr, 0));
    group->WorldMatrix(new Tpx::Objects::SharedMatrix(), true);

    kiv::SceneGraph graph;
    {
        kiv::PointCloudWorld world;
        world.load(path.c_str(), kiv::Mat<4, double>(), kiv::ObjectInfo(), kiv::Vec<3, std::int32_t>(-1, 0, 0));
        const kiv::BBox<3, double> box = world.getOriginalBoundingBox();
        // The shift is the negated anchor point: a box from 10 to 30 in x and from 5 to 9 in z
        // gives -20 in x and -5 in z.
        world.setLocalOrigin(kiv::Vec<3, double>(-(box.lower[0] + box.upper[0]) / 2.0, -(box.lower[1] + box.upper[1]) / 2.0,
                                                 -box.lower[2]));
        // The node has to join the group inside this block, because the world object ends with it.
        group->AddChild(world.node(), false);
        auto custom = std::make_unique<kiv::TpxCustomNode>();
        custom->setGroupNode(group.get());
        graph.customNodes.push_back(std::move(custom));
    }
    return std::make_shared<kiv::ModelConverter>(std::move(graph), kiv::AnimationData(), kiv::ModelConverter::Z, 1, false);
}

bool registerPointCloudFactory()
{
    std::shared_ptr<PointCloudFactory> factory = std::make_shared<PointCloudFactory>();
    kiv::ModelConverterCache::Instance().RegisterFactory(factory);
    factory.reset();
    return true;
}
