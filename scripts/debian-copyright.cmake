# Writes the package's copyright file in Debian's machine-readable format from LICENSE.
# Run by the build: cmake -DLICENSE=path -DOUTPUT=path -P debian-copyright.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${LICENSE}" text)
# The file must stay the MIT licence, which Debian's format calls Expat, with one
# copyright line; anything else would be labelled wrongly.
if(NOT text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "${LICENSE}: expected \"MIT License\", a blank line, "
                      "\"Copyright (c) YEAR HOLDERS\", a blank line and the licence's text")
endif()
set(holders "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
# The licence text as a field's continuation lines: each indented by one space, a blank
# line written as " ." (twice: a match uses up the newline after it, so of two blank lines
# in a row the first pass takes only one).
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REPLACE "\n" "\n " terms " ${terms}")
string(REGEX REPLACE "(^|\n) (\n|$)" "\\1 .\\2" terms "${terms}")
string(REGEX REPLACE "(^|\n) (\n|$)" "\\1 .\\2" terms "${terms}")
file(WRITE "${OUTPUT}" "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Mirrowen

Files: *
Copyright: ${holders}
License: Expat
${terms}
")
