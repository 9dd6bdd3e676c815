#!/usr/bin/env bash
# Checks that every #include of the project's C and C++ sources runs down the
# layers of docs/design.md ("Layers"), never up. Run from the repository root
# (or give the root of another tree as the only argument). Exits 1 and names
# the file and the header of each upward include; 0 when there is none.
#
# A folder may include its own files and those of lower layers. Tests, fuzz
# targets and benchmarks (files under a tests/, fuzz/ or bench/ folder) may
# also include the test tooling: the assembler and the applet writer under
# tools/ and the whole-process test support of player/tests/support/. tib/
# stands apart: it includes nothing of the player.
set -euo pipefail

root=${1:-.}
cd "$root"

# The files to read: what git knows of (tracked or new, not ignored), or
# every file below the root but the build folders when it is no git checkout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list_files() { git ls-files --cached --others --exclude-standard; }
else
  list_files() { find . -type f -not -path './.git/*' -not -path './build*' | sed 's|^\./||'; }
fi

list_files | grep -E '\.(c|cc|cpp|h|hpp|def|inc)$' | sort -u | awk '
# Folder -> rank: a lower rank is a lower layer. Ranks 60..65 are the command
# libraries in their build order; equal ranks are one layer.
BEGIN {
  rank["base"] = 10
  rank["platform/linux"] = 20
  rank["imaging"] = 30
  rank["runtime/vm"] = 40
  rank["runtime/core"] = 50
  rank["runtime/plugins"] = 50
  rank["libs"] = 60
  rank["display"] = 61
  rank["text"] = 62
  rank["draw"] = 63
  rank["media"] = 64
  rank["transitions"] = 65
  rank["player"] = 70
  rank["plugins/kavro"] = 70
  rank["tools"] = 70
  rank["examples"] = 70
  rank["bench"] = 70
  rank["tib"] = -1
  layer[10] = "1"; layer[20] = "2"; layer[30] = "3"; layer[40] = "4"; layer[50] = "5"
  for (r = 60; r <= 65; r++) layer[r] = "6"
  layer[70] = "7"
  # Test tooling that test code of every folder may include.
  ntools = split("tools/vlasm/ tools/applet/ player/tests/support/", tools, " ")
  bad = 0
}
# The folder of a path: its first two parts when they name a folder of the
# table, else its first part; "" when neither does.
function folder(path,   parts, n) {
  n = split(path, parts, "/")
  if (n >= 3 && ((parts[1] "/" parts[2]) in rank)) return parts[1] "/" parts[2]
  if (n >= 2 && (parts[1] in rank)) return parts[1]
  return ""
}
function is_test_code(path) { return path ~ /(^|\/)(tests|fuzz|bench)\// }
function is_test_tool(path,   i) {
  for (i = 1; i <= ntools; i++) if (index(path, tools[i]) == 1) return 1
  return 0
}
function describe(f) { return f (rank[f] < 0 ? ", which stands apart" : ", layer " layer[rank[f]]) }
function report(file, line, header, text) {
  printf "%s:%d: includes %s: %s\n", file, line, header, text
  bad = 1
}
# The list of files, one a line.
{ known[$0] = 1; order[++count] = $0 }
END {
  for (k = 1; k <= count; k++) {
    file = order[k]
    from = folder(file)
    if (from == "") {
      # Only folders of the table hold sources; scripts and docs hold none.
      print file ": is in no layer (add its folder to scripts/check_layers.sh and docs/design.md)"
      bad = 1
      continue
    }
    n = 0
    while ((getline text < file) > 0) {
      n++
      if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
      header = text
      sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", header)
      sub(/".*/, "", header)
      if (!(header in known)) continue  # not a file of the project
      to = folder(header)
      if (to == from) continue
      if (to == "") { report(file, n, header, "the header is in no layer"); continue }
      if (rank[from] < 0) { report(file, n, header, "tib uses nothing of the player"); continue }
      if (rank[to] < 0) continue  # anyone may use tib
      if (rank[to] <= rank[from]) continue
      if (is_test_code(file) && is_test_tool(header)) continue
      if (layer[rank[to]] == layer[rank[from]])
        report(file, n, header, to " comes after " from " among the command libraries of layer 6")
      else
        report(file, n, header, describe(to) ", is above " describe(from))
    }
    close(file)
  }
  exit bad
}'
