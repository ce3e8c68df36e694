# Crash inputs that a fuzz run found are kept under fuzz/regressions/<Target>/ once fixed, and
# replayed by the ctest test FuzzRegressions.<Target>. In a tree that builds the fuzz targets the
# test runs the target itself over its folder (libFuzzer runs each input once with -runs=0);
# elsewhere the target's entry point is built with the test compiler and its sanitizers into the
# small driver of fuzz/replay.
include(${PROJECT_SOURCE_DIR}/cmake/KrzFuzzTargets.cmake)
file(GLOB KRZ_FUZZ_REPLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
foreach(source IN LISTS KRZ_FUZZ_REPLAY_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  set(inputs ${CMAKE_CURRENT_LIST_DIR}/regressions/${name})
  if(KRZ_BUILD_FUZZERS)
    if(EXISTS ${inputs})
      add_test(NAME FuzzRegressions.${name} COMMAND ${name} -runs=0 ${inputs})
    endif()
    continue()
  endif()
  set(target krz_replay_${name})
  add_executable(${target} ${source} ${CMAKE_CURRENT_LIST_DIR}/replay/KrzFuzzReplay.cpp)
  krz_link_fuzz_target(${target} ${name})
  add_test(NAME FuzzRegressions.${name} COMMAND ${target} ${inputs})
endforeach()
