# Helpers that every subsystem's CMakeLists.txt uses.

# vl_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# One GoogleTest program, registered with ctest as one test named NAME.
# The test runs with the source tree's top as VL_SOURCE_DIR and a build
# directory of its own as VL_TEST_TMP so fixtures can be found and written.
# The test's own sources compile with -Og (the code under test keeps the
# build's optimisation): GoogleTest's macros at -O2 take most of the build.
function(vl_add_gtest name)
  if(NOT VL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -Og)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  # A test program that hangs fails after five minutes instead of holding
  # the whole run (each takes seconds; the slowest, under the sanitizers,
  # well under a minute).
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VL_SOURCE_DIR=${PROJECT_SOURCE_DIR};VL_BINARY_DIR=${PROJECT_BINARY_DIR}"
    LABELS "unit;${T_LABELS}" TIMEOUT 300)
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

# vl_subsystem(LIB [DIRS dir...] [LIBS lib...] [TEST_LIBS lib...])
# One static library per subsystem, built from every .cpp/.c file in the
# listed folders (relative to the current folder; default "."). Beside it:
#   tests/*_test.cpp      one GoogleTest program each (tests/support/*.cpp is
#                         linked into every one); *_threads_test.cpp files
#                         also carry the "threads" label for the ThreadSanitizer run
#   fuzz/*_fuzz.cpp       one libFuzzer target each, seeded from fuzz/corpus/<stem>/
#   bench/*_bench.cpp     one Google Benchmark program each
# New files are picked up by re-running cmake; no list needs editing.
function(vl_subsystem lib)
  cmake_parse_arguments(S "" "" "DIRS;LIBS;TEST_LIBS" ${ARGN})
  if(NOT S_DIRS)
    set(S_DIRS .)
  endif()
  set(sources)
  foreach(d ${S_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_link_libraries(${lib} PUBLIC ${S_LIBS})
  else()
    add_library(${lib} INTERFACE)
    target_link_libraries(${lib} INTERFACE ${S_LIBS})
  endif()

  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    set(labels)
    if(stem MATCHES "_threads_test$")
      set(labels threads)
    endif()
    vl_add_gtest(${lib}_${stem} SOURCES ${t} ${support} LIBS ${lib} ${S_TEST_LIBS} LABELS ${labels})
  endforeach()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(stem ${f} NAME_WE)
    vl_add_fuzzer(${lib}_${stem} SOURCES ${f} LIBS ${lib} ${S_TEST_LIBS}
                  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${stem})
  endforeach()

  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(b ${benches})
    get_filename_component(stem ${b} NAME_WE)
    vl_add_benchmark(${lib}_${stem} SOURCES ${b} LIBS ${lib} ${S_TEST_LIBS})
  endforeach()
endfunction()
