# The renderer page, its script and style, Preact and the icons the screens use
# (from lucide-static) are built into zvk_ui as byte arrays. npm ci runs at
# configure time in the build folder (it also brings playwright-core for the
# browser tests); without them the page could not draw, so configuring fails.
set(ZVK_UI_WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(ZVK_UI_NPM_DIR ${CMAKE_BINARY_DIR}/ui-web-npm)
set(ZVK_UI_NODE_MODULES ${ZVK_UI_NPM_DIR}/node_modules CACHE INTERNAL "node_modules of the UI web folder")

find_program(ZVK_NODE node)
find_program(ZVK_NPM npm)
if(NOT ZVK_NODE OR NOT ZVK_NPM)
  message(FATAL_ERROR "zvk_ui: Node.js and npm are needed to build the renderer page (scripts/install-deps installs them)")
endif()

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
  message(STATUS "zvk_ui: npm ci in ${ZVK_UI_NPM_DIR}")
  execute_process(COMMAND ${ZVK_NPM} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${ZVK_UI_NPM_DIR} RESULT_VARIABLE zvk_ui_npm_result OUTPUT_QUIET)
  if(NOT zvk_ui_npm_result EQUAL 0)
    message(FATAL_ERROR "zvk_ui: npm ci failed in ${ZVK_UI_NPM_DIR}: the renderer page needs Preact and the icons")
  endif()
  file(WRITE ${zvk_ui_stamp} ${zvk_ui_lock_hash})
endif()

set(zvk_ui_preact ${ZVK_UI_NODE_MODULES}/preact/dist/preact.module.js)
set(zvk_ui_icon_nodes ${ZVK_UI_NODE_MODULES}/lucide-static/icon-nodes.json)
foreach(f ${zvk_ui_preact} ${zvk_ui_icon_nodes})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "zvk_ui: ${f} is missing after npm ci")
  endif()
endforeach()

# Only the icons the screens name are drawn into the page.
set(zvk_ui_icons_js ${CMAKE_CURRENT_BINARY_DIR}/icons.js)
add_custom_command(OUTPUT ${zvk_ui_icons_js}
  COMMAND ${ZVK_NODE} ${ZVK_UI_WEB_DIR}/make_icons.mjs ${ZVK_UI_WEB_DIR}/page/icon-names.json
          ${zvk_ui_icon_nodes} ${zvk_ui_icons_js}
  DEPENDS ${ZVK_UI_WEB_DIR}/make_icons.mjs ${ZVK_UI_WEB_DIR}/page/icon-names.json ${zvk_ui_icon_nodes}
  COMMENT "Picking the renderer page's icons")

set(zvk_ui_assets
  "index.html|html|${ZVK_UI_WEB_DIR}/page/index.html"
  "renderer.js|js|${ZVK_UI_WEB_DIR}/page/renderer.js"
  "style.css|css|${ZVK_UI_WEB_DIR}/page/style.css"
  "desktop.js|js|${ZVK_UI_WEB_DIR}/page/desktop.js"
  "preact.module.js|js|${zvk_ui_preact}"
  "icons.js|js|${zvk_ui_icons_js}")
set(zvk_ui_asset_files ${ZVK_UI_WEB_DIR}/page/index.html ${ZVK_UI_WEB_DIR}/page/renderer.js
  ${ZVK_UI_WEB_DIR}/page/style.css ${ZVK_UI_WEB_DIR}/page/desktop.js ${zvk_ui_preact} ${zvk_ui_icons_js})
set(zvk_ui_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
set(zvk_ui_assets_list ${CMAKE_CURRENT_BINARY_DIR}/web_assets.list)
file(WRITE ${zvk_ui_assets_list} "${zvk_ui_assets}")
add_custom_command(OUTPUT ${zvk_ui_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${zvk_ui_assets_cpp} -DLIST_FILE=${zvk_ui_assets_list}
          -P ${ZVK_UI_WEB_DIR}/embed_assets.cmake
  DEPENDS ${zvk_ui_asset_files} ${ZVK_UI_WEB_DIR}/embed_assets.cmake ${zvk_ui_assets_list}
  COMMENT "Embedding the renderer page")
target_sources(zvk_ui PRIVATE ${zvk_ui_assets_cpp})
