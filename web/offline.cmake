# SPDX-License-Identifier: GPL-2.0-or-later
#
# Writes the site's service worker (web/sw.js.in) with the names of every
# file in the site and a version, the hash of them all, once the rest of the
# site is built: run by cmake -P with SITE and TEMPLATE.
file(GLOB files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(hashes "")
set(names "")
foreach(file IN LISTS files)
  if(IS_DIRECTORY ${SITE}/${file})
    continue()
  endif()
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  if(names)
    string(APPEND names ", ")
  endif()
  string(APPEND names "'${file}'")
endforeach()
string(SHA256 WORM_SITE_VERSION "${hashes}")
string(SUBSTRING ${WORM_SITE_VERSION} 0 16 WORM_SITE_VERSION)
set(WORM_SITE_FILES "${names}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
