#!/bin/sh
# Runs drawing sessions in fresh copies of the interpreter whose process id is $1, each with
# its screen image going to a private file, and lists the lit pixels of the image each
# session leaves behind.
set -u
interpreter=$(readlink "/proc/$1/exe")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
image="$dir/screen.png"

# The four big-endian bytes at an offset of the image, as a number.
word() { od -An -v -tu1 -j "$1" -N 4 "$image" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }

# The image's size, its colour count and every pixel that is not 0 as x,y=colour, row by
# row. The pixel rows (a filter byte, then one byte per pixel) sit in one stored deflate
# block right after the palette.
show() {
  if [ ! -f "$image" ]; then
    echo "$1: no image"
    return
  fi
  if [ "$(od -An -c -j 1 -N 3 "$image" | tr -d ' ')" != PNG ]; then
    echo "$1: not a PNG file"
    return
  fi
  width=$(word 16)
  height=$(word 20)
  palette=$(word 33)
  printf '%s: %sx%s, %s colours:' "$1" "$width" "$height" $((palette / 3))
  od -An -v -tu1 -j $((palette + 60)) -w$((width + 1)) -N $(((width + 1) * height)) "$image" |
    awk '{ for (i = 2; i <= NF; i++) if ($i != 0) printf " %d,%d=%d", i - 2, NR - 1, $i } END { print "" }'
  rm -f "$image"
}

session() { TARNWICK_SCREEN="$image" "$interpreter" >/dev/null; }

# Lines in every direction in the four-colour mode, left for a text mode.
session <<'LISP'
(#scrmde# 4)
(#scrline# 0 0 10 0 1)
(#scrline# 10 5 0 5 2)
(#scrline# 0 0 4 4 3)
(#scrline# 20 3 27 0 1)
(#scrline# 30 10 32 4 2)
(#scrwdot# 319 199 7)
(#scrwdot# 320 0 1)
(#scrwdot# -1 0 1)
(#scrmde# 2)
(#scrwdot# 1 1 1)
LISP
show leaving

# The 256-colour mode, still on at the end of the input.
session <<'LISP'
(#scrmde# 19)
(#scrwdot# 0 0 200)
(#scrline# 319 199 317 199 15)
(#scrline# 5 5 5 5 77)
LISP
show "end of input"

# Leaving by exit.
session <<'LISP'
(#scrmde# 4)
(#scrwdot# 2 3 1)
(exit)
LISP
show exit

# Text modes only.
session <<'LISP'
(#scrmde# 3)
(#scrscp# 0 1 1)
LISP
show text
