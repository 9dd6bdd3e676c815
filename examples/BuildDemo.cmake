# Assembles the demo listing into a compiled chunk and writes the applet.
# Arguments: VLASM, VLAPPLET, LISTING, DIRECTIVES, CHUNK, APPLET.
execute_process(COMMAND ${VLASM} ${LISTING} -o ${CHUNK} RESULT_VARIABLE assembled)
if(NOT assembled EQUAL 0)
  message(FATAL_ERROR "the demo listing ${LISTING} could not be assembled")
endif()
execute_process(COMMAND ${VLAPPLET} --code ${CHUNK} -o ${APPLET} ${DIRECTIVES} RESULT_VARIABLE written)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "vlapplet could not write ${APPLET}")
endif()
