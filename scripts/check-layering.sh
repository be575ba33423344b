#!/usr/bin/env bash
# Fails when a header or source reaches across the layers: the store sees no Qt and nothing
# above it, the mail library nothing of the session, the desktop, the windows or the program,
# the session no widget and nothing above it, the desktop layer nothing of the windows or the
# program, the windows nothing of the program around them and no mail client (they ask the
# session), and no window is a friend of another.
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

forbid store    'Q|qcoro|gmime|gumbo|mail/|session/|desktop/|windows/|app/|portal/' 'Qt, GMime, gumbo or a higher layer'
forbid portal   'mail/|session/|desktop/|windows/|app/|QtWidgets|QWidget' 'a higher layer'
forbid mail     'session/|desktop/|windows/|app/|QtWidgets|QtGui|QWidget|QApplication|QGuiApplication' 'widgets, the session, the desktop layer, windows or the program'
forbid session  'desktop/|windows/|app/|QtWidgets|QtGui|QWidget|QApplication|QGuiApplication' 'widgets, the desktop layer, windows or the program'
forbid desktop  'session/|windows/|app/' 'the session, windows or the program'
forbid keyring  'store/|portal/|mail/|session/|desktop/|windows/|app/|QtWidgets|QtGui|QWidget|QApplication|QGuiApplication' 'anything of ours or widgets'
forbid windows  'app/' 'the program around the windows'

# The windows show and ask: the session talks to the servers. No window names a mail client,
# takes its lock or reaches the session's client.
clients=$(grep -rnE '\b(Pop3Client|SmtpClient)\b|\block\(\)|\bclient\(\)' src/windows || true)
if [ -n "$clients" ]; then
  echo "layering: src/windows must leave the mail clients to the session:" >&2
  echo "$clients" >&2
  status=1
fi

# The reader lists through the session and tells the count through it: it does not know the main window.
reader=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]windows/MainWindow\.h' src/windows/ReaderWindow*.cpp src/windows/ReaderWindow*.h || true)
if [ -n "$reader" ]; then
  echo "layering: the reader must not include the main window:" >&2
  echo "$reader" >&2
  status=1
fi

friends=$(grep -rnE '^[[:space:]]*friend[[:space:]]+(class[[:space:]]+)?[A-Za-z0-9_:]+[[:space:]]*;' src/windows/*.h || true)
if [ -n "$friends" ]; then
  echo "layering: a window declares another class its friend:" >&2
  echo "$friends" >&2
  status=1
fi
exit $status
