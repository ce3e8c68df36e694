// Private to the version 6 record group I (models, node attributes, meshes and weighted maps,
// layer elements, shapes, NURBS, patches, curves, trimmed surfaces and boundaries): the state the
// group keeps in the reader and the writer, and the helpers its source files share. The group's
// members are declared in KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records I").
#pragma once

namespace krzsdk {

class KrzNode;

struct KrzV6ReaderStateI {
    // Set while an attribute is read from the fields of a record whose caller reads its property
    // block ("Model" and "NodeAttribute"): the geometry bodies then leave that block alone.
    bool propertiesByCaller = false;
};

struct KrzV6WriterStateI {
    // The node whose attribute is being written inside its model record (null otherwise).
    KrzNode* currentAttributeNode = nullptr;
};

} // namespace krzsdk
