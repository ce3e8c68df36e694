// The small enumerations of the feature-property system that actions, binding handlers and
// featurizers exchange. Only the numbers are fixed; the few enumerators named are the values
// this core uses itself.
#pragma once

namespace kiv {

// Annotation style override of a binding handler; -1: none.
using AnnoStyleID = int;

} // namespace kiv

namespace kiv::DesignGeometry {

// What a binding handler is, for the host's interface: 1 annotation ... 13 grip, 15 composite
// input widget, 16 status line, 19-21 profile handlers.
enum eHandlerType : int {
    eHandlerTypeUndefined = 0,
    eHandlerTypeAnno = 1,
    eHandlerTypeMultiAnnos = 2,
    eHandlerTypeHelperGizmo = 3,
    eHandlerTypeClueGizmo = 4,
    eHandlerTypeMTB = 5,
    eHandlerTypeMTBWithAnno = 6,
    eHandlerTypeTheming = 7,
    eHandlerTypeDimension = 8,
    eHandlerTypeCrossHair = 9,
    eHandlerTypePanel = 10,
    eHandlerTypeMarkup = 11,
    eHandlerTypeGrip = 13,
    eHandlerTypeCompositeInputWidget = 15,
    eHandlerTypeStatusLine = 16,
    eHandlerTypePVGrip = 19,
    eHandlerTypePVMarkup = 20,
    eHandlerTypePVAnno = 21,
};

// 1: asset-level property, 2: element-level property.
enum ePropertylevel : int {
    ePropertyLevelAsset = 1,
    ePropertyLevelElement = 2,
};

// Status of an element as a handler reports it.
enum eTypeOfStatus : int {};

// Kind of geometry a property or action draws: the keys of the host's colour tables (0, 2-5) and
// -1 for element creation.
enum eGeometryType : int {};

// Who caused a change that is committed or ended (0: the draw tool).
enum eSourceOfChangeKey : int {};

} // namespace kiv::DesignGeometry
