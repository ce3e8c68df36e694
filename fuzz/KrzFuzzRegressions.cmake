# Crash inputs that a fuzz run found are kept under fuzz/regressions/<Target>/ once fixed, and
# replayed by the ctest test FuzzRegressions.<Target>: the target's entry point, built with the
# test compiler (and its sanitizers), linked into the small driver of fuzz/replay.
file(GLOB KRZ_FUZZ_REPLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
foreach(source IN LISTS KRZ_FUZZ_REPLAY_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  set(target krz_replay_${name})
  add_executable(${target} ${source} ${CMAKE_CURRENT_LIST_DIR}/replay/KrzFuzzReplay.cpp)
  if(name MATCHES "^(Sff|QuvImage|Skelder|KrzLoader|Glimmet|SceneAsset|QSV)")
    target_link_libraries(${target} PRIVATE ${KRZ_PLUGIN_LINK})
  elseif(name MATCHES "^(Quv|Ruxo)")  # design-geometry side: no scene SDK
    target_link_libraries(${target} PRIVATE ${KRZ_DESIGNGEOMETRY_LINK})
  else()
    target_link_libraries(${target} PRIVATE ${KRZ_SDK_LINK})
  endif()
  add_test(NAME FuzzRegressions.${name}
           COMMAND ${target} ${CMAKE_CURRENT_LIST_DIR}/regressions/${name})
endforeach()
