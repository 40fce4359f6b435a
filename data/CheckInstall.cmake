# cmake -DBUILD_DIR=… -DPREFIX=… -DAPP_ID=… -P CheckInstall.cmake
#
# Installs the build into PREFIX and compares what arrived with the list of
# files a desktop needs from VIMO: exactly these, no test, benchmark or tool
# among them. Each bitmap icon must also be as large as the theme folder it
# is in, since the desktop picks icons by folder and would show a wrong-sized
# one blurred.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

set(icon_sizes 16 22 24 32 48 64 128 256)
set(expected
  bin/vimo
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/man1/vimo.1.gz)
foreach(size IN LISTS icon_sizes)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
set(missing ${expected})
list(REMOVE_ITEM missing ${installed})
set(unexpected ${installed})
list(REMOVE_ITEM unexpected ${expected})
if(missing OR unexpected)
  message(FATAL_ERROR "not installed: ${missing}\nnot expected: ${unexpected}")
endif()

# A PNG's width and height are the two big-endian words after the IHDR tag.
foreach(size IN LISTS icon_sizes)
  set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
  file(READ "${icon}" header OFFSET 12 LIMIT 12 HEX)
  string(SUBSTRING "${header}" 8 8 width_hex)
  string(SUBSTRING "${header}" 16 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT header MATCHES "^49484452" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${icon}: ${width}x${height}, its folder says ${size}x${size}")
  endif()
endforeach()

# The desktop entry must name the icon the theme now holds.
file(STRINGS "${PREFIX}/share/applications/${APP_ID}.desktop" icon_line REGEX "^Icon=")
if(NOT icon_line STREQUAL "Icon=${APP_ID}")
  message(FATAL_ERROR "desktop entry has '${icon_line}', the icons are named ${APP_ID}")
endif()
list(LENGTH installed count)
message(STATUS "${count} files installed as expected")
