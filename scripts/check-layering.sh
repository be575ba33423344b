#!/usr/bin/env bash
# Fails when a header or source reaches across the layers: the store sees no Qt and nothing
# above it, the mail library nothing of the desktop, the windows or the program, the desktop
# layer nothing of the windows or the program, the windows nothing of the program around them,
# and no window is a friend of another.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
forbid() { # folder, extended regex of forbidden include lines, reason
  local hits
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)" "src/$1" || true)
  if [ -n "$hits" ]; then
    echo "layering: src/$1 must not include $3:" >&2
    echo "$hits" >&2
    status=1
  fi
}

forbid store    'Q|qcoro|gmime|mail/|desktop/|windows/|app/|portal/' 'Qt, GMime or a higher layer'
forbid portal   'mail/|desktop/|windows/|app/|QtWidgets|QWidget' 'a higher layer'
forbid mail     'desktop/|windows/|app/|QtWidgets|QtGui|QWidget|QApplication|QGuiApplication' 'widgets, the desktop layer, windows or the program'
forbid desktop  'windows/|app/' 'windows or the program'
forbid windows  'app/' 'the program around the windows'

friends=$(grep -rnE '^[[:space:]]*friend[[:space:]]+(class[[:space:]]+)?[A-Za-z0-9_:]+[[:space:]]*;' src/windows/*.h || true)
if [ -n "$friends" ]; then
  echo "layering: a window declares another class its friend:" >&2
  echo "$friends" >&2
  status=1
fi
exit $status
