# The state machine, the connection logic and the composition root.
qvt_add_library(qvt_core
  SOURCES
    tstatus.cpp
    tconnection.cpp
    tglobals.cpp
  DEPS qvt_core_types qvt_protocol qvt_settings qvt_platform_api)
