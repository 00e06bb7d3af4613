# Run by cpack after it staged the files of a package and before it makes the package: signs
# every Windows program among them when a certificate is given (cpack_options.cmake).
if(CPACK_LUMERIK_SIGN_COMMAND)
  file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
  foreach(program IN LISTS programs)
    execute_process(COMMAND bash "${CPACK_LUMERIK_SOURCE_DIR}/windows/sign.sh" "${program}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Could not sign ${program}")
    endif()
  endforeach()
endif()
