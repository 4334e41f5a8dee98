# Writes the package's Debian changelog: one entry for the project's version, dated by the
# last commit, so that the same sources always give the same file.
# Run by every build: cmake -DVERSION=x.y.z -DMAINTAINER="Name <address>" -DSOURCE_DIR=path
#   -DGIT=path-or-empty -DOUTPUT=path -P debian-changelog.cmake
# The file is rewritten only when its text changes, so that what is made from it is not.
cmake_minimum_required(VERSION 3.20)

# Sources outside a git clone (a release archive) get this fixed date.
set(date "Thu, 01 Jan 2026 00:00:00 +0000")
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  # Sources unpacked inside some other clone are not that clone's.
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT failed AND top STREQUAL source)
    # RFC 2822, as the changelog format asks, in the committer's time zone.
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%cD
      OUTPUT_VARIABLE committed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE failed)
    if(NOT failed AND committed)
      set(date "${committed}")
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT "\
mirrowen (@VERSION@) unstable; urgency=medium

  * Mirrowen @VERSION@.

 -- @MAINTAINER@  @date@
")
