# Helpers that every subsystem's CMakeLists.txt uses.

# vl_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# One GoogleTest program, registered with ctest as one test named NAME.
# The test runs with the source tree's top as VL_SOURCE_DIR and a build
# directory of its own as VL_TEST_TMP so fixtures can be found and written.
function(vl_add_gtest name)
  if(NOT VL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VL_SOURCE_DIR=${PROJECT_SOURCE_DIR};VL_BINARY_DIR=${PROJECT_BINARY_DIR}"
    LABELS "unit;${T_LABELS}")
endfunction()

# vl_add_fuzzer(NAME SOURCES src... [LIBS lib...] [CORPUS dir])
# A libFuzzer target (entry point LLVMFuzzerTestOneInput).
# With VL_FUZZ it is linked with -fsanitize=fuzzer and ctest runs it for
# VL_FUZZ_SECONDS over a copy of its seed corpus. Without VL_FUZZ it is
# linked with a small driver that feeds it every file of the corpus once,
# so the corpus stays a regression test in every build.
function(vl_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VL_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSEED=${F_CORPUS}
              -DWORK=${work} -DSECONDS=${VL_FUZZ_SECONDS}
              -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
    set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 900)
  elseif(VL_TESTS)
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tools/fuzz/corpus_driver.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
    if(F_CORPUS)
      add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name} PROPERTIES LABELS "unit;corpus")
    endif()
  endif()
endfunction()

# vl_add_benchmark(NAME SOURCES src... [LIBS lib...])
function(vl_add_benchmark name)
  if(NOT VL_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
