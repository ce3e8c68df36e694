# What `cmake --install` puts under the prefix: the public headers of the SDK, the static krzsdk
# with the registry stand-in it calls, the shared Quv_Krz and Quv_DesignGeometryCore, a CMake
# package (find_package(krzsdk CONFIG)) and a pkg-config file (krzsdk.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KRZ_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/krzsdk")
# Headers keep their layout below include/krzsdk/, so "krzsdk.h" and "io/KrzIO.h" resolve there.
set(KRZ_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/krzsdk")

target_include_directories(krzsdk PUBLIC $<INSTALL_INTERFACE:${KRZ_INSTALL_INCLUDEDIR}>)

# Names of the exported targets: krzsdk::krzsdk, krzsdk::Quv_Krz, krzsdk::Quv_DesignGeometryCore;
# the three the static library needs keep the names of this tree.
install(TARGETS krzsdk krz_registry krz_options quv_platform_headers Quv_Krz Quv_DesignGeometryCore
  EXPORT krzsdkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# This tree's archives are thin (they name their objects in the build tree): the installed ones
# carry their objects.
foreach(archive krzsdk krz_registry)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DAR=${CMAKE_AR}\" \"-DTHIN=$<TARGET_FILE:${archive}>\"
        \"-DOUT=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${archive}>\"
        -P \"${PROJECT_SOURCE_DIR}/cmake/KrzFullArchive.cmake\"
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"the archive ${archive} could not be installed\")
    endif()")
endforeach()

# The public headers: every header of sdk/ outside the private folders (detail/, the assembly unit
# setup/), and the private ones a public header includes.
install(CODE "
  set(KRZ_HEADER_ROOT \"${PROJECT_SOURCE_DIR}/sdk\")
  set(KRZ_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${KRZ_INSTALL_INCLUDEDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/KrzInstallHeaders.cmake\")")

install(EXPORT krzsdkTargets NAMESPACE krzsdk:: DESTINATION ${KRZ_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/krzsdkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/krzsdkConfig.cmake INSTALL_DESTINATION ${KRZ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/krzsdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/krzsdkConfig.cmake ${PROJECT_BINARY_DIR}/krzsdkConfigVersion.cmake
  DESTINATION ${KRZ_INSTALL_CMAKEDIR})

# pkg-config: a static library, so its link line carries what the SDK calls; zlib and libxml2
# (whose headers the public ones include) come through Requires, HDF5 by the library CMake found.
set(KRZ_PC_HDF5_LIBS "")
foreach(library IN LISTS HDF5_C_LIBRARIES)
  if(library MATCHES "^/")
    string(APPEND KRZ_PC_HDF5_LIBS " ${library}")
  elseif(NOT library STREQUAL "")
    string(APPEND KRZ_PC_HDF5_LIBS " -l${library}")
  endif()
endforeach()
set(KRZ_PC_SYSTEM_LIBS "")
foreach(library IN LISTS CMAKE_DL_LIBS)
  string(APPEND KRZ_PC_SYSTEM_LIBS " -l${library}")
endforeach()
# The prefix is found from the file's own place, so an install under another --prefix works too.
string(REGEX REPLACE "[^/]+" ".." KRZ_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(${PROJECT_SOURCE_DIR}/cmake/krzsdk.pc.in ${PROJECT_BINARY_DIR}/krzsdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/krzsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
