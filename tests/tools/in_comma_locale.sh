#!/bin/sh
# Runs a command in a German locale (LC_ALL), whose decimal point is a comma,
# as on a German desktop. Where the system has no such locale, one is made
# with localedef in FOLDER. Exit status 77 (skipped) when neither works.
#   in_comma_locale.sh FOLDER COMMAND [ARGUMENTS...]
set -eu
folder=$1
shift
name=de_DE.UTF-8
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  mkdir -p "$folder"
  if [ ! -d "$folder/$name" ] && ! localedef -i de_DE -f UTF-8 "$folder/$name" >/dev/null 2>&1; then
    echo "no German locale here, and none can be made: skipped"
    exit 77
  fi
  export LOCPATH="$folder"
fi
LC_ALL=$name LANG=$name exec "$@"
