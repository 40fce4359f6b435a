# The environment every test runs in: Qt's offscreen platform, so that no
# display is needed and none is touched; a fixed locale, so that results do
# not depend on the machine or the session; and Qt's warnings in the test's
# own output rather than in the system journal. Under the sanitizers and
# under qemu-aarch64 a window suite that recomputes the response window and
# its builds for every hostile text runs for several minutes, so neither
# Qt Test's watchdog (5 minutes a test function) nor CTest's limit below
# may stop it for being slow.
set(VIMO_TEST_ENVIRONMENT
  QT_QPA_PLATFORM=offscreen
  LC_ALL=C.UTF-8
  LANG=C.UTF-8
  QT_ASSUME_STDERR_HAS_CONSOLE=1
  QTEST_FUNCTION_TIMEOUT=1800000)
set(VIMO_TEST_TIMEOUT 1800)

# vimo_add_test_run(<name> COMMAND <program> [<arg>…] [ENV <NAME>=<value>…])
# A test in that environment; an ENV entry adds a variable or replaces the
# one of the same name.
function(vimo_add_test_run name)
  cmake_parse_arguments(ARG "" "" "COMMAND;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set(env ${VIMO_TEST_ENVIRONMENT})
  foreach(entry IN LISTS ARG_ENV)
    string(REGEX REPLACE "=.*" "" variable "${entry}")
    list(FILTER env EXCLUDE REGEX "^${variable}=")
    list(APPEND env "${entry}")
  endforeach()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${VIMO_TEST_TIMEOUT})
endfunction()
