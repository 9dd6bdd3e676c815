# Assembles the demo listing with vlasm and writes the applet with vlapplet.
# Arguments: VLASM, VLAPPLET, LISTING, DIRECTIVES, CHUNK, APPLET.
execute_process(COMMAND ${VLASM} ${LISTING} -o ${CHUNK}
  RESULT_VARIABLE assembled ERROR_VARIABLE why)
if(NOT assembled EQUAL 0)
  # Without a chunk writer the applet carries no code, and the player says
  # that it cannot run it.
  message(WARNING "The demo applet has no code: ${why}")
  file(WRITE ${CHUNK} "")
endif()
execute_process(COMMAND ${VLAPPLET} --code ${CHUNK} -o ${APPLET} ${DIRECTIVES}
  RESULT_VARIABLE written)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "vlapplet could not write ${APPLET}")
endif()
