// SDK-wide state.
#include "objects/detail/KrzSdkGlobals.h"

#include "foundation/KrzNamePool.h"
#include "foundation/detail/KrzNoDestroy.h"
#include "objects/KrzDataType.h"
#include "objects/KrzObjectFilter.h"
#include "objects/detail/KrzSdkSetup.h"

namespace krzsdk {

// Builds the state on the first call, so static initialisers in other units can use it whatever
// order they run in.
KrzSdkGlobals& KrzGetSdkGlobals() noexcept
{
    // Never destroyed: a manager released from a static destructor still finds it.
    static KrzNoDestroy<KrzSdkGlobals> globals;
    return globals.Get();
}

KrzFileChannel* KrzGetFileChannel() noexcept
{
    return KrzGetSdkGlobals().fileChannel;
}

KrzNullChannel* KrzGetNullChannel() noexcept
{
    return KrzGetSdkGlobals().nullChannel;
}

// One leftover is enough for false: a manager count of 0 with a single record still in the class
// map does not pass. Before the first manager, the globals hold their defaults.
bool KrzSdkGlobalStateIsClear() noexcept
{
    const KrzSdkGlobals& globals = KrzGetSdkGlobals();
    return globals.managerCount == 0 && globals.managers.GetCount() == 0 && globals.defaultManager == nullptr && globals.classMap.GetCount() == 0 &&
           globals.fileChannel == nullptr && globals.nullChannel == nullptr && !KrzNamePool::Exists() &&
           KrzSdkServicesAreClear() && !KrzQueryRegistry::Exists() && KrzGetDataTypeCount() == 0;
}

} // namespace krzsdk
