# SPDX-License-Identifier: GPL-2.0-or-later
#
# The web page: worm.js, worm.wasm and index.html in one directory that any
# static file server can serve, with libsodium-sumo.js and
# libsodium-wrappers.js beside them for a guest's sealed connection,
# answer.js for a host's password, touch.js for touch screens, and the
# manifest, icon and service worker (sw.js) of an app that loads offline.
# Included from the top CMakeLists.txt
# when the toolchain is Emscripten's.
set(WORM_SITE_DIR ${CMAKE_CURRENT_BINARY_DIR}/site)
set(WORM_FONT_FILE ${WORM_FONT_DIR}/futural.jhf)
if(NOT EXISTS ${WORM_FONT_FILE})
  message(FATAL_ERROR "font 2 is not at ${WORM_FONT_FILE} (Debian's hershey-fonts-data)")
endif()

add_executable(worm match/main.cpp)
target_link_libraries(worm PRIVATE wormgame wormplatform)
set_target_properties(worm PROPERTIES
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${WORM_SITE_DIR}
  LINK_DEPENDS "${WORM_FONT_FILE};${CMAKE_CURRENT_SOURCE_DIR}/web/page.js"
  # Linking optimised code runs emcc's optimiser under node, which needs
  # the node modules that Debian keeps apart.
  CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
target_link_options(worm PRIVATE
  -fexceptions
  # The game's blocking delay and getch become awaits of the page.
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  # The page's side of the backend and of a guest's connection, and those
  # of their calls that await.
  "SHELL:--js-library ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js"
  "-sASYNCIFY_IMPORTS=['worm_page_await_key','worm_page_sleep','worm_page_net_wait','worm_page_password_key','worm_page_sodium_ready','worm_page_ask_password']"
  # The page starts the game itself once the recording it was given (if
  # any) is in place, and hears when it ends.
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=1
  -sEXPORTED_RUNTIME_METHODS=callMain,FS
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  "SHELL:--embed-file ${WORM_FONT_FILE}@/fonts/futural.jhf")

# The page's own files, as they are: the page, a recording in a link
# (share.js), its touch screen's controls, and what makes it an app (its
# manifest and icon).
set(WORM_PAGE_COPIED index.html share.js touch.js manifest.webmanifest icon.svg)
set(copied "")
foreach(file IN LISTS WORM_PAGE_COPIED)
  add_custom_command(OUTPUT ${WORM_SITE_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/${file} ${WORM_SITE_DIR}/${file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/${file})
  list(APPEND copied ${WORM_SITE_DIR}/${file})
endforeach()
add_custom_target(worm_page ALL DEPENDS ${copied})

# The service worker that keeps the site for a load with no network names
# every file of the site as built: written last, once every other target of
# the build (whoever adds one) has put its files there.
add_custom_target(worm_page_offline ALL
  COMMAND ${CMAKE_COMMAND} -DSITE=${WORM_SITE_DIR}
          -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/web/sw.js.in
          -P ${CMAKE_CURRENT_SOURCE_DIR}/web/offline.cmake
  BYPRODUCTS ${WORM_SITE_DIR}/sw.js
  COMMENT "Writing the page's service worker"
  VERBATIM)
function(worm_page_offline_last)
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  list(REMOVE_ITEM targets worm_page_offline)
  add_dependencies(worm_page_offline ${targets})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL worm_page_offline_last)

# libsodium's own JavaScript build, from the npm registry
# (web/package-lock.json, installed by scripts/install-web-deps.sh): the
# page seals its connection with it, and answer.js derives the password's
# key with it in a worker.
set(WORM_SODIUM_JS ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/libsodium-sumo/dist/modules-sumo/libsodium-sumo.js)
set(WORM_SODIUM_WRAPPERS_JS
  ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/libsodium-wrappers-sumo/dist/modules-sumo/libsodium-wrappers.js)
foreach(file IN ITEMS ${WORM_SODIUM_JS} ${WORM_SODIUM_WRAPPERS_JS})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "libsodium's JavaScript build is not at ${file} "
      "(scripts/install-web-deps.sh installs it from web/package-lock.json)")
  endif()
endforeach()
add_custom_command(OUTPUT ${WORM_SITE_DIR}/libsodium-sumo.js ${WORM_SITE_DIR}/libsodium-wrappers.js
  COMMAND ${CMAKE_COMMAND} -E copy ${WORM_SODIUM_JS} ${WORM_SITE_DIR}/libsodium-sumo.js
  COMMAND ${CMAKE_COMMAND} -E copy ${WORM_SODIUM_WRAPPERS_JS} ${WORM_SITE_DIR}/libsodium-wrappers.js
  DEPENDS ${WORM_SODIUM_JS} ${WORM_SODIUM_WRAPPERS_JS})
add_custom_command(OUTPUT ${WORM_SITE_DIR}/answer.js
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/answer.js ${WORM_SITE_DIR}/answer.js
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/answer.js)
add_custom_target(worm_page_answer ALL DEPENDS
  ${WORM_SITE_DIR}/answer.js ${WORM_SITE_DIR}/libsodium-sumo.js ${WORM_SITE_DIR}/libsodium-wrappers.js)
