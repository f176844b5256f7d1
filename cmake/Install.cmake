# Installing the board for the shop floor. The board keeps its settings file
# beside itself, so everything goes into one folder the operator can write:
#   cmake --install build [--prefix DIR]
#       the board, the simulated device, the settings tool, the icon, and a
#       desktop entry in the installing user's applications folder;
#   cmake --install build [--prefix DIR] --component autostart
#       an autostart entry: the board comes up at login.
#   cmake --install build [--prefix DIR] --component service
#       a systemd user unit, morvex-counter.service: the board supervised,
#       started again after a crash or a hung event loop.
# The folder is ~/morvex-counter unless --prefix names another. The entries
# go where MORVEX_DESKTOP_DIR and MORVEX_AUTOSTART_DIR say, the unit where
# MORVEX_SERVICE_DIR says, or by default to the XDG folders of whoever runs
# the install.
#
# The first part of this file also runs at install time (see
# morvex_install_entry below), when --prefix is known; it ends there.

# A value for an Exec key: one quoted argument, escaped as desktop entries
# want (inside the quotes, then as any string value).
function(morvex_exec_argument value out)
  string(REPLACE "\\" "\\\\" v "${value}")
  string(REPLACE "\"" "\\\"" v "${v}")
  string(REPLACE "`" "\\`" v "${v}")
  string(REPLACE "$" "\\$" v "${v}")
  string(REPLACE "\\" "\\\\" v "${v}")
  string(REPLACE "%" "%%" v "${v}")
  set(${out} "\"${v}\"" PARENT_SCOPE)
endfunction()

# A string value of a desktop entry.
function(morvex_entry_string value out)
  string(REPLACE "\\" "\\\\" v "${value}")
  set(${out} "${v}" PARENT_SCOPE)
endfunction()

# Install time: writes the desktop entry of the installed board into
# `folder` (empty: `kind`'s XDG folder, "applications" or "autostart"),
# DESTDIR honoured, with `extra` as its last lines.
function(morvex_install_entry template stage kind folder extra)
  if(folder STREQUAL "")
    if(kind STREQUAL "autostart")
      set(base "$ENV{XDG_CONFIG_HOME}")
      set(fallback ".config")
    else()
      set(base "$ENV{XDG_DATA_HOME}")
      set(fallback ".local/share")
    endif()
    if(base STREQUAL "")
      if("$ENV{HOME}" STREQUAL "")
        message(FATAL_ERROR "No home folder to put the ${kind} entry in: set MORVEX_DESKTOP_DIR and MORVEX_AUTOSTART_DIR.")
      endif()
      set(base "$ENV{HOME}/${fallback}")
    endif()
    set(folder "${base}/${kind}")
  endif()
  if(NOT EXISTS "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/morvex-counter")
    message(FATAL_ERROR "No board in ${CMAKE_INSTALL_PREFIX}: install the board there first (the same --prefix).")
  endif()
  morvex_exec_argument("${CMAKE_INSTALL_PREFIX}/morvex-counter" MORVEX_EXEC)
  morvex_entry_string("${CMAKE_INSTALL_PREFIX}" MORVEX_PATH)
  morvex_entry_string("${CMAKE_INSTALL_PREFIX}/morvex-counter.svg" MORVEX_ICON)
  set(MORVEX_EXTRA "${extra}")
  file(READ "${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${stage}/${kind}/morvex-counter.desktop" "${text}")
  file(INSTALL "${stage}/${kind}/morvex-counter.desktop" DESTINATION "${folder}")
endfunction()

# A systemd unit's executable path: quoted, with the escapes of its quotes
# and specifiers (%) doubled. (systemd takes no variables ($) in the
# executable's path, only in the arguments after it.)
function(morvex_unit_executable value out)
  string(REPLACE "\\" "\\\\" v "${value}")
  string(REPLACE "\"" "\\\"" v "${v}")
  string(REPLACE "%" "%%" v "${v}")
  set(${out} "\"${v}\"" PARENT_SCOPE)
endfunction()

# Install time: writes the systemd user unit of the installed board into
# `folder` (empty: the installing user's systemd/user folder under
# XDG_CONFIG_HOME), DESTDIR honoured.
function(morvex_install_unit template stage folder)
  if(folder STREQUAL "")
    set(base "$ENV{XDG_CONFIG_HOME}")
    if(base STREQUAL "")
      if("$ENV{HOME}" STREQUAL "")
        message(FATAL_ERROR "No home folder to put the unit in: set MORVEX_SERVICE_DIR.")
      endif()
      set(base "$ENV{HOME}/.config")
    endif()
    set(folder "${base}/systemd/user")
  endif()
  if(NOT EXISTS "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/morvex-counter")
    message(FATAL_ERROR "No board in ${CMAKE_INSTALL_PREFIX}: install the board there first (the same --prefix).")
  endif()
  morvex_unit_executable("${CMAKE_INSTALL_PREFIX}/morvex-counter" MORVEX_UNIT_EXEC)
  # A path setting takes the rest of its line as it is, specifiers aside.
  string(REPLACE "%" "%%" MORVEX_UNIT_PATH "${CMAKE_INSTALL_PREFIX}")
  file(READ "${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${stage}/morvex-counter.service" "${text}")
  file(INSTALL "${stage}/morvex-counter.service" DESTINATION "${folder}")
endfunction()

if(MORVEX_INSTALL_TIME)
  return()
endif()

# ---------------------------------------------------------------- the rules

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT "$ENV{HOME}" STREQUAL "")
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/morvex-counter" CACHE PATH "The board's folder" FORCE)
endif()
set(MORVEX_DESKTOP_DIR "" CACHE PATH "Folder of the board's desktop entry (empty: the installing user's applications folder)")
set(MORVEX_AUTOSTART_DIR "" CACHE PATH "Folder of the board's autostart entry (empty: the installing user's autostart folder)")
set(MORVEX_SERVICE_DIR "" CACHE PATH "Folder of the board's systemd user unit (empty: the installing user's systemd/user folder)")

set(_morvex_dist "${CMAKE_CURRENT_LIST_DIR}/../dist")
set(_morvex_install_time "set(MORVEX_INSTALL_TIME ON)
include(\"${CMAKE_CURRENT_LIST_FILE}\")")

if(TARGET morvex-counter)
  # The counts are drawn in "7 Segment", which the board maps to DSEG7
  # Classic: without that face it would show them in some other font.
  install(CODE [=[
    execute_process(COMMAND fc-list "DSEG7 Classic" family
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _faces ERROR_QUIET)
    if(NOT _rc STREQUAL "0")
      message(WARNING "fc-list did not run: cannot tell whether the face DSEG7 Classic (fonts-dseg) is installed.")
    elseif(NOT _faces MATCHES "DSEG7 Classic")
      message(FATAL_ERROR "The face DSEG7 Classic is missing, so the board would not draw its counts in seven segments. Install it (Debian: sudo apt-get install fonts-dseg), then install the board again.")
    endif()
    execute_process(COMMAND fc-list "Liberation Sans" family
      RESULT_VARIABLE _rc OUTPUT_VARIABLE _faces ERROR_QUIET)
    if(_rc STREQUAL "0" AND NOT _faces MATCHES "Liberation Sans")
      message(WARNING "The face Liberation Sans (Debian: fonts-liberation2) is missing: the board's \"Arial\" texts fall back to another face.")
    endif()
  ]=] COMPONENT board)
  install(TARGETS morvex-counter RUNTIME DESTINATION . COMPONENT board)
  # Loaded from beside the board under Wayland only.
  install(TARGETS morvex-idle-inhibit LIBRARY DESTINATION . COMPONENT board)
endif()
install(TARGETS morvex-sim morvex-ini morvex-scan RUNTIME DESTINATION . COMPONENT board)

if(TARGET morvex-counter)
  install(FILES "${_morvex_dist}/morvex-counter.svg" DESTINATION . COMPONENT board)
  install(CODE "${_morvex_install_time}
morvex_install_entry(\"${_morvex_dist}/morvex-counter.desktop.in\" \"${CMAKE_BINARY_DIR}/desktop-entries\"
  applications \"${MORVEX_DESKTOP_DIR}\" \"\")" COMPONENT board)
  install(CODE "${_morvex_install_time}
morvex_install_entry(\"${_morvex_dist}/morvex-counter.desktop.in\" \"${CMAKE_BINARY_DIR}/desktop-entries\"
  autostart \"${MORVEX_AUTOSTART_DIR}\" \"X-GNOME-Autostart-enabled=true\")" COMPONENT autostart EXCLUDE_FROM_ALL)
  install(CODE "${_morvex_install_time}
morvex_install_unit(\"${_morvex_dist}/morvex-counter.service.in\" \"${CMAKE_BINARY_DIR}/service-unit\"
  \"${MORVEX_SERVICE_DIR}\")" COMPONENT service EXCLUDE_FROM_ALL)
endif()
