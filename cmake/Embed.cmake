# embed_text_file(<source> <constant> <namespace> <output.cpp>)
# Turns a text file into `extern const std::string <namespace>::<constant>` at build time.
function(embed_text_file source constant namespace output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DCONSTANT=${constant} -DNAMESPACE=${namespace}
            -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedRun.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/EmbedRun.cmake
    COMMENT "Embedding ${source}"
    VERBATIM)
endfunction()
