# Removes what an install put in place, as its manifest lists it:
#   cmake -DMANIFEST=build/install_manifest.txt -P cmake/uninstall.cmake
# (the uninstall target runs this on the build's manifest). Files are
# removed under DESTDIR when it is set, as they were installed. A folder is
# removed too once it is empty and is one of the program's own (a "karov"
# folder or one below it), never a shared one such as bin/ or man1/.
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "no install manifest at '${MANIFEST}': nothing was installed from this build")
endif()

file(STRINGS "${MANIFEST}" installed)
set(removed 0)
set(folders "")
foreach(file IN LISTS installed)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    math(EXPR removed "${removed} + 1")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  while(folder MATCHES "/karov(/|$)")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()

# Deepest first, so a folder's empty sub-folders are gone before it is looked at.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
message(STATUS "Removed ${removed} installed files")
