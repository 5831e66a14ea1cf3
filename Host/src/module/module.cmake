# Module loading and registration records of our host. The record is read
# from the module file before any of its code runs: libelf on Linux, the
# resource API on Windows, the bundle's resource file on macOS.
set(pellux_module_dir ${CMAKE_CURRENT_LIST_DIR})
set(PELLUX_HOST_MODULE_SOURCES
  ${pellux_module_dir}/Registration.cpp
  ${pellux_module_dir}/PluginModule.cpp)
if(WIN32)
  list(APPEND PELLUX_HOST_MODULE_SOURCES ${pellux_module_dir}/Module_Windows.cpp)
  set(PELLUX_HOST_MODULE_LIBRARIES "")
elseif(APPLE)
  list(APPEND PELLUX_HOST_MODULE_SOURCES
    ${pellux_module_dir}/ModuleRecord_Mac.cpp
    ${pellux_module_dir}/ModuleLoader_Posix.cpp)
  set(PELLUX_HOST_MODULE_LIBRARIES ${CMAKE_DL_LIBS})
else()
  list(APPEND PELLUX_HOST_MODULE_SOURCES
    ${pellux_module_dir}/ModuleRecord_Elf.cpp
    ${pellux_module_dir}/ModuleLoader_Posix.cpp)
  set(PELLUX_HOST_MODULE_LIBRARIES elf ${CMAKE_DL_LIBS})
endif()
