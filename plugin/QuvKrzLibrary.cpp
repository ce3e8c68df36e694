// Translation unit of the Quv_Krz shared library; the library's content is the whole scene SDK
// (linked in as a whole archive) and the host-side code that joins this folder. Its one static
// initialiser registers the library's converter factories in their fixed order.
#include "QuvKrzLibrary.h"

#include "KrzLoader.h"
#include "PointCloudFactory.h"

#include <mutex>

namespace kiv {

bool registerQuvKrzFactories()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerPointCloudFactory();
        registerKrzFactory();
    });
    return true;
}

} // namespace kiv

namespace {

const bool gFactoriesRegistered = kiv::registerQuvKrzFactories();

} // namespace
