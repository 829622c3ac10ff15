# The three settings groups and the rules they share (Qt-free).
qvt_add_library(qvt_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tautohangup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tserver_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tsettings.cpp
  DEPS qvt_platform_api)
