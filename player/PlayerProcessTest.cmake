# vl_add_player_process_test(NAME SOURCE): a whole-process GoogleTest program.
# It runs the built ValloriumPlayer and assembles its applets' code with
# vlasm, so it knows both programs' paths and is built after them; it writes
# its applets with the test tools.
function(vl_add_player_process_test name source)
  if(NOT VL_TESTS)
    return()
  endif()
  vl_add_gtest(${name} SOURCES ${source} LIBS vl_applet_writer vl_core)
  target_compile_definitions(${name} PRIVATE
    VL_PLAYER_PATH="$<TARGET_FILE:ValloriumPlayer>"
    VL_VLASM_PATH="$<TARGET_FILE:vlasm>")
  add_dependencies(${name} ValloriumPlayer vlasm)
endfunction()
