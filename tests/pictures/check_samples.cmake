# Regenerates the sample pictures into SCRATCH and fails unless each is byte for byte the file
# committed in SAMPLES. After a deliberate change to the drawing, rebuild the target
# kelvra_sample_pictures and commit the new files.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${GENERATOR}" samples "${SCRATCH}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the picture generator failed: ${result}")
endif()

set(drifted "")
foreach(name eon.ico eoff.ico on.bmp off.bmp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SAMPLES}/${name}" "${SCRATCH}/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND drifted ${name})
  endif()
endforeach()
if(drifted)
  message(FATAL_ERROR "samples/ differs from the generator for: ${drifted}; "
                      "rebuild the target kelvra_sample_pictures if the change is wanted")
endif()
