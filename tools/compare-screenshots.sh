#!/usr/bin/env bash
# Compares two sets of screenshots of tools/screenshots.sh pixel for pixel.
#
#   tools/compare-screenshots.sh BEFORE AFTER [DIFFS]
#
# BEFORE and AFTER are output folders of tools/screenshots.sh (their 1x/ and 2x/ shots). Every
# picture of either set is compared with its namesake in the other by ImageMagick's
# `compare -metric AE` (the count of differing pixels); a differing pair leaves DIFFS/<scale>/<name>
# (default AFTER/diffs) with the differing pixels in red over the faded "after" picture, and
# DIFFS/<scale>/<name>.box with the box that holds them. Prints one line per picture and the
# counts; exits 1 when any picture differs or is missing on one side.
#
# The "before" of a change: a worktree at the older commit, built with the demo preset, shot by
# the current script, e.g.
#   git worktree add --detach /tmp/before <commit>
#   (cd /tmp/before && cmake --preset demo -B build/shots && cmake --build build/shots --target ZARVO zarvo_assets)
#   ZARVO_SHOTS_BUILD=/tmp/before/build/shots ZARVO_SHOTS_NOBUILD=1 tools/screenshots.sh /tmp/shots-before
#   tools/screenshots.sh /tmp/shots-after
#   tools/compare-screenshots.sh /tmp/shots-before /tmp/shots-after
# (the old program runs against the current tree's servers, demo mailbox and assets of its own).
set -uo pipefail

[ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
BEFORE=$(realpath "$1")
AFTER=$(realpath "$2")
DIFFS=$(realpath -m "${3:-$AFTER/diffs}")
command -v compare >/dev/null || { echo "compare (ImageMagick) is missing" >&2; exit 2; }

same=0 different=0 missing=0
names=$( (cd "$BEFORE" && ls -1 [0-9]*x/*.png 2>/dev/null; cd "$AFTER" && ls -1 [0-9]*x/*.png 2>/dev/null) | sort -u)
[ -n "$names" ] || { echo "no screenshots in $BEFORE or $AFTER" >&2; exit 2; }
for name in $names; do
    if [ ! -f "$BEFORE/$name" ] || [ ! -f "$AFTER/$name" ]; then
        printf '%-45s missing %s\n' "$name" "$([ -f "$BEFORE/$name" ] && echo after || echo before)"
        missing=$((missing + 1))
        continue
    fi
    size_b=$(identify -format '%wx%h' "$BEFORE/$name")
    size_a=$(identify -format '%wx%h' "$AFTER/$name")
    if [ "$size_b" != "$size_a" ]; then
        printf '%-45s size %s -> %s\n' "$name" "$size_b" "$size_a"
        different=$((different + 1))
        continue
    fi
    mkdir -p "$DIFFS/$(dirname "$name")"
    # compare writes the metric to stderr; its exit code is 1 for a difference, 2 for trouble.
    pixels=$(compare -metric AE "$BEFORE/$name" "$AFTER/$name" "$DIFFS/$name" 2>&1 >/dev/null)
    if [ "$pixels" = 0 ]; then
        rm -f "$DIFFS/$name"
        printf '%-45s same\n' "$name"
        same=$((same + 1))
    else
        # The box around the differing pixels: where on the window to look.
        box=$(convert "$BEFORE/$name" "$AFTER/$name" -alpha off -compose difference -composite -threshold 0 \
            -format '%@' info: 2>/dev/null)
        echo "$box" >"$DIFFS/$name.box"
        printf '%-45s %s pixels differ, in %s\n' "$name" "$pixels" "$box"
        different=$((different + 1))
    fi
done
echo "same: $same, different: $different, missing on one side: $missing"
[ "$different" = 0 ] && [ "$missing" = 0 ]
