# Shared helpers for the project's targets.

# nestova_glob_sources(<out-var> <dir> [EXCLUDE <file>...])
# Every .cpp and .h below <dir>, so that a new file needs no CMake edit.
function(nestova_glob_sources out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM found "${dir}/${ex}")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()


# nestova_add_plugin(<name> [LIBS <lib>...])
# A platform plugin: a static library of the .cpp/.h files in the calling folder, with one
# registration function. The host and the tests link every plugin.
function(nestova_add_plugin name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  nestova_glob_sources(src ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(nestova_plugin_${name} STATIC ${src})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  nestova_expose_headers(nestova_plugin_${name} ${folder})
  target_link_libraries(nestova_plugin_${name} PUBLIC nestova_engine PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY NESTOVA_PLUGINS nestova_plugin_${name})
endfunction()


# nestova_expose_headers(<target> <folder>...)
# Makes "<folder>/x.h" includable by <target> and by whatever links it, and nothing else of the
# source tree: each folder is linked into a staging root of the target's own. Layers link only
# the layers below them, so an include that runs upward finds no file and fails to compile.
function(nestova_expose_headers target)
  set(stage ${CMAKE_BINARY_DIR}/include_roots/${target})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${stage}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${stage}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${stage}/${folder} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${stage})
  else()
    target_include_directories(${target} PUBLIC ${stage})
  endif()
endfunction()

# nestova_glob_folders(<out-var> <folder>...)
# The sources of several folders of the source tree.
function(nestova_glob_folders out)
  set(all "")
  foreach(folder IN LISTS ARGN)
    nestova_glob_sources(found ${CMAKE_SOURCE_DIR}/${folder})
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# nestova_precompile(<target> [WIDGETS] [TESTS])
# The Qt, QCoro and standard headers that nearly every file includes, compiled once per target.
function(nestova_precompile target)
  cmake_parse_arguments(ARG "WIDGETS;TESTS" "" "" ${ARGN})
  set(headers
    <memory> <optional> <functional> <vector> <utility> <stdexcept>
    <QObject> <QString> <QByteArray> <QList> <QHash> <QPointer> <QVariant>
    <QJsonObject> <QJsonArray> <QJsonDocument> <QJsonValue> <QCoroTask>)
  if(ARG_WIDGETS OR ARG_TESTS)
    list(APPEND headers <QWidget> <QPainter> <QLabel> <QVBoxLayout> <QHBoxLayout>)
  endif()
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
