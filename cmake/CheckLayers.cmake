# Fails when a file of the model, or an interface of the platform, includes a toolkit header, a
# concrete platform implementation (platform/linux/, platform/gtk/) or the program's composition
# (app/): the model knows the platform through the interfaces in platform/ only, and only app/ picks
# the real parts.
# Run as: cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
file(GLOB_RECURSE model_files ${SOURCE_DIR}/model/*.cpp ${SOURCE_DIR}/model/*.h)
file(GLOB interface_files ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h)
set(checked ${model_files} ${interface_files})
set(forbidden "#include [<\"](app/|platform/linux/|platform/gtk/|gtk/|gdk/|gdk-pixbuf/|glib|gio/|webkit2/|jsc/|curl/|libayatana)")
set(found "")
foreach(file IN LISTS checked)
  file(STRINGS ${file} lines REGEX "${forbidden}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "model or interface files that include toolkit or implementation headers:\n${found}")
endif()
list(LENGTH model_files model_count)
list(LENGTH interface_files interface_count)
message(STATUS "${model_count} model files and ${interface_count} platform interface files include no implementation")
