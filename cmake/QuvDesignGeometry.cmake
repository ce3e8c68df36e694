# The design-geometry core and the host-module stand-ins it links (never the scene SDK).
find_package(nlohmann_json 3.10 REQUIRED)

# ThreadSanitizer for the threaded parts (signals); not combinable with KRZ_SANITIZE.
option(KRZ_TSAN "Build with ThreadSanitizer" OFF)
if(KRZ_TSAN)
  if(KRZ_SANITIZE)
    message(FATAL_ERROR "KRZ_TSAN and KRZ_SANITIZE exclude each other")
  endif()
  target_compile_options(krz_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(krz_options INTERFACE -fsanitize=thread)
endif()

# Host-module stand-ins platform/Quv_*/ (the alignment library's stand-in is its own target).
file(GLOB_RECURSE QUV_PLATFORM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/Quv_*/*.cpp)
list(FILTER QUV_PLATFORM_SOURCES EXCLUDE REGEX "/Quv_Image/")  # its own target, platform/CMakeLists.txt
list(FILTER QUV_PLATFORM_SOURCES EXCLUDE REGEX "/Quv_Visualization/")  # in quv_graphics, the same file
add_library(quv_platform STATIC ${QUV_PLATFORM_SOURCES})
target_link_libraries(quv_platform
  PUBLIC quv_platform_headers krz_options Threads::Threads RuxoAlignment
  PRIVATE nlohmann_json::nlohmann_json)

# Quv_DesignGeometryCore: designgeometry/ as a shared library; the static twin serves tests
# and benchmarks.
file(GLOB_RECURSE QUV_DESIGNGEOMETRY_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/designgeometry/*.cpp)
add_library(Quv_DesignGeometryCore_static STATIC ${QUV_DESIGNGEOMETRY_SOURCES})
target_include_directories(Quv_DesignGeometryCore_static PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/designgeometry>)
target_link_libraries(Quv_DesignGeometryCore_static PUBLIC quv_platform RuxoAlignment)
add_library(Quv_DesignGeometryCore SHARED ${CMAKE_CURRENT_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(Quv_DesignGeometryCore PRIVATE
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,Quv_DesignGeometryCore_static>")
target_include_directories(Quv_DesignGeometryCore INTERFACE
  $<BUILD_INTERFACE:$<TARGET_PROPERTY:Quv_DesignGeometryCore_static,INTERFACE_INCLUDE_DIRECTORIES>>)

# The platform test layer links this instead of the scene SDK's test support.
add_library(krz_platform_test_deps INTERFACE)
target_link_libraries(krz_platform_test_deps INTERFACE quv_platform quv_image RuxoAlignment krz_registry nlohmann_json::nlohmann_json)
