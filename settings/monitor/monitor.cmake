# Document monitor binding: its tests install the monitor double into a test root.
if(TARGET settings_test AND TARGET kelvpravikdouble)
  add_dependencies(settings_test kelvpravikdouble)
endif()
