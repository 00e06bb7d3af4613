# Read by cpack once for each generator, with CPACK_GENERATOR naming the one at work.

# File names with the product, the version and the architecture.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "Lumerik-Studio-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}-setup")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "Lumerik-Studio-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}-portable")
endif()

# Code signing, when a certificate is given (windows/sign.sh says how): the program as it is
# staged (windows/sign_staged.cmake), and the uninstaller and the installer as makensis writes
# them. Without one nothing is signed; scripts/package.sh says so.
if(NOT "$ENV{LUMERIK_SIGN_PKCS12}" STREQUAL "")
  set(CPACK_LUMERIK_SIGN_COMMAND "bash \"${CPACK_LUMERIK_SOURCE_DIR}/windows/sign.sh\"")
  set(CPACK_LUMERIK_NSIS_SIGN
      "!finalize '${CPACK_LUMERIK_SIGN_COMMAND} \"%1\"' = 0\n!uninstfinalize '${CPACK_LUMERIK_SIGN_COMMAND} \"%1\"' = 0")
else()
  set(CPACK_LUMERIK_SIGN_COMMAND "")
  set(CPACK_LUMERIK_NSIS_SIGN "; Not signed: no certificate was given.")
endif()
