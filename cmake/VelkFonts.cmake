# The four TrueType text faces and their licence texts, copied into the fonts
# folder beside the executable from where tools/deps.sh installed them.

set(VELK_FONT_CACHE "" CACHE PATH "Folder into which tools/deps.sh fetched the npm font packages (searched when empty)")

# tools/deps.sh fetches into $VELK_FONT_CACHE, /opt/rivombalatero-fonts (as
# root) or the user's cache folder.
include(${CMAKE_CURRENT_LIST_DIR}/VelkNpm.cmake)
velk_npm_cache_dirs(_velk_font_dirs VELK_FONT_CACHE rivombalatero-fonts)
list(PREPEND _velk_font_dirs ${VELK_FONT_CACHE})

set(_velk_npm_fonts "")
foreach(dir ${_velk_font_dirs})
  set(_m ${dir}/node_modules/@expo-google-fonts)
  if(EXISTS ${_m}/chango/400Regular/Chango_400Regular.ttf
      AND EXISTS ${_m}/rubik-mono-one/400Regular/RubikMonoOne_400Regular.ttf
      AND EXISTS ${_m}/press-start-2p/400Regular/PressStart2P_400Regular.ttf)
    set(_velk_npm_fonts ${_m})
    break()
  endif()
endforeach()

# Face name, its file and its licence text.
set(_velk_faces
  "Chango|${_velk_npm_fonts}/chango/400Regular/Chango_400Regular.ttf|${_velk_npm_fonts}/chango/LICENSE_FONT"
  "RubikMonoOne|${_velk_npm_fonts}/rubik-mono-one/400Regular/RubikMonoOne_400Regular.ttf|${_velk_npm_fonts}/rubik-mono-one/LICENSE_FONT"
  "PressStart2P|${_velk_npm_fonts}/press-start-2p/400Regular/PressStart2P_400Regular.ttf|${_velk_npm_fonts}/press-start-2p/LICENSE_FONT"
  "DotGothic16|/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf|/usr/share/doc/fonts-dotgothic16/copyright")

set(_velk_font_outputs "")
set(_velk_fonts_dir ${CMAKE_BINARY_DIR}/bin/fonts)
foreach(face ${_velk_faces})
  string(REPLACE "|" ";" face ${face})
  list(GET face 0 name)
  list(GET face 1 ttf)
  list(GET face 2 licence)
  if(NOT EXISTS ${ttf} OR NOT EXISTS ${licence})
    message(WARNING "fonts: the ${name} face was not found (run tools/deps.sh); the engine draws with its built-in font instead")
    continue()
  endif()
  foreach(pair "${ttf}|${name}-Regular.ttf" "${licence}|${name}-OFL.txt")
    string(REPLACE "|" ";" pair ${pair})
    list(GET pair 0 from)
    list(GET pair 1 to)
    add_custom_command(OUTPUT ${_velk_fonts_dir}/${to}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${_velk_fonts_dir}/${to}
      DEPENDS ${from}
      COMMENT "Font ${to}")
    list(APPEND _velk_font_outputs ${_velk_fonts_dir}/${to})
  endforeach()
endforeach()
add_custom_target(velk_fonts ALL DEPENDS ${_velk_font_outputs})
