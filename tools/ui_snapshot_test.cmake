# Runs ui-snapshot for a compact recording frame and checks the PNG's signature and IHDR size.
file(REMOVE ${OUT})
execute_process(
  COMMAND ${TOOL} hud --layout compact --style orbs --phase Recording --mode Dictation --app Notes
          --levels 0,0.3,1 -o ${OUT}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ui-snapshot exited with ${rc}")
endif()
file(READ ${OUT} head LIMIT 24 HEX)
# 224 × 60 points at 2×: 448 × 120 pixels.
if(NOT head STREQUAL "89504e470d0a1a0a0000000d49484452000001c000000078")
  message(FATAL_ERROR "not the expected PNG header: ${head}")
endif()
execute_process(COMMAND ${TOOL} hud --bogus x -o ${OUT} RESULT_VARIABLE bad OUTPUT_QUIET ERROR_QUIET)
if(bad EQUAL 0)
  message(FATAL_ERROR "an unknown flag was accepted")
endif()
# The menu picture of the recording state is a PNG; an unknown state is refused.
file(REMOVE ${OUT})
execute_process(COMMAND ${TOOL} menu --state recording --style full -o ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ui-snapshot menu exited with ${rc}")
endif()
file(READ ${OUT} head LIMIT 16 HEX)
if(NOT head STREQUAL "89504e470d0a1a0a0000000d49484452")
  message(FATAL_ERROR "the menu picture is not a PNG: ${head}")
endif()
execute_process(COMMAND ${TOOL} menu --state sleeping -o ${OUT} RESULT_VARIABLE bad OUTPUT_QUIET ERROR_QUIET)
if(bad EQUAL 0)
  message(FATAL_ERROR "an unknown menu state was accepted")
endif()
