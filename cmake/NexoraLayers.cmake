# Reads src/layers.txt, the one table of the layers of src/, so that each layer's library
# links exactly the layers the table lets it build on.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/layers.txt" nexoraLayerLines REGEX "^[^#]")
foreach(line IN LISTS nexoraLayerLines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields folder library)
  set(NEXORA_LAYER_LIBRARY_${folder} ${library})
  set(NEXORA_LAYER_USES_${folder} ${fields})
endforeach()

# nexora_add_layer(SOURCES <files...> [LIBS <outside libraries...>])
# Builds the static library of the layer in the current folder of src/ and links it to
# the libraries of the layers it builds on, then to the given outside libraries.
function(nexora_add_layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(library ${NEXORA_LAYER_LIBRARY_${folder}})
  if(NOT library)
    message(FATAL_ERROR "src/${folder} is not a layer of src/layers.txt")
  endif()
  add_library(${library} STATIC ${ARG_SOURCES})
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${library} PUBLIC cxx_std_20)
  foreach(used IN LISTS NEXORA_LAYER_USES_${folder})
    target_link_libraries(${library} PUBLIC ${NEXORA_LAYER_LIBRARY_${used}})
  endforeach()
  target_link_libraries(${library} PUBLIC ${ARG_LIBS})
endfunction()
