# Fails the build when a source file includes what its folder may not use.
#
#   RULES    "folder:used,used;folder:...": the folders each source folder may
#            include headers from, besides itself. A folder not named has no
#            rules and is not checked.
#   WIDGETS  a file listing the widget sources (one absolute path per line):
#            the sources of the widget libraries and programs. A header
#            beside one of them is widget code too. Everything else under the
#            folders is window-free and may include neither a Qt Widgets
#            header, nor a header of the QGIS widget library, nor one of our
#            own widget headers.
#   BANNED   a file listing the header names window-free code may not
#            include (Qt Widgets' and QGIS's widget headers), one per line.
#
# Run as: cmake -DSRC=<src dir> -DRULES=... -DWIDGETS=<file> -DBANNED=<file> -P CheckLayers.cmake
string(REPLACE "|" ";" RULES "${RULES}")
file(STRINGS "${WIDGETS}" widget_sources)
set(widget_code "")
foreach(source IN LISTS widget_sources)
  get_filename_component(dir "${source}" DIRECTORY)
  get_filename_component(base "${source}" NAME_WE)
  list(APPEND widget_code "${source}" "${dir}/${base}.h")
endforeach()
file(STRINGS "${BANNED}" banned_headers)

set(bad "")
foreach(rule IN LISTS RULES)
  string(REGEX REPLACE ":.*$" "" folder "${rule}")
  string(REGEX REPLACE "^[^:]*:" "" allowed "${rule}")
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel "${SRC}" "${source}")
    list(FIND widget_code "${source}" is_widget)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" header "${line}")
      if(header MATCHES "^([A-Za-z_]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(EXISTS "${SRC}/${header}" AND NOT target STREQUAL folder)
          list(FIND allowed "${target}" ok)
          if(ok EQUAL -1)
            string(APPEND bad "\n  ${rel} includes ${header}: ${folder}/ may use only ${allowed}")
          endif()
        endif()
      endif()
      if(is_widget EQUAL -1)
        get_filename_component(name "${header}" NAME)
        list(FIND banned_headers "${name}" widgets_header)
        list(FIND widget_code "${SRC}/${header}" own_widget)
        if(widgets_header GREATER -1 OR own_widget GREATER -1)
          string(APPEND bad "\n  ${rel} is window-free but includes the widget header ${header}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Includes that break the folders' rules:${bad}")
endif()
