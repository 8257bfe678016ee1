# One library per source folder. Sources are globbed so that adding a unit
# needs no edit here; CONFIGURE_DEPENDS re-globs on every build.
set(TORVAN_WARNINGS -Wall -Wextra -Winvalid-pch)

# One precompiled header of the common Qt and standard headers, shared by
# every target: Qt headers dominate the build time.
set(TORVAN_PCH_HEADERS
    <QByteArray> <QString> <QStringList> <QList> <QObject> <QFile> <QFileInfo>
    <QDir> <QTimer> <QCoreApplication> <QWidget> <QApplication>
    <array> <vector> <functional> <memory> <algorithm>)
add_library(torvan_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(torvan_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
target_compile_options(torvan_pch PRIVATE ${TORVAN_WARNINGS})
target_precompile_headers(torvan_pch PRIVATE ${TORVAN_PCH_HEADERS})

function(torvan_use_pch target)
  target_precompile_headers(${target} REUSE_FROM torvan_pch)
  target_link_libraries(${target} PRIVATE Qt6::Widgets)
  target_compile_options(${target} PRIVATE ${TORVAN_WARNINGS})
endfunction()

function(torvan_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    torvan_use_pch(${name})
  else()
    # A layer with no units yet still takes part in the chain.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
