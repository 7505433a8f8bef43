# The layers of the tree and which of them each one sees: itself and the layers below it.
#
# A layer's targets get, as their include folder, a folder of the build that holds a link to each
# layer they see and nothing else. Includes are written from the top of the tree as everywhere
# ("serial/port_layer.hpp"), and one that reaches a layer above ("window/..." from panel/) finds
# no file and fails to compile.
set(KELVRA_LAYER_posix posix)
set(KELVRA_LAYER_protocol protocol)
set(KELVRA_LAYER_notation posix protocol notation)
set(KELVRA_LAYER_serial posix protocol serial)
set(KELVRA_LAYER_panel posix protocol serial panel)
set(KELVRA_LAYER_window posix protocol serial panel window)
set(KELVRA_LAYER_ctl posix protocol serial notation ctl)
set(KELVRA_LAYER_sim posix protocol sim)
set(KELVRA_LAYER_mqtt posix protocol notation mqtt)
set(KELVRA_LAYER_server posix protocol serial notation mqtt server)

# Gives `target` the include folder of `layer`, for itself and its users.
function(kelvra_layer target layer)
  if(NOT DEFINED KELVRA_LAYER_${layer})
    message(FATAL_ERROR "kelvra_layer: no layer named ${layer}")
  endif()
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  # Only the links themselves go: a link to a folder is removed, never followed.
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST KELVRA_LAYER_${layer})
      file(REMOVE ${root}/${entry})
    endif()
  endforeach()
  foreach(seen IN LISTS KELVRA_LAYER_${layer})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${root}/${seen} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
