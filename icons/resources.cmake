# The resources of lumerik-studio.exe (icon group 32512, version block, manifest): add them to
# an executable target with lumerik_add_app_resources(<target>). Windows builds only.
function(lumerik_add_app_resources target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/icons/lumerik-studio.rc)
  # windres finds the icon and the manifest through the include path.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/icons)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/icons/lumerik-studio.rc APPEND PROPERTY OBJECT_DEPENDS
    ${PROJECT_SOURCE_DIR}/icons/icon.ico ${PROJECT_SOURCE_DIR}/icons/lumerik-studio.manifest)
endfunction()
