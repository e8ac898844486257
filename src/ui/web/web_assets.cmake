# The renderer page, its script and style, and Preact from npm are built into
# zvk_ui as byte arrays. npm ci runs at configure time in the build folder (it
# also brings playwright-core for the browser tests).
set(ZVK_UI_WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(ZVK_UI_NPM_DIR ${CMAKE_BINARY_DIR}/ui-web-npm)
set(ZVK_UI_NODE_MODULES ${ZVK_UI_NPM_DIR}/node_modules CACHE INTERNAL "node_modules of the UI web folder")

file(MAKE_DIRECTORY ${ZVK_UI_NPM_DIR})
configure_file(${ZVK_UI_WEB_DIR}/package.json ${ZVK_UI_NPM_DIR}/package.json COPYONLY)
configure_file(${ZVK_UI_WEB_DIR}/package-lock.json ${ZVK_UI_NPM_DIR}/package-lock.json COPYONLY)
file(SHA256 ${ZVK_UI_WEB_DIR}/package-lock.json zvk_ui_lock_hash)
set(zvk_ui_stamp ${ZVK_UI_NPM_DIR}/.installed)
set(zvk_ui_installed "")
if(EXISTS ${zvk_ui_stamp})
  file(READ ${zvk_ui_stamp} zvk_ui_installed)
endif()
if(NOT zvk_ui_installed STREQUAL zvk_ui_lock_hash OR NOT EXISTS ${ZVK_UI_NODE_MODULES}/preact/package.json)
  find_program(ZVK_NPM npm)
  if(ZVK_NPM)
    message(STATUS "zvk_ui: npm ci in ${ZVK_UI_NPM_DIR}")
    execute_process(COMMAND ${ZVK_NPM} ci --no-audit --no-fund --loglevel=error
      WORKING_DIRECTORY ${ZVK_UI_NPM_DIR} RESULT_VARIABLE zvk_ui_npm_result OUTPUT_QUIET)
    if(zvk_ui_npm_result EQUAL 0)
      file(WRITE ${zvk_ui_stamp} ${zvk_ui_lock_hash})
    else()
      message(WARNING "zvk_ui: npm ci failed; the renderer page will lack Preact")
    endif()
  else()
    message(WARNING "zvk_ui: npm not found; the renderer page will lack Preact")
  endif()
endif()

set(zvk_ui_preact ${ZVK_UI_NODE_MODULES}/preact/dist/preact.module.js)
if(NOT EXISTS ${zvk_ui_preact})
  set(zvk_ui_preact ${ZVK_UI_WEB_DIR}/page/preact-missing.js)
endif()

set(zvk_ui_assets
  "index.html|html|${ZVK_UI_WEB_DIR}/page/index.html"
  "renderer.js|js|${ZVK_UI_WEB_DIR}/page/renderer.js"
  "style.css|css|${ZVK_UI_WEB_DIR}/page/style.css"
  "preact.module.js|js|${zvk_ui_preact}")
set(zvk_ui_asset_files ${ZVK_UI_WEB_DIR}/page/index.html ${ZVK_UI_WEB_DIR}/page/renderer.js
  ${ZVK_UI_WEB_DIR}/page/style.css ${zvk_ui_preact})
set(zvk_ui_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
set(zvk_ui_assets_list ${CMAKE_CURRENT_BINARY_DIR}/web_assets.list)
file(WRITE ${zvk_ui_assets_list} "${zvk_ui_assets}")
add_custom_command(OUTPUT ${zvk_ui_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${zvk_ui_assets_cpp} -DLIST_FILE=${zvk_ui_assets_list}
          -P ${ZVK_UI_WEB_DIR}/embed_assets.cmake
  DEPENDS ${zvk_ui_asset_files} ${ZVK_UI_WEB_DIR}/embed_assets.cmake ${zvk_ui_assets_list}
  COMMENT "Embedding the renderer page")
target_sources(zvk_ui PRIVATE ${zvk_ui_assets_cpp})
