// kiv::DesignGeomElement: one element of the host's older design-geometry data model, handed to
// providers for status questions. Stand-in for the Quv_Data class: declared and destructible only;
// its arc and spiral kinds come with the code that reads them.
#pragma once

namespace kiv {

class DesignGeomElement {
public:
    virtual ~DesignGeomElement() = default;
};

} // namespace kiv
