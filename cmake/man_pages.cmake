# SPDX-License-Identifier: MIT
# Writes the manual pages from what the project already says, so they
# cannot drift from it: tolvane-morse(1) from the tool's --help of itself
# and of each command, tolvane-morse(3) from the doc comments of the public
# headers, and under man3/ one page per function that sources it (so that
# "man MorseSkimmerCreate" finds it).
# Run as: cmake -DTOOL=... -DHEADERS=a|b -DOUT=dir -DVERSION=x -P this
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" HEADERS "${HEADERS}")

# Text made safe for roff inside a no-fill block.
function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of args out)
  execute_process(COMMAND ${TOOL} ${args} --help OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${TOOL} ${args} --help failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --- tolvane-morse(1)
help_of("" main)
string(REGEX REPLACE "^Usage:[^\n]*\n\n" "" main_body "${main}")
roff_escape("${main_body}" main_body)
set(page ".TH TOLVANE-MORSE 1 \"\" \"tolvane-morse ${VERSION}\" \"User Commands\"
.SH NAME
tolvane-morse \\- send, record and decode Morse code
.SH SYNOPSIS
.nf
")
foreach(command IN ITEMS send listen decode skim practice)
  help_of(${command} help_${command})
  # "Usage: tolvane-morse ..." and the lines aligned under it; not examples.
  string(REGEX MATCHALL "(^|\n)(Usage: |       )tolvane-morse ${command}[^\n]*" usages "${help_${command}}")
  foreach(usage IN LISTS usages)
    string(REPLACE "Usage:" "" usage "${usage}")
    string(STRIP "${usage}" usage)
    roff_escape("${usage}" usage)
    string(APPEND page "${usage}\n")
  endforeach()
endforeach()
string(APPEND page ".fi
.SH DESCRIPTION
.nf
${main_body}.fi
")
foreach(command IN ITEMS send listen decode skim practice)
  set(help "${help_${command}}")
  string(REGEX REPLACE "^Usage:[^\n]*\n( [^\n]*\n)*\n" "" help "${help}")
  roff_escape("${help}" help)
  string(APPEND page ".SH COMMAND: ${command}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND page ".SH EXIT STATUS
.TP
.B 0
The job is done.
.TP
.B 1
The job failed: one line on standard error says why.
.TP
.B 2
A usage error, a bad option value included.
.SH SEE ALSO
.BR tolvane-morse (3),
.BR arecord (1)
")
file(WRITE ${OUT}/tolvane-morse.1 "${page}")

# --- tolvane-morse(3), and a page for each function that leads to it
set(functions "")
foreach(header IN LISTS HEADERS)
  file(READ ${header} text)
  string(REGEX MATCHALL "TOLVANE_MORSE_API[^(;]*\\(" declarations "${text}")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*[ \n*]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" function "${declaration}")
    list(APPEND functions ${function})
  endforeach()
endforeach()
file(REMOVE_RECURSE ${OUT}/man3)
foreach(function IN LISTS functions)
  file(WRITE ${OUT}/man3/${function}.3 ".so man3/tolvane-morse.3\n")
endforeach()
string(REPLACE ";" ", " function_names "${functions}")
set(page ".TH TOLVANE-MORSE 3 \"\" \"Tolvane Morse ${VERSION}\" \"Library Functions\"
.SH NAME
${function_names} \\- the Tolvane Morse libraries
.SH SYNOPSIS
.nf
")
foreach(header IN LISTS HEADERS)
  get_filename_component(name ${header} NAME)
  get_filename_component(library ${header} NAME_WE)
  string(APPEND page "#include <${name}>    /* -l${library} */\n")
endforeach()
string(APPEND page ".fi
.SH DESCRIPTION
Each library has a plain C interface: fixed-width types, UTF-16 strings
(char16_t) for texts and file names, and named result codes. Every declaration
below comes with its documentation as the header gives it.
")
# Semicolons would split the matches as a CMake list: stand-in meanwhile.
string(ASCII 1 semi)
foreach(header IN LISTS HEADERS)
  get_filename_component(name ${header} NAME)
  file(READ ${header} text)
  string(REPLACE ";" "${semi}" text "${text}")
  string(APPEND page ".SH ${name}\n.nf\n")
  # The header's opening comment, then each documented declaration.
  string(REGEX MATCH "^/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" intro "${text}")
  string(REGEX MATCHALL "/\\*\\*[^*]*\\*+([^/*][^*]*\\*+)*/\n(#define [A-Z0-9_]+ [^\n]+|typedef [^${semi}]+${semi}|[^#/${semi}]+${semi})"
         entries "${text}")
  string(REPLACE "${semi}" ";" intro "${intro}")
  roff_escape("${intro}" intro)
  string(APPEND page "${intro}\n\n")
  foreach(entry IN LISTS entries)
    string(REPLACE "${semi}" ";" entry "${entry}")
    string(REPLACE "TOLVANE_MORSE_CHECK_RESULT " "" entry "${entry}")
    string(REPLACE "TOLVANE_MORSE_API " "" entry "${entry}")
    string(REPLACE " TOLVANE_MORSE_NOEXCEPT" "" entry "${entry}")
    roff_escape("${entry}" entry)
    string(APPEND page "${entry}\n\n")
  endforeach()
  string(APPEND page ".fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO
.BR tolvane-morse (1)
")
file(WRITE ${OUT}/tolvane-morse.3 "${page}")
