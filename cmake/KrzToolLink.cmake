# What the programs of this tree link for the scene SDK, the plug-in and the design-geometry core:
# KRZ_SDK_LINK, KRZ_PLUGIN_LINK and KRZ_DESIGNGEOMETRY_LINK. In the sanitizer trees (tests, fuzz targets, their replays) they are one shared
# copy each: with the sanitizers' metadata a static copy is 30-120 MB per program, and some forty
# programs filled the disk of small build machines. Benchmarks and examples link the static
# libraries in every tree.
if(KRZ_SANITIZE OR KRZ_TSAN)
  set(KRZ_SHARED_TOOL_LINK_DEFAULT ON)
else()
  set(KRZ_SHARED_TOOL_LINK_DEFAULT OFF)
endif()
option(KRZ_SHARED_TOOL_LINK "Tests and fuzz targets link the SDK and the plug-in as shared libraries"
  ${KRZ_SHARED_TOOL_LINK_DEFAULT})

if(NOT KRZ_SHARED_TOOL_LINK)
  set(KRZ_SDK_LINK krzsdk)
  set(KRZ_PLUGIN_LINK Quv_Krz_static)
  set(KRZ_DESIGNGEOMETRY_LINK Quv_DesignGeometryCore_static)
  return()
endif()

# The whole SDK with the registry stand-in it reads. A program links this and nothing static of
# the SDK, so that no global exists twice (AddressSanitizer reports such a pair as an ODR violation).
add_library(krz_sdk_tools SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(krz_sdk_tools PRIVATE krzsdk)
set_target_properties(krz_sdk_tools PROPERTIES
  LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,krzsdk,krz_registry")
target_include_directories(krz_sdk_tools INTERFACE
  $<TARGET_PROPERTY:krzsdk,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(krz_sdk_tools INTERFACE
  $<TARGET_PROPERTY:krzsdk,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(krz_sdk_tools INTERFACE krz_options ${KRZ_SDK_DEPENDENCIES})

# The plug-in's sources with the host stand-ins they stand on, over the shared SDK (listed first,
# so the SDK archive behind the plug-in's own link adds nothing to this library).
add_library(krz_plugin_tools SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(krz_plugin_tools PUBLIC krz_sdk_tools PRIVATE Quv_Krz_static)
set_target_properties(krz_plugin_tools PROPERTIES
  LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,Quv_Krz_static,quv_platform,quv_image,quv_graphics,RuxoAlignment")
target_include_directories(krz_plugin_tools INTERFACE
  $<TARGET_PROPERTY:Quv_Krz_static,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(krz_plugin_tools INTERFACE
  $<TARGET_PROPERTY:Quv_Krz_static,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(krz_plugin_tools INTERFACE ZLIB::ZLIB Threads::Threads)

# The design-geometry core with the stand-ins it stands on (no scene SDK).
add_library(krz_designgeometry_tools SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(krz_designgeometry_tools PRIVATE Quv_DesignGeometryCore_static)
set_target_properties(krz_designgeometry_tools PROPERTIES
  LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,Quv_DesignGeometryCore_static,quv_platform,RuxoAlignment")
target_include_directories(krz_designgeometry_tools INTERFACE
  $<TARGET_PROPERTY:Quv_DesignGeometryCore_static,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(krz_designgeometry_tools INTERFACE
  $<TARGET_PROPERTY:Quv_DesignGeometryCore_static,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(krz_designgeometry_tools INTERFACE krz_options Threads::Threads)

set(KRZ_SDK_LINK krz_sdk_tools)
set(KRZ_PLUGIN_LINK krz_plugin_tools)
set(KRZ_DESIGNGEOMETRY_LINK krz_designgeometry_tools)
