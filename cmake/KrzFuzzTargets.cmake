# The library a fuzz target fuzz/<name>.cpp links, chosen by its name: the plug-in's targets (SFF
# reader, import road, asset library access, the image module stand-in), the design-geometry side's
# (no scene SDK) or the SDK's.
function(krz_link_fuzz_target target name)
  if(name MATCHES "^(Sff|QuvImage|Skelder|KrzLoader|Glimmet|SceneAsset|QSV)")
    target_link_libraries(${target} PRIVATE ${KRZ_PLUGIN_LINK})
  elseif(name MATCHES "^(Quv|Ruxo)")
    target_link_libraries(${target} PRIVATE ${KRZ_DESIGNGEOMETRY_LINK})
  else()
    target_link_libraries(${target} PRIVATE ${KRZ_SDK_LINK})
  endif()
endfunction()
