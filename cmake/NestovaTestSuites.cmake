# Registers a GoogleTest program with CTest in batches of its test suites: each batch (consecutive
# suites, fixtures or parameterised instantiations, of about two dozen cases in all) runs as one
# CTest test, `<program> --gtest_filter=<suite>.*:<suite>.*...`. A process per batch rather than
# per case or per suite: starting a test program (a QApplication, its fonts, the sanitizers'
# runtime) costs more than most of its cases, and a suite's cases share their fixture's set-up
# already. The suites are listed when the program is built, as CTest's own discovery does; a
# program that was not built shows as one failing test.
set(NESTOVA_LIST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/nestova_list_suites.cmake)

function(nestova_add_test_suites target)
  cmake_parse_arguments(arg "" "WORKING_DIRECTORY" "ENVIRONMENT" ${ARGN})
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # The list is written after each link; a change to how it is written links the program again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${NESTOVA_LIST_SUITES_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUTPUT=${listed}"
            -D "WORKING_DIRECTORY=${arg_WORKING_DIRECTORY}" -D "ENVIRONMENT=${arg_ENVIRONMENT}"
            -P ${NESTOVA_LIST_SUITES_SCRIPT}
    BYPRODUCTS ${listed}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${listed}\")\n"
    "  include(\"${listed}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
