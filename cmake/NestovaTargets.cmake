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
  target_link_libraries(nestova_plugin_${name} PUBLIC nestova_engine PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY NESTOVA_PLUGINS nestova_plugin_${name})
endfunction()
