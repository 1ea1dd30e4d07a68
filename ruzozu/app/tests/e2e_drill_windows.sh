# Sourced by the drill's end-to-end tests after e2e_session.sh: the
# windows of the drill program seen from outside (the main window is
# $main, its title $title; the results file is $dat), by X's own account.
command -v import >/dev/null && command -v convert >/dev/null || { echo "ImageMagick missing"; exit 77; }
# The window with the keyboard.
focused() { xdotool getwindowfocus 2>/dev/null; }
focused_name() { xdotool getwindowfocus getwindowname 2>/dev/null; }
main_has_keys() { [ "$(focused)" = "$main" ]; }
# A window other than the main window, titled $1, has the keyboard.
dialog_has_keys() { local f; f=$(focused) && [ "$f" != "$main" ] && [ "$(focused_name)" = "$1" ]; }
other_has_keys() { local f; f=$(focused) && [ -n "$f" ] && [ "$f" != "$main" ] && [ "$f" -gt 1 ]; }
# Waits for a dialog, then gives it keys; the main window has the
# keyboard again afterwards unless another dialog follows (-).
in_dialog() {
  local back=1
  [ "$1" = - ] && { back=0; shift; }
  local name=$1
  shift
  wait_until 20 "the dialog \"$name\" with the keyboard" dialog_has_keys "$name"
  xdotool key "$@"
  [ $back = 0 ] || wait_until 20 "the main window with the keyboard after \"$name\"" main_has_keys
}
geometry() { xdotool getwindowgeometry --shell "$main"; }
is_full() { eval "$(geometry)"; [ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ]; }
# matchbox gives every main window the whole screen in either mode (the
# drill shows at its own size in the corner in normal mode): there only
# the keyboard is checked after a switch.
is_normal() {
  [ "$desktop" = matchbox ] && return 0
  eval "$(geometry)"; [ "$WIDTH" -lt 1024 ] && [ "$HEIGHT" -lt 768 ]
}
# The drill is scaled to the window in full screen; in normal mode it
# shows at its own size in the window's corner, however large the desktop
# makes the window (the caller sets $shown to normal there).
shown=full
drill_scale() {
  [ "$shown" = normal ] && { echo 1; return; }
  awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN { s = w / 640; if (h / 480 < s) s = h / 480; if (s > 1) print s; else print 1 }'
}
# Clicks a point of the 640 x 480 drill where the window shows it now.
click_drill() {
  eval "$(geometry)"
  local s
  s=$(drill_scale)
  read -r x y < <(awk -v s="$s" -v w="$WIDTH" -v h="$HEIGHT" -v X="$X" -v Y="$Y" -v px="$1" -v py="$2" \
    'BEGIN { ox = (s > 1) ? (w - 640 * s) / 2 : 0; oy = (s > 1) ? (h - 480 * s) / 2 : 0;
             printf "%d %d\n", X + ox + px * s, Y + oy + py * s }')
  xdotool mousemove "$x" "$y" click 1 mousemove 0 0
}
# What the drill shows in a rectangle of its 640 x 480 layout (x y width
# height) is "blue" when a pixel there is clearly blue (the highlight of an
# open menu's title, the frame of the box with the keyboard): the menus
# and the focus are drawn inside the window, with no window of their own.
drill_blue() {
  eval "$(geometry)"
  import -window "$main" "$work/drill.png" 2>/dev/null || return 2
  local crop s
  s=$(drill_scale)
  crop=$(awk -v s="$s" -v w="$WIDTH" -v h="$HEIGHT" -v px="$1" -v py="$2" -v pw="$3" -v ph="$4" \
    'BEGIN { ox = (s > 1) ? (w - 640 * s) / 2 : 0; oy = (s > 1) ? (h - 480 * s) / 2 : 0;
             printf "%dx%d+%d+%d\n", pw * s + 1, ph * s + 1, ox + px * s, oy + py * s }')
  local most
  most=$(convert "$work/drill.png" -crop "$crop" +repage -fx "b-r" -format "%[fx:maxima]" info:) || return 2
  awk -v m="$most" 'BEGIN { exit !(m > 0.3) }'
}
# The menu bar (its top 17 rows) shows an open menu; none shows.
menu_shown() { drill_blue 0 0 640 17; }
no_menu_shown() { drill_blue 0 0 640 17; [ $? = 1 ]; }
# The answer box (a column across its frame, below the menu bar) is drawn
# with the keyboard.
answer_box_has_keys() { drill_blue 416 14 1 24; }
# The answer box is closed (an answer judged): drawn without the keyboard.
answer_box_closed() { drill_blue 416 14 1 24; [ $? = 1 ]; }
wait_answer_judged() { wait_until 20 "the answer judged ($1): the answer box closed" answer_box_closed; }
# A menu opened by its key ($1, e.g. alt+f) before the rest of the keys go
# to it: a key that comes before the menu would go to the window.
in_menu() {
  xdotool key "$1"
  shift
  wait_until 20 "the menu open" menu_shown
  [ $# = 0 ] || xdotool key "$@"
}
# No menu open and the keyboard back in the answer box, and with the window
# (the menu bar holds the keyboard for a moment after a menu closes or Alt
# is pressed alone, and takes the keys typed meanwhile): then typing goes on.
wait_answer_box() {
  wait_until 20 "${1:-the answer box} with the keyboard" main_has_keys
  wait_until 20 "no menu open (${1:-the answer box})" no_menu_shown
  wait_until 20 "${1:-the answer box} with the keyboard (its frame)" answer_box_has_keys
}
# The main window: the big one of its title (a window may go while it is
# looked at).
find_main() {
  local w
  main=""
  for w in $(xdotool search --onlyvisible --name "^$title" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || echo WIDTH=0)"
    [ "$WIDTH" -ge 600 ] && { main=$w; return 0; }
  done
  return 1
}
# The fourth line of the results file: the question, right and wrong.
line4() { [ "$(sed -n 4p "$dat" 2>/dev/null | tr -d '\r')" = "$1" ]; }
wait_line4() { wait_until 20 "results line 4 to read $1 (it reads $(sed -n 4p "$dat" 2>/dev/null | tr -d '\r'))" line4 "$1"; }
