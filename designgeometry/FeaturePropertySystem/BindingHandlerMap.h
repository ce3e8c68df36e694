// kiv::DesignGeometry::BindingHandlerMap: the binding handlers registered per feature-property
// name (byte-wise name order), as the host, the manager, the providers and the installer pass them.
#pragma once

#include "Quv_Platform/Properties.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

using BindingHandlerList = std::vector<std::shared_ptr<kiv::Platform::Properties::IPropertyBindingHandler>>;
using BindingHandlerMap = std::map<std::string, BindingHandlerList>;

} // namespace kiv::DesignGeometry
