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
