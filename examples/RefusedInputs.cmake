# Runs the example program on inputs that are no scene file: each must end with exit status 1
# (not a crash) and name the file as corrupted.
file(MAKE_DIRECTORY "${FOLDER}")
file(WRITE "${FOLDER}/empty.krz" "")
file(WRITE "${FOLDER}/garbage.krz" "garbage")
# The start of a binary file's magic, cut before the version that follows it.
file(WRITE "${FOLDER}/cut.krz" "Morvell KRZ Binary  ")
foreach(input empty garbage cut)
  execute_process(COMMAND "${PROGRAM}" "${FOLDER}/${input}.krz"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result STREQUAL "1")
    message(FATAL_ERROR "${input}.krz: exit status '${result}' (expected 1)\n${output}${errors}")
  endif()
  if(NOT errors MATCHES "cannot be read: File is corrupted")
    message(FATAL_ERROR "${input}.krz: no corrupted-file message\n${errors}")
  endif()
endforeach()
