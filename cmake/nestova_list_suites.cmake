# Run at build time by nestova_add_test_suites: lists the suites of PROGRAM and writes to OUTPUT
# the CTest commands that run each one.
execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

# Consecutive suites share one process until it holds about two dozen cases (a larger suite runs
# alone): starting a sanitized test program and its first QApplication costs over a CPU-second,
# which across some 440 suites was a third of the unit tests' time on two cores. A batch is named
# after its first suite, with "+N" for the N that follow, and labelled with every suite it runs
# (`ctest -L SuiteName`).
set(batch_cases 24)
set(script "")
set(batch "")
set(cases 0)
macro(flush_batch)
  if(batch)
    list(GET batch 0 name)
    list(LENGTH batch count)
    if(count GREATER 1)
      math(EXPR more "${count} - 1")
      string(APPEND name "+${more}")
    endif()
    list(TRANSFORM batch APPEND ".*" OUTPUT_VARIABLE patterns)
    list(JOIN patterns ":" filter)
    # A batch may run as long as its cases did one at a time: a minute each, never under five.
    math(EXPR timeout "${cases} * 60")
    if(timeout LESS 300)
      set(timeout 300)
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " ENVIRONMENT [==[${ENVIRONMENT}]==] TIMEOUT ${timeout} COST ${cases} LABELS [==[${batch}]==])\n")
    set(batch "")
    set(cases 0)
  endif()
endmacro()
foreach(suite IN LISTS suites)
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  list(APPEND batch ${suite})
  math(EXPR cases "${cases} + ${cases_${suite}}")
  if(cases GREATER_EQUAL batch_cases)
    flush_batch()
  endif()
endforeach()
flush_batch()
file(WRITE "${OUTPUT}" "${script}")
