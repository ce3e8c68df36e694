# Compile options shared by every target of the project, carried by the
# interface target krz_options so consumers of krzsdk get the same ABI flags.
add_library(krz_options INTERFACE)
target_compile_features(krz_options INTERFACE cxx_std_20)
# Warnings are errors in this project's own build; a parent project may turn that off.
option(KRZ_WERROR "Treat compiler warnings as errors" ${KRZ_DEFAULT_EXTRAS})
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(krz_options INTERFACE
    $<BUILD_INTERFACE:-Wall -Wextra>)
  if(KRZ_WERROR)
    target_compile_options(krz_options INTERFACE $<BUILD_INTERFACE:-Werror>)
  endif()
endif()
if(KRZ_SANITIZE)
  target_compile_options(krz_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  target_link_options(krz_options INTERFACE -fsanitize=address,undefined)
endif()
