#!/usr/bin/env bash
# Screenshots of every window of the real program on a real X server.
#
#   tools/screenshots.sh [OUT_DIR]        (default: build/screenshots)
#
# Starts Xvfb with IceWM, a local Dovecot (POP3 with STLS), aiosmtpd (SMTP with STARTTLS) and
# the portal's pages from the test fixtures on the ports of the `demo` preset (11110, 12525 and
# 18080), with certificates of the demo CA in ~/.cache/zarvo-demo/tls that the demo build
# trusts, seeds the demo mailbox and two contacts, builds the program with the `demo` preset into its own folder and drives it with
# xdotool as a user would: signed out, about, signed in, the toolbar under the mouse, the reader
# with mail and its close question, compose, send-file, news, add-contact, profile and the error
# box (the reader opened while the POP3 server is down). It does so twice, at scale 1 and with
# QT_SCALE_FACTOR=2 on a larger screen, into OUT_DIR/1x and OUT_DIR/2x. A window that cannot be
# reached is skipped with a message; the script goes on with the next.
#
# Environment: ZARVO_SHOTS_BUILD   build folder (default build/screenshots-app)
#              ZARVO_SHOTS_NOBUILD=1  use that folder as it is
#              ZARVO_POP3_PORT, ZARVO_SMTP_PORT  when the build was made for other ports
#              ZARVO_SHOTS_SCALES  the scale factors to shoot (default "1 2")
#              ZARVO_SHOTS_JOBS    build jobs (default 1; the build runs at the lowest priority)
# Needs root (Dovecot runs from a private config) and the packages of scripts/install-deps.sh.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
OUT=$(realpath -m "${1:-build/screenshots}")
BUILD=$(realpath -m "${ZARVO_SHOTS_BUILD:-build/screenshots-app}")
POP3_PORT=${ZARVO_POP3_PORT:-11110}
SMTP_PORT=${ZARVO_SMTP_PORT:-12525}
PORTAL_PORT=18080  # the demo preset's portal pages
PY=/usr/bin/python3
DOVECOT="$ROOT/tests/servers/dovecot/dovecot_fixture.py"
SMTP="$ROOT/tests/servers/smtp/smtp_fixture.py"
PORTAL="$ROOT/tests/servers/portal/portal_fixture.py"
TLS_DIR="$HOME/.cache/zarvo-demo/tls"
SCALES=${ZARVO_SHOTS_SCALES:-1 2}
USER_NAME=demo
PASSWORD=demo-parol

# The same shots on any machine: no session bus (no desktop's notification daemon started for
# the balloon, no accessibility bus), and nothing of a desktop session's theme, plugins or input
# methods.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID QT_QPA_PLATFORMTHEME \
    QT_STYLE_OVERRIDE QT_PLUGIN_PATH QT_IM_MODULE XMODIFIERS GTK_MODULES QT_LINUX_ACCESSIBILITY_ALWAYS_ON

say() { printf 'screenshots: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

for tool in Xvfb icewm xdotool wmctrl import xwininfo xprop; do
    command -v "$tool" >/dev/null || die "$tool is missing (run scripts/install-deps.sh)"
done
for port in "$POP3_PORT" "$SMTP_PORT" "$PORTAL_PORT"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        die "port $port is already in use (another demo running?)"
    fi
done

mkdir -p "$OUT"
rm -rf "$OUT"/*.png "$OUT"/[0-9]x
WORK=$(mktemp -d /tmp/zarvo-shots.XXXXXX)
XVFB_PID= WM_PID= APP_PID= LAST_ID=

stop_run() {  # the program, the display and the servers of one run
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    "$PY" "$SMTP" stop --dir "$WORK/smtp" >/dev/null 2>&1
    "$PY" "$PORTAL" stop --dir "$WORK/portal" >/dev/null 2>&1
    "$PY" "$DOVECOT" stop --dir "$WORK/dovecot" >/dev/null 2>&1
    wait 2>/dev/null
    APP_PID= WM_PID= XVFB_PID=
    rm -rf "$WORK/smtp" "$WORK/dovecot" "$WORK/portal"
}
cleanup() {
    stop_run
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- Build -------------------------------------------------------------------------------
if [ "${ZARVO_SHOTS_NOBUILD:-}" != 1 ]; then
    say "building into $BUILD"
    cmake --preset demo -B "$BUILD" -DZARVO_POP3_PORT="$POP3_PORT" -DZARVO_SMTP_PORT="$SMTP_PORT" >"$WORK/cmake.log" 2>&1 ||
        { cat "$WORK/cmake.log" >&2; die "configure failed"; }
    nice -n 19 cmake --build "$BUILD" -j"${ZARVO_SHOTS_JOBS:-1}" --target ZARVO zarvo_assets >"$WORK/build.log" 2>&1 ||
        { tail -40 "$WORK/build.log" >&2; die "build failed"; }
fi
APP="$BUILD/app"
[ -x "$APP/ZARVO" ] || die "no program at $APP/ZARVO"

# The demo CA and the servers' certificate, made once; the demo build trusts this CA.
"$PY" "$ROOT/tests/servers/tls_certs.py" --dir "$TLS_DIR" >/dev/null || die "could not make the demo certificates"

# ---- Helpers -----------------------------------------------------------------------------
S=1      # the scale of the run: client-area points below are given at scale 1
SHOTS=   # where the run's shots go

# The visible window with exactly this title (not the main window unless $3 is empty), waiting
# up to $2 seconds.
find_window() {
    local title=$1 wait=${2:-8} skip=${3:-} id
    for _ in $(seq $((wait * 5))); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | grep -vx "${skip:-none}" | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

shot() {  # file-name window-id; SETTLE: seconds to let the window fill first
    sleep "${SETTLE:-0.8}"
    # The screen cut to the window and its frame, so that tooltips and popups over it show as
    # the user sees them (a grab of the window alone leaves them black).
    local info x y w h ext l=0 r=0 t=0 b=0 ok=
    info=$(xwininfo -id "$2" 2>/dev/null)
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    ext=$(xprop -id "$2" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$ext" ] && IFS=, read -r l r t b <<<"$ext"
    if [ -n "$x" ] && [ -n "$w" ]; then
        import -window root -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage "$SHOTS/$1.png" \
            2>"$WORK/import.log" && ok=1
    fi
    [ -z "$ok" ] && import -window "$2" -frame "$SHOTS/$1.png" 2>"$WORK/import.log" && ok=1
    if [ -n "$ok" ]; then
        say "took ${S}x/$1.png"
    else
        say "could not take ${S}x/$1.png: $(cat "$WORK/import.log")"
    fi
}

# Moves the mouse to a point of the window's client area, given at scale 1.
point_at() {  # window-id x y
    xdotool mousemove --window "$1" "$(($2 * S))" "$(($3 * S))"
}

# Clicks at a point of the window's client area, given at scale 1.
click_at() {  # window-id x y [button]
    point_at "$1" "$2" "$3"
    xdotool sleep 0.2 click "${4:-1}"
}

activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1; sleep 0.3; }

# Opens a window of the program by what the user does ($3...), shoots it away from the main
# window and closes it again with a real close request (with KEEP=1 it stays open as LAST_ID).
open_and_shoot() {  # file-name title action...
    local name=$1 title=$2 id
    shift 2
    activate "$MAIN"
    "$@"
    if ! id=$(find_window "$title" 8 "$MAIN"); then
        say "skipped ${S}x/$name: the window \"$title\" did not open"
        return 1
    fi
    xdotool windowmove --sync "$id" 40 60 >/dev/null 2>&1
    activate "$id"
    shot "$name" "$id"
    LAST_ID=$id
    if [ "${KEEP:-}" != 1 ]; then
        wmctrl -i -c "$id"
        sleep 0.5
    fi
    return 0
}

key() { xdotool key --clearmodifiers "$@"; }

# ---- One run at a scale ------------------------------------------------------------------
run_scale() {  # scale screen-size
    S=$1
    SHOTS="$OUT/${S}x"
    mkdir -p "$SHOTS"
    say "scale $S on a $2 screen"

    # Mail servers, fresh for each run: the first run's reader may have taken the mail.
    "$PY" "$DOVECOT" start --dir "$WORK/dovecot" --port "$POP3_PORT" --tls-dir "$TLS_DIR" >/dev/null ||
        { say "Dovecot did not start"; return 1; }
    local maildir
    maildir=$(sed -n 's/^maildir=//p' "$WORK/dovecot/account")
    # Mail sent from the windows lands in the demo mailbox too.
    "$PY" "$SMTP" start --dir "$WORK/smtp" --port "$SMTP_PORT" --tls-dir "$TLS_DIR" --maildir "$maildir" >/dev/null ||
        { say "SMTP server did not start"; return 1; }
    "$PY" "$DOVECOT" seed --dir "$WORK/dovecot" "$ROOT"/tests/data/demo/*.eml || { say "could not seed the mailbox"; return 1; }
    # The portal's pages: the home page the login loads.
    "$PY" "$PORTAL" start --dir "$WORK/portal" --port "$PORTAL_PORT" >/dev/null || { say "the portal's pages did not start"; return 1; }

    # A fresh installation with two contacts.
    rm -f "$APP/Zarvo.ini" "$APP/userlist.zv"
    cat >"$APP/Zarvo.ini" <<'EOF'
[Aygün]
Name=Aygün
Email=aygun@zarvo.example
Country=Azərbaycan
City=Bakı
Age=24
Cins=Qadın
Image=3
[Rəşad]
Name=Rəşad
Email=resad@zarvo.example
Country=Azərbaycan
City=Gəncə
Age=31
Cins=Kişi
Image=8
EOF
    printf 'Aygün\r\nRəşad\r\n' >"$APP/userlist.zv"

    # Display.
    local d=71
    while [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ]; do d=$((d + 1)); done
    Xvfb ":$d" -screen 0 "$2x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$d"
    for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    xdotool getdisplaygeometry >/dev/null 2>&1 || { say "Xvfb did not start"; return 1; }
    # IceWM without its Alt+F<n> window keys, so that Alt+F1 reaches the program.
    mkdir -p "$WORK/icewm"
    cat >"$WORK/icewm/preferences" <<'EOF'
KeyWinRaise=""
KeyWinOccupyAll=""
KeyWinLower=""
KeyWinClose=""
KeyWinRestore=""
KeyWinNext=""
KeyWinMove=""
KeyWinSize=""
KeyWinMinimize=""
KeyWinMaximize=""
TaskBarShowClock=0
EOF
    ICEWM_PRIVCFG="$WORK/icewm" icewm >"$WORK/icewm.log" 2>&1 &
    WM_PID=$!
    sleep 2

    (cd "$APP" && QT_SCALE_FACTOR=$S exec ./ZARVO) >"$WORK/zarvo-$S.log" 2>&1 &
    APP_PID=$!
    MAIN=$(find_window "ZARVO! Live" 20) || { cat "$WORK/zarvo-$S.log" >&2; say "the main window did not appear"; return 1; }
    activate "$MAIN"
    shot 01-signed-out "$MAIN"

    open_and_shoot 02-about "Proqram Haqda" key alt+F1

    # Sign in: the user-name and password fields of the login panel, then Enter.
    activate "$MAIN"
    click_at "$MAIN" 84 144
    key ctrl+a; xdotool type --delay 30 "$USER_NAME"
    click_at "$MAIN" 84 192
    key ctrl+a; xdotool type --delay 30 "$PASSWORD"
    key Return
    local signed_in=0
    for _ in $(seq 75); do
        if grep -q '^Mail=' "$APP/Zarvo.ini" 2>/dev/null; then signed_in=1; break; fi
        sleep 0.2
    done
    sleep 1.5
    if [ "$signed_in" != 1 ]; then
        say "the login did not finish (no account written to Zarvo.ini): skipped the signed-in windows"
        shot 03-login-failed "$MAIN"
        return 0
    fi
    activate "$MAIN"
    shot 03-signed-in "$MAIN"
    # The toolbar under the mouse: lit picture and its hint.
    point_at "$MAIN" 111 59
    sleep 3
    shot 04-signed-in-toolbar-hover "$MAIN"
    xdotool mousemove 600 900

    # The reader lists the mailbox as it opens; a double click on the first row opens it.
    if KEEP=1 SETTLE=4 open_and_shoot 05-reader "Mektub qebul et" key F2; then
        point_at "$LAST_ID" 100 117
        xdotool click --repeat 2 --delay 80 1
        SETTLE=3 shot 06-reader-message "$LAST_ID"
        # The focus passes rows by the keys: at 2x no line may stay under a row it has left,
        # and the highlighted row shows its letters whole.
        xdotool key --delay 150 Down Down Down Up
        SETTLE=1 shot 06a-reader-rows-focus "$LAST_ID"
        # A close request with mail listed asks whether to delete it; "Yox" closes the reader.
        wmctrl -i -c "$LAST_ID"
        shot 06b-reader-close-question "$LAST_ID"
        click_at "$LAST_ID" 364 168
        sleep 0.5
    fi
    # Compose a mail to the demo account and send it: the result panel is shot too.
    if KEEP=1 open_and_shoot 07-compose "Mektub gonder" key F5; then
        click_at "$LAST_ID" 300 105
        xdotool type --delay 30 "$USER_NAME@zarvo.example"
        click_at "$LAST_ID" 300 159
        xdotool type --delay 30 "Salam, ZARVO-dan"
        key Tab
        xdotool type --delay 30 "Bu mektub ekran sekilleri ucun gonderildi."
        shot 07a-compose-written "$LAST_ID"
        # Enter in the subject presses "Göndər".
        click_at "$LAST_ID" 300 159
        key Return
        for _ in $(seq 75); do
            compgen -G "$WORK/smtp/spool/*.json" >/dev/null && break
            sleep 0.2
        done
        compgen -G "$WORK/smtp/spool/*.json" >/dev/null || say "${S}x: the SMTP server took no mail"
        SETTLE=1.5 shot 07b-compose-sent "$LAST_ID"
        wmctrl -i -c "$LAST_ID"
        sleep 0.5
    fi
    # The send-file window is for the selected contact: select the first row.
    open_and_shoot 08-send-file "Fayl gonder" eval 'click_at "$MAIN" 60 124; sleep 0.3; key ctrl+f'
    open_and_shoot 09-news "Xeber gonder" key ctrl+x
    open_and_shoot 10-add-contact "Istifadeci elave et" click_at "$MAIN" 187 59
    open_and_shoot 11-profile "Profil Sekili" click_at "$MAIN" 43 42
    activate "$MAIN"
    shot 12-signed-in-after "$MAIN"

    # The error box: the reader opened while the POP3 server is down cannot list the mailbox.
    "$PY" "$DOVECOT" stop --dir "$WORK/dovecot" >/dev/null 2>&1
    activate "$MAIN"
    key F2
    local box
    if box=$(find_window "ZARVO! Live" 20 "$MAIN"); then
        activate "$box"
        shot 13-error-box "$box"
        key Return
        sleep 0.5
    else
        say "skipped ${S}x/13-error-box: no error box appeared"
    fi
    return 0
}

for scale in $SCALES; do
    case "$scale" in
        1) screen=1280x1024 ;;
        2) screen=2560x2048 ;;
        *) screen=$((1280 * scale))x$((1024 * scale)) ;;
    esac
    run_scale "$scale" "$screen" || say "the run at scale $scale stopped early"
    # The servers' own account of the run: Dovecot's log (TLS on each login) and the mail taken.
    mkdir -p "$OUT/${scale}x/servers"
    cp "$WORK/dovecot/log/dovecot.log" "$WORK"/smtp/spool/*.json "$OUT/${scale}x/servers/" 2>/dev/null
    stop_run
done

say "screenshots in $OUT"
ls -R "$OUT"
