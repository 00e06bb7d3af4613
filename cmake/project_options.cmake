# Compiler settings shared by every target of the project, and the third-party pieces
# that all rooms use (Boost headers, GoogleTest).

# Warnings are errors for our own code only; third-party headers come in as system headers.
function(lumerik_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
  # g++ 12 reports overlaps in std::string's own copies at -O3 that cannot happen (GCC bug
  # 105329); the warning stays on everywhere else.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# libstdc++ 12 hides std::expected unless the compiler announces C++20 concepts in full
# (__cpp_concepts >= 202002L). Clang 16 implements what <expected> needs but still announces
# the older value, so we announce it ourselves. GCC needs nothing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

# Boost is used header-only. Only the boost folder is exposed (never the whole of
# /usr/include), so the same headers serve the cross compiler.
find_path(LUMERIK_BOOST_ROOT boost/json/src.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(LUMERIK_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
if(NOT EXISTS ${LUMERIK_BOOST_INCLUDE}/boost)
  file(MAKE_DIRECTORY ${LUMERIK_BOOST_INCLUDE})
  file(CREATE_LINK ${LUMERIK_BOOST_ROOT}/boost ${LUMERIK_BOOST_INCLUDE}/boost SYMBOLIC)
endif()

add_library(lumerik_boost_headers INTERFACE)
target_include_directories(lumerik_boost_headers SYSTEM INTERFACE ${LUMERIK_BOOST_INCLUDE})
target_compile_definitions(lumerik_boost_headers INTERFACE BOOST_ALL_NO_LIB BOOST_JSON_NO_LIB BOOST_URL_NO_LIB)

# The compiled parts of Boost.JSON and Boost.URL, built once from their src.hpp.
add_library(lumerik_boost STATIC ${PROJECT_SOURCE_DIR}/cmake/boost_sources.cpp)
target_link_libraries(lumerik_boost PUBLIC lumerik_boost_headers)

find_package(Threads REQUIRED)

# One static library per room: every .cpp of the folder and of the subfolders named after the
# target (a room's own rooms), where a platform split is written as <name>_win32.cpp /
# <name>_posix.cpp pairs and only the half for the target platform is built.
function(lumerik_room target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(subfolder ${ARGN})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subfolder}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(NOT sources)  # a room whose code has not arrived yet
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${target} STATIC ${sources})
  lumerik_defaults(${target})
  target_link_libraries(${target} PUBLIC lumerik_boost Threads::Threads)
endfunction()
