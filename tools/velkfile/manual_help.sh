#!/bin/sh
# Stands in for the tool (named by $VELKFILE_TOOL) when help2man asks it for
# its help: the heading of the commands' help starts a section of the manual
# page of its own, and the commands' "Options:" headings, which would start
# the page's OPTIONS section again, become subsections of their command.
"$VELKFILE_TOOL" "$@" | sed '/^Commands:$/,$ s/^Options:$/Command options:/; s/^Commands:$/*Commands*/'
