# Microsoft's WebView2 SDK, the Microsoft.Web.WebView2 NuGet package: the official header that the
# Windows build compiles against and the x64 loader DLL that the Windows packages ship beside the
# program. scripts/webview2_sdk.sh restores the version pinned here into build/webview2-sdk/ and
# checks the package file against the hash pinned here; both lines are read by that script too.
# Without the restore tool, point LUMERIK_WEBVIEW2_SDK at an unpacked copy of the package.
set(LUMERIK_WEBVIEW2_SDK_VERSION 1.0.4314.35)
set(LUMERIK_WEBVIEW2_SDK_SHA256 90778deb1b77e36292828b4b5833c9255c27533f40e0ddd55891ae718944edc4)

set(LUMERIK_WEBVIEW2_SDK
    ${PROJECT_SOURCE_DIR}/build/webview2-sdk/microsoft.web.webview2/${LUMERIK_WEBVIEW2_SDK_VERSION}
    CACHE PATH "An unpacked Microsoft.Web.WebView2 package (the folder that holds build/native/)")

set(LUMERIK_WEBVIEW2_INCLUDE ${LUMERIK_WEBVIEW2_SDK}/build/native/include)
set(LUMERIK_WEBVIEW2_LOADER_DLL ${LUMERIK_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)
set(LUMERIK_WEBVIEW2_LICENSE ${LUMERIK_WEBVIEW2_SDK}/LICENSE.txt)
foreach(file ${LUMERIK_WEBVIEW2_INCLUDE}/WebView2.h ${LUMERIK_WEBVIEW2_LOADER_DLL}
             ${LUMERIK_WEBVIEW2_LICENSE})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The WebView2 SDK is not where LUMERIK_WEBVIEW2_SDK says (${file} is "
                        "missing): run scripts/webview2_sdk.sh, or set LUMERIK_WEBVIEW2_SDK to an "
                        "unpacked Microsoft.Web.WebView2 ${LUMERIK_WEBVIEW2_SDK_VERSION} package")
  endif()
endforeach()

# The header as a system include, so that its own warnings do not fail our -Werror builds.
add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${LUMERIK_WEBVIEW2_INCLUDE})

# What mingw-w64 needs to use the header, in an include folder of its own beside it:
# - EventToken.h, which the header includes by that name; mingw-w64 has it as eventtoken.h, and
#   a case-sensitive file system tells the two apart (cmake/webview2_compat/).
# - webview2_uuids.h, made here from the header's own text: the header gives each interface its
#   IID through MIDL_INTERFACE("..."), which only the Microsoft compiler reads, so __uuidof knows
#   none of them under g++. This file declares each of them to mingw-w64's __uuidof, and lists
#   every interface (LUMERIK_WEBVIEW2_INTERFACES) for the test that holds each declared IID
#   against the IID_ constant that the header defines for the same interface.
set(LUMERIK_WEBVIEW2_GENERATED ${CMAKE_BINARY_DIR}/webview2-sdk-generated)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMERIK_WEBVIEW2_INCLUDE}/WebView2.h)
file(STRINGS ${LUMERIK_WEBVIEW2_INCLUDE}/WebView2.h lumerik_webview2_lines
     REGEX "MIDL_INTERFACE\\(\"|^ *[A-Za-z0-9_]+ : public [A-Za-z0-9_]+")
set(lumerik_webview2_uuids "")
set(lumerik_webview2_names "")
set(lumerik_webview2_uuid "")
foreach(line IN LISTS lumerik_webview2_lines)
  if(line MATCHES "MIDL_INTERFACE\\(\"([0-9a-fA-F-]+)\"\\)")
    # XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX: three numbers, then eight bytes.
    set(text ${CMAKE_MATCH_1})
    string(LENGTH ${text} length)
    if(NOT length EQUAL 36)
      message(FATAL_ERROR "An IID of WebView2.h that is not one: ${text}")
    endif()
    string(SUBSTRING ${text} 0 8 data1)
    string(SUBSTRING ${text} 9 4 data2)
    string(SUBSTRING ${text} 14 4 data3)
    set(lumerik_webview2_uuid "0x${data1}, 0x${data2}, 0x${data3}")
    foreach(at 19 21 24 26 28 30 32 34)
      string(SUBSTRING ${text} ${at} 2 byte)
      string(APPEND lumerik_webview2_uuid ", 0x${byte}")
    endforeach()
  elseif(lumerik_webview2_uuid AND line MATCHES "^ *([A-Za-z0-9_]+) : public")
    string(APPEND lumerik_webview2_uuids "__CRT_UUID_DECL(${CMAKE_MATCH_1}, ${lumerik_webview2_uuid})\n")
    string(APPEND lumerik_webview2_names " \\\n  X(${CMAKE_MATCH_1})")
    set(lumerik_webview2_uuid "")
  endif()
endforeach()
if(NOT lumerik_webview2_names)
  message(FATAL_ERROR "No interface found in ${LUMERIK_WEBVIEW2_INCLUDE}/WebView2.h")
endif()
file(CONFIGURE OUTPUT ${LUMERIK_WEBVIEW2_GENERATED}/webview2_uuids.h CONTENT
"#pragma once
// Made by cmake/webview2_sdk.cmake from WebView2.h: the IID of every interface, for __uuidof.
${lumerik_webview2_uuids}
#define LUMERIK_WEBVIEW2_INTERFACES(X)${lumerik_webview2_names}
")
target_include_directories(webview2_sdk SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/cmake/webview2_compat
                                                         ${LUMERIK_WEBVIEW2_GENERATED})
