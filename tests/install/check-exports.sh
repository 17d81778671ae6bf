#!/usr/bin/env bash
# Installed means linkable: every function and variable that the objects of an installed shared
# module define out of line (nm: T, D, B or R; inline functions and templates are weak and
# every user compiles its own) and that an installed header declares must be exported by the
# module's installed file (nm -D). A class counts as declared by an installed header when one
# defines it (class, struct, union or namespace with a body, not a forward declaration); a
# free function or variable when one names it outside comments. Lists every such symbol left
# hidden, with the header, and fails when there is one.
#
#   check-exports.sh <installed include folder> <installed library folder> <objects file>
# The objects file has one line per shared module, fields separated by tabs: the module's file
# name, then the objects it is made of.
set -euo pipefail
include=$1 libdir=$2 objects_file=$3

# The installed headers without their comments, one line per source line, each prefixed with
# its file name.
code=$(cd "$include" && find . -name '*.h' -print0 | sort -z | xargs -0 awk '
  FNR == 1 { in_block = 0 }
  {
    line = $0; out = ""
    while (line != "") {
      if (in_block) {
        end = index(line, "*/"); if (end == 0) { line = ""; break }
        line = substr(line, end + 2); in_block = 0
      } else {
        block = index(line, "/*"); rest = index(line, "//")
        if (rest > 0 && (block == 0 || rest < block)) { out = out substr(line, 1, rest - 1); line = "" }
        else if (block > 0) { out = out substr(line, 1, block - 1); line = substr(line, block + 2); in_block = 1 }
        else { out = out line; line = "" }
      }
    }
    sub(/^\.\//, "", FILENAME); print FILENAME ": " out
  }')

# The installed header that declares `name` as a class (qualified: true) or as a function or
# variable; nothing when none does.
declaring_header() {
  local name=$1 qualified=$2 pattern
  if [ "$qualified" = true ]; then
    pattern="(class|struct|union|namespace)[^;]*\\b${name}\\b[^;]*$"
  else
    pattern="\\b${name}\\b"
  fi
  grep -E -m1 ": .*${pattern}" <<<"$code" | cut -d: -f1 || true
}

failures=0
while IFS=$'\t' read -r -a fields; do
  module=${fields[0]}
  objects=("${fields[@]:1}")
  exported=$(nm -D --defined-only "$libdir/$module" | awk '{ print $NF }' | sort -u)
  defined=$(nm -g --defined-only "${objects[@]}" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u)
  hidden=$(comm -23 <(echo "$defined") <(echo "$exported"))
  [ -n "$hidden" ] || continue
  while IFS=$'\t' read -r mangled demangled; do
    name=$demangled
    for prefix in "vtable for " "typeinfo for " "typeinfo name for " "VTT for " "guard variable for " \
      "non-virtual thunk to " "virtual thunk to "; do
      name=${name#"$prefix"}
    done
    name=$(sed -E -e 's/\[abi:[^]]*\]//g' -e ':a' -e 's/<[^<>]*>//g' -e 'ta' <<<"$name")
    name=${name%%(*}
    qualified=false
    if [[ $name == *::* ]]; then
      qualified=true
      name=${name%%::*}
    fi
    header=$(declaring_header "$name" "$qualified")
    if [ -n "$header" ]; then
      echo "$module does not export $demangled, which $header declares ($mangled)"
      failures=$((failures + 1))
    fi
  done < <(paste <(echo "$hidden") <(echo "$hidden" | c++filt))
done <"$objects_file"

if [ "$failures" -gt 0 ]; then
  echo "check-exports: $failures symbols declared by installed headers are not exported"
  exit 1
fi
echo "check-exports: every symbol that an installed header declares is exported"
