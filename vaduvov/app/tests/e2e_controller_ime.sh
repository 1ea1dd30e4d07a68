#!/usr/bin/env bash
# End to end through a Japanese input method, as an instructor types: the
# built controller under Xvfb in one of three desktops, with fcitx5 or ibus
# running Mozc in hiragana on the test's own display and D-Bus session.
# What is composed in a folder box and not confirmed lands once, in that
# box: when another box is clicked (then 更新 saves it), also while the
# input method is held past the controller's wait for it (and a letter
# composed and taken back is not entered either, nor after another
# window took the keyboard), when Alt+F opens the menu with the input
# method held (its key M then opens the roster editor, nothing of it lands
# in the box) and when the window is closed, by the window manager's close
# button or, without one, from the menu by its keys.  The settings files are the oracle.
# Usage: e2e_controller_ime.sh <folder of the built programs> <none|matchbox|openbox> <fcitx5|ibus>
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e_ime_session.sh" "${2:-none}" "${3:-fcitx5}"

mkdir -p "$work/prog" "$work/もんだい" "$work/もんだいねこ" "$work/いぬ" "$work/いぬねこ"
cp "$bin/vaduvov" "$bin/ruzozu" "$work/prog/"
# The drill's settings: the problem and score folders are $work.
printf '[問題フォルダー]\r\nFolder=%s/\r\n' "$work" | iconv -f UTF-8 -t CP932 > "$work/prog/ruzozu.ini"
printf '[Data]\r\nFolder=%s/\r\n' "$work" > "$work/prog/ruzozu.dvk"
share_with_im "$work/prog"

focused() { xdotool getwindowfocus 2>/dev/null; }
main=""
main_has_keys() { [ "$(focused)" = "$main" ]; }
dialog_has_keys() { local f; f=$(focused) && [ "$f" != "$main" ] && [ "$(xdotool getwindowname "$f")" = "$1" ]; }
# A line of a settings file (Shift-JIS, CR LF) as it reads.
ini_has() { iconv -f CP932 -t UTF-8 "$1" 2>/dev/null | tr -d '\r' | grep -qxF "$2"; }
# A point of the window's client area (below the menu bar): the folder
# boxes are 21 px high, the point lies in their middle.
click_at() { xdotool mousemove --window "$main" "$1" $(($2 + 18)) click 1 mousemove 0 0; }
# A box has the keyboard: its frame (a column across it at the point
# given) is drawn blue.
box_has_keys() {
  main_has_keys || return 1
  import -window "$main" "$work/box.png" 2>/dev/null || return 1
  local most
  most=$(convert "$work/box.png" -crop "1x28+$1+$(($2 + 18 - 14))" +repage -fx "b-r" -format '%[fx:maxima]' info:) ||
    return 1
  awk -v m="$most" 'BEGIN { exit !(m > 0.3) }'
}
# A click into a box, and typing waits for the box to have the keyboard.
click_box() { click_at "$1" "$2"; wait_until 20 "the box at $1,$2 with the keyboard" box_has_keys "$1" "$2"; }
click_exe_box() { click_box 246 64; }       # right of its text: the end
click_question_box() { click_box 246 154; }
click_score_box() { click_box 246 210; }
# The main window's menu is a window of its own (a popup of the program's).
menu_open() { xdotool search --onlyvisible --pid "$(xdotool getwindowpid "$main")" | grep -vqx "$main"; }
click_update() { click_at 368 242; }       # 更　新(&N)
# The close button of the window manager's frame, at the right end of its
# title bar (openbox and matchbox alike): the program sees neither key nor
# click, only the window manager's request to close.
click_frame_close() {
  local frame title fx fy fw
  frame=$(xwininfo -children -id "$main" | awk '/Parent window id/ { print $4 }')
  title=$(xwininfo -id "$main" | awk '/Relative upper-left Y/ { print $4 }')
  eval "$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ { print "fx=" $4 } /Absolute upper-left Y/ { print "fy=" $4 }
                                       /Width/ { print "fw=" $2 }')"
  [ "$title" -ge 10 ] || fail "no title bar above the main window"
  xdotool mousemove $((fx + fw - title / 2 - 2)) $((fy + title / 2)) click 1 mousemove 0 0
}

command -v import >/dev/null && command -v convert >/dev/null || { echo "ImageMagick missing"; exit 77; }
start_in_im "$work/prog/vaduvov"
wait_until 40 "the main window" window_named "RUZOZU Controller.*"
main=$(xdotool search --onlyvisible --name "^RUZOZU Controller" | head -1)
wait_until 30 "the main window with the keyboard" main_has_keys
wait_until 20 "the input method serving the main window" im_knows "cap:[1-9]"

# Composed in the problem folder box, then a click into the drill folder
# box: もんだい is confirmed in the first box alone, and 更新 saves both
# folders as they read.
click_question_box
xdotool type --delay 40 'monndai'
wait_composing 'もんだい'
click_exe_box
wait_composing ''
click_update
wait_until 20 "the problem folder saved with the composition" \
  ini_has "$work/prog/ruzozu.ini" "Folder=$work/もんだい/"
ini_has "$work/prog/vaduvov.ini" "Ruzozu実行Dir=$work/prog/" ||
  fail "the drill folder box took text: $(iconv -f CP932 -t UTF-8 "$work/prog/vaduvov.ini" | grep Dir=)"

# A slow input method: held (its daemon stopped) while いぬ is composed in
# the score folder box, past the controller's wait for it; a click into
# the drill folder box enters いぬ in the score folder box as shown.  The
# input method, let go, confirms いぬ late, into the drill folder box that
# has the keyboard now: nothing of it is entered.  (fcitx5 confirms without
# its daemon: there the controller does not wait.)
click_score_box
xdotool type --delay 40 'inu'
wait_composing 'いぬ'
hold_im
click_exe_box
wait_composing ''
release_im
# A letter composed and taken back (Backspace) in the drill folder box:
# the input method answers in order, so its late answer has come by then;
# and the letter taken back is not entered when the click on 更新 moves
# the focus (Qt's ibus plug-in still holds it).
xdotool type 'a'
wait_composing 'あ'
xdotool key BackSpace
wait_composing ''
click_update
wait_until 20 "the score folder saved with the composition" ini_has "$work/prog/ruzozu.dvk" "Folder=$work/いぬ/"
ini_has "$work/prog/vaduvov.ini" "Ruzozu実行Dir=$work/prog/" ||
  fail "the drill folder box took the late text: $(iconv -f CP932 -t UTF-8 "$work/prog/vaduvov.ini" | grep Dir=)"
# (ibus: the controller entered the text itself, and the answer came late.)
if [ "$im" = ibus ]; then
  traced 'entered:いぬ' && traced 'dropped:いぬ' || fail "ibus answered in time: no late answer was tried"
fi

# Composed in the score folder box (after いぬ), the input method held (it
# holds the keys it is given): Alt+F opens the menu and M its roster
# editor all the same; Esc closes it.  ねこ is entered once, as shown; the
# input method, let go, confirms it late: dropped.
click_score_box
xdotool type --delay 40 'neko'
wait_composing 'ねこ'
hold_im
xdotool key alt+f
wait_until 20 "the main window's menu (Alt+F while composing, held)" menu_open
xdotool key m
wait_until 20 "the roster editor (Alt+F, M while composing, held) with the keyboard" dialog_has_keys "Ruzozu 名簿"
xdotool key Escape
wait_until 20 "the main window with the keyboard after the roster editor" main_has_keys
release_im
[ "$im" = ibus ] && wait_traced 'dropped:ねこ'
# A letter composed and taken back (Backspace) in the score folder box;
# another program's window takes the keyboard by itself and goes: the
# letter never comes back (the score folder at close is いぬねこ).
if [ "$desktop" != none ]; then
  click_score_box
  xdotool key End                          # nothing selected: typing replaces nothing
  xdotool type 'a'
  wait_composing 'あ'
  xdotool key BackSpace
  wait_composing ''
  other_has_keys() { local f; f=$(focused) && [ -n "$f" ] && [ "$f" != "$main" ] && [ "$f" -gt 1 ]; }
  xmessage -geometry 200x80+600+500 other &
  other=$!
  wait_until 20 "the other window with the keyboard" other_has_keys
  kill "$other"
  wait "$other" 2>/dev/null || true
  wait_until 20 "the main window with the keyboard again" main_has_keys
fi

# Composed in the problem folder box (after もんだい), the window closes:
# by the window manager's close button, or without one by Alt+F, Q.
click_question_box
xdotool type --delay 40 'neko'
wait_composing 'ねこ'
if [ "$desktop" = none ]; then
  xdotool key alt+f
  wait_until 20 "the main window's menu (Alt+F while composing)" menu_open
  xdotool key q
else
  click_frame_close
fi
gone() { ! kill -0 "$app" 2>/dev/null; }
wait_until 30 "the program to end" gone
app=""

ini_has "$work/prog/ruzozu.ini" "Folder=$work/もんだいねこ/" ||
  fail "problem folder at close: $(iconv -f CP932 -t UTF-8 "$work/prog/ruzozu.ini" | grep Folder=)"
ini_has "$work/prog/ruzozu.dvk" "Folder=$work/いぬねこ/" ||
  fail "score folder at close: $(iconv -f CP932 -t UTF-8 "$work/prog/ruzozu.dvk" | grep Folder=)"
ini_has "$work/prog/vaduvov.ini" "Ruzozu実行Dir=$work/prog/" || fail "drill folder at close"
echo "e2e controller input method ($desktop, $im): passed"
