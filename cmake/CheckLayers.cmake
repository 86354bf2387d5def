# Fails when a file of the model includes a toolkit header or a concrete platform implementation:
# the model knows the platform through the interfaces in platform/ only. The program's own choice of
# real parts (model/shell/main.cpp, model/shell/system_parts.cpp) is the one exception.
# Run as: cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
file(GLOB_RECURSE model_files ${SOURCE_DIR}/model/*.cpp ${SOURCE_DIR}/model/*.h)
list(FILTER model_files EXCLUDE REGEX ".*/model/shell/(main|system_parts)\\.cpp$")
set(forbidden "#include [<\"](platform/gtk/|platform/curl_http_client|gtk/|gdk/|gdk-pixbuf/|glib|gio/|webkit2/|jsc/|curl/|libayatana)")
set(found "")
foreach(file IN LISTS model_files)
  file(STRINGS ${file} lines REGEX "${forbidden}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "model files that include toolkit or implementation headers:\n${found}")
endif()
list(LENGTH model_files count)
message(STATUS "${count} model files include only platform interfaces")
