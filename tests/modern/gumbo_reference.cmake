# The tree against gumbo, an HTML5 parser, as the tests' reference
# (libgumbo-dev; the test is left out, with the reason, where it is missing).
option(SORVELIN_GUMBO_REFERENCE "Compare the modern form's tree with gumbo's" ON)
if(SORVELIN_GUMBO_REFERENCE)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(GUMBO QUIET IMPORTED_TARGET gumbo)
  endif()
  if(GUMBO_FOUND)
    add_executable(gumbo_reference_test gumbo_reference_test.cpp gumbo_runs.cpp soup.cpp)
    target_link_libraries(gumbo_reference_test PRIVATE sorvelin_test_support sorvelin_codec_test_support
                          GTest::gtest_main PkgConfig::GUMBO)
    gtest_discover_tests(gumbo_reference_test DISCOVERY_TIMEOUT 60)
  else()
    message(STATUS "gumbo_reference_test left out: libgumbo-dev (gumbo.pc) is not installed")
  endif()
endif()
