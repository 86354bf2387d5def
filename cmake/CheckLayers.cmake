# Fails when a file of the model, or an interface of the platform, includes a toolkit header, a
# concrete platform implementation (platform/linux/, platform/gtk/) or the program's composition
# (app/): the model knows the platform through the interfaces in platform/ only, and only app/ picks
# the real parts. The entry operation (app/gui) wires the parts it is handed through those same
# interfaces, so that it runs with any toolkit: it includes no toolkit header, no implementation and
# not the choice of the real parts (app/compose).
# Run as: cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
file(GLOB_RECURSE model_files ${SOURCE_DIR}/model/*.cpp ${SOURCE_DIR}/model/*.h)
file(GLOB interface_files ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h)
file(GLOB wiring_files ${SOURCE_DIR}/app/gui.cpp ${SOURCE_DIR}/app/gui.h)
set(implementations "platform/linux/|platform/gtk/|gtk/|gdk/|gdk-pixbuf/|glib|gio/|webkit2/|jsc/|curl/|libayatana")
set(found "")
function(check_includes files forbidden)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "${forbidden}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
  set(found "${found}" PARENT_SCOPE)
endfunction()
check_includes("${model_files};${interface_files}" "#include [<\"](app/|${implementations})")
check_includes("${wiring_files}" "#include [<\"](app/compose|${implementations})")
if(found)
  message(FATAL_ERROR "model, interface or wiring files that include toolkit or implementation headers:\n${found}")
endif()
list(LENGTH model_files model_count)
list(LENGTH interface_files interface_count)
list(LENGTH wiring_files wiring_count)
message(STATUS "${model_count} model files, ${interface_count} platform interface files and ${wiring_count} "
               "wiring files include no implementation")
