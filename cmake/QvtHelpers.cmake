# Small helpers so that each folder's CMakeLists stays a list of sources.
#
#   qvt_add_library(<name> SOURCES <files...> [DEPS <targets...>])
#     A static library rooted at the project folder (includes read "protocol/qvp3.h"),
#     used by others through its alias qvt::<name without the qvt_ prefix>; DEPS take
#     only those aliases (a qvt_ name there stops the configure step and says which to use).
#
#   qvt_add_interface(<name> [DEPS <targets...>])
#     A header-only library rooted at the project folder, aliased the same way.
#
#   qvt_export_only(<target> <entries...>)
#     The shared object exports only the named entries.
#
#   qvt_add_test(<name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>] [OWN_MAIN])
#     A GoogleTest executable registered with CTest through gtest_discover_tests. It links
#     GoogleTest's main unless OWN_MAIN says a source brings its own (Qt tests do).

find_package(GTest QUIET)
include(GoogleTest)

function(qvt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# Our libraries are linked by their qvt:: names only, so that a misspelt one stops the
# configure step instead of becoming a plain linker flag.
function(qvt_check_deps)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^qvt_" OR dep STREQUAL "qvp3_sim_lib")
      string(REGEX REPLACE "^qvt_" "" short ${dep})
      message(FATAL_ERROR "link qvt::${short}, not ${dep}")
    endif()
  endforeach()
endfunction()

# A module of ours exports its entries (C names) alone, through a version script: the
# dynamic linker then has only those to load and resolve, and the module binds its own
# code directly.
function(qvt_export_only target)
  list(JOIN ARGN "; " names)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{ global: ${names}; local: *; };\n")
  target_link_options(${target} PRIVATE LINKER:--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

function(qvt_alias name)
  string(REGEX REPLACE "^qvt_" "" short ${name})
  add_library(qvt::${short} ALIAS ${name})
endfunction()

function(qvt_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  qvt_check_deps(${ARG_DEPS})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  qvt_warnings(${name})
  qvt_alias(${name})
endfunction()

function(qvt_add_interface name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  qvt_check_deps(${ARG_DEPS})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  qvt_alias(${name})
endfunction()

function(qvt_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS;LABELS" ${ARGN})
  qvt_check_deps(${ARG_DEPS})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  qvt_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
