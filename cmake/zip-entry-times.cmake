# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the zip's files are staged and
# before they are packed: gives every staged file and folder one time, so
# that the zip's entries bear no time of the build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time $ENV{SOURCE_DATE_EPOCH})
else()
  set(time ${CPACK_PELMORA_ENTRY_TIME})
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
execute_process(COMMAND touch -h -d @${time} ${CPACK_TEMPORARY_DIRECTORY} ${staged}
  COMMAND_ERROR_IS_FATAL ANY)
