// Reads a scene file through the installed SDK and prints its node count.
#include <krzsdk.h>

#include <cstdio>

int main(int argc, char** argv)
{
    krzsdk::KrzManager* manager = krzsdk::KrzManager::Create();
    krzsdk::KrzImporter* importer = krzsdk::KrzImporter::Create(manager, "importer");
    krzsdk::KrzScene* scene = krzsdk::KrzScene::Create(manager, "scene");
    const bool read = argc == 2 && importer->Setup(argv[1], -1, nullptr) && importer->Import(scene);
    if (read) std::printf("nodes %d\n", scene->GetNodeCount());
    manager->Destroy();
    return read ? 0 : 1;
}
