# Runs the include check on a small made-up source tree, once per case, and
# fails when a case passes that should stop the build or the other way round.
# Run as: cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch dir> -P CheckLayersTest.cmake
set(src "${WORK}/src")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${src}/base/Db.h" "#pragma once\n#include <QString>\n")
file(WRITE "${src}/base/Db.cpp" "#include \"base/Db.h\"\n")
file(WRITE "${src}/coords/Dialog.h" "#pragma once\n#include <QDialog>\n#include <qgsmapcanvas.h>\n")
file(WRITE "${src}/coords/Dialog.cpp" "#include \"coords/Dialog.h\"\n#include <QtWidgets/QLabel>\n")
file(WRITE "${src}/coords/Convert.h" "#pragma once\n#include \"base/Db.h\"\n")
file(WRITE "${WORK}/widgets.txt" "${src}/coords/Dialog.cpp\n")
file(WRITE "${WORK}/banned.txt" "QDialog\nQLabel\nqgsmapcanvas.h\n")
set(rules "base:|coords:base|map:base")

# Each case: a name, a file and its text, "pass" or the message expected.
set(cases
  "the tree as it is|-|-|pass"
  "an include of a folder not allowed|base/Up.cpp|#include \"coords/Convert.h\"|base/Up.cpp includes coords/Convert.h"
  "a folder of its own|map/Draw.cpp|#include \"coords/Convert.h\"|map/Draw.cpp includes coords/Convert.h"
  "an allowed folder|coords/Zone.cpp|#include \"base/Db.h\"|pass"
  "a Qt Widgets header in window-free code|coords/Convert.cpp|#include <QDialog>|window-free but includes the widget header QDialog"
  "a prefixed Qt Widgets header|coords/Convert.cpp|#  include <QtWidgets/QLabel>|window-free but includes the widget header QtWidgets/QLabel"
  "a QGIS widget header|coords/Convert.cpp|#include <qgsmapcanvas.h>|window-free but includes the widget header qgsmapcanvas.h"
  "our own widget header|coords/Convert.cpp|#include \"coords/Dialog.h\"|window-free but includes the widget header coords/Dialog.h"
  "a header-only window-free file|coords/LatLon.h|#include <QDialog>|coords/LatLon.h is window-free"
  "a widget source and its header|coords/Dialog.cpp|#include <QDialog>\n#include \"coords/Dialog.h\"|pass")
set(failed "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  list(GET fields 3 expected)
  if(NOT file STREQUAL "-")
    set(old "")
    if(EXISTS "${src}/${file}")
      file(READ "${src}/${file}" old)
    endif()
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE "${src}/${file}" "${text}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${src} "-DRULES=${rules}"
                          -DWIDGETS=${WORK}/widgets.txt -DBANNED=${WORK}/banned.txt -P ${CHECK}
                  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  if(expected STREQUAL "pass")
    if(NOT status EQUAL 0)
      string(APPEND failed "\n${name}: stopped the build:\n${errors}")
    endif()
  else()
    string(FIND "${errors}" "${expected}" found)
    if(status EQUAL 0 OR found EQUAL -1)
      string(APPEND failed "\n${name}: expected a stop naming \"${expected}\", got status ${status}:\n${errors}")
    endif()
  endif()
  if(NOT file STREQUAL "-")
    if(old STREQUAL "")
      file(REMOVE "${src}/${file}")
    else()
      file(WRITE "${src}/${file}" "${old}")
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "The include check answered wrongly:${failed}")
endif()
