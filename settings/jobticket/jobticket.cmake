# The job header tests load the doubles of the outside libraries from a test root,
# and list whole jobs with the built kelv program on the sample model.
if(TARGET settings_test AND TARGET kelvnelkdouble)
  add_dependencies(settings_test kelvnelkdouble kelvzorbdouble)
endif()
if(TARGET settings_test AND TARGET kelv AND TARGET kelv_models)
  add_dependencies(settings_test kelv kelv_models)
endif()
