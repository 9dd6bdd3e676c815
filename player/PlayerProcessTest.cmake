# vl_add_player_process_test(NAME SOURCE): a whole-process GoogleTest program.
# It runs the built ValloriumPlayer and assembles its applets' code with
# vlasm, so it knows both programs' paths and is built after them; it writes
# its applets with the test tools.
# The players of these tests show their requesters on the console, where
# the tests read them: a file that is no library stands first on their
# LD_LIBRARY_PATH as libgobject-2.0.so.0, so GTK's group does not load (the
# binding passes over a library that does not load without a word).
set(VL_NO_GTK_LIB_DIR ${PROJECT_BINARY_DIR}/test-libs-no-gtk)
file(WRITE ${VL_NO_GTK_LIB_DIR}/libgobject-2.0.so.0 "Not a library: keeps GTK from the whole-process tests.\n")

function(vl_add_player_process_test name source)
  if(NOT VL_TESTS)
    return()
  endif()
  vl_add_gtest(${name} SOURCES ${source} LIBS vl_applet_writer vl_core)
  target_compile_definitions(${name} PRIVATE
    VL_PLAYER_PATH="$<TARGET_FILE:ValloriumPlayer>"
    VL_VLASM_PATH="$<TARGET_FILE:vlasm>"
    VL_NO_GTK_LIB_DIR="${VL_NO_GTK_LIB_DIR}")
  add_dependencies(${name} ValloriumPlayer vlasm)
endfunction()
