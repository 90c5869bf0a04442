# Gathers the web page into OUT: the page's own files from SOURCE and, when
# MODULES holds the npm packages, the terminal emulator, its style sheet, the
# font and their licences. Run as cmake -P on every build.
file(MAKE_DIRECTORY ${OUT})
foreach(name index.html karov.js karov.css favicon.svg)
  file(COPY_FILE ${SOURCE}/${name} ${OUT}/${name} ONLY_IF_DIFFERENT)
endforeach()

set(xterm ${MODULES}/@xterm/xterm)
set(font ${MODULES}/@fontsource/dejavu-mono)
set(from
  ${xterm}/lib/xterm.js
  ${xterm}/css/xterm.css
  ${xterm}/LICENSE
  ${font}/files/dejavu-mono-latin-400-normal.woff2
  ${font}/files/dejavu-mono-latin-700-normal.woff2
  ${font}/LICENSE)
set(to
  xterm.js
  xterm.css
  licenses/xterm.txt
  fonts/dejavu-mono-400.woff2
  fonts/dejavu-mono-700.woff2
  licenses/dejavu-mono.txt)

set(missing "")
foreach(source target IN ZIP_LISTS from to)
  if(EXISTS ${source})
    get_filename_component(folder ${OUT}/${target} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(COPY_FILE ${source} ${OUT}/${target} ONLY_IF_DIFFERENT)
  else()
    list(APPEND missing ${target})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(STATUS "web page: ${missing} missing from ${MODULES} (scripts/web.sh fetches them); "
                 "karov-board --web will say so")
endif()
