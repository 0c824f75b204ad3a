# talvor_embed(<target> NAME <symbol> FILES <file>...)
#
# Compiles the files into <target> as byte arrays. The generated function
#   std::span<const talvor::base::EmbeddedFile> talvor::embedded::<symbol>()
# lists them by base name, in the order given. Declare it with TALVOR_DECLARE_EMBEDDED(<symbol>)
# from base/embedded.h.

set(TALVOR_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake)

function(talvor_embed target)
  cmake_parse_arguments(ARG "" "NAME" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_embedded.cpp)
  set(abs_files)
  foreach(f ${ARG_FILES})
    get_filename_component(a ${f} ABSOLUTE)
    list(APPEND abs_files ${a})
  endforeach()
  string(REPLACE ";" "|" joined "${abs_files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAME=${ARG_NAME} -DFILES=${joined} -P ${TALVOR_EMBED_SCRIPT}
    DEPENDS ${abs_files} ${TALVOR_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
