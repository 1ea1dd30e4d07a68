#!/usr/bin/env bash
# End to end through a Japanese input method, as a learner types: the
# built drill program in network mode under Xvfb, in one of three desktops,
# with fcitx5 or ibus running Mozc in hiragana on the test's own display and
# D-Bus session.  The login's ID box takes "t01" as typed while the input
# method is on; an answer composed and not confirmed, or confirmed in part,
# is judged whole when 解答 is clicked, when Enter is pressed twice and
# after the hint is opened, and once when another window takes the
# keyboard meanwhile; Alt+O opens its menu and its item while the
# input method is on, and nothing of the menu's keys lands in the answer
# box; an input method held past the drill's wait for it confirms late,
# into the next question's box, and nothing of it is entered, while the
# learner's next answer, the same text, is theirs; a letter taken back stays out
# when another window takes the keyboard and goes.  The results
# and progress files and the roster are the oracle.
# Mozc refuses to run as root: as root the session runs as the account
# "rzime" (made when missing).  Without the packages the test is skipped.
# Usage: e2e_ime.sh <folder of the built programs> <none|matchbox|openbox> <fcitx5|ibus>
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/e2e_ime_session.sh" "${2:-none}" "${3:-fcitx5}"

mkdir -p "$work/prog" "$work/problems" "$work/share/score"
cp "$bin/ruzozu" "$work/prog/"
cp "$bin"/*.spi "$work/prog/" 2>/dev/null || true
cp "$bin/rzmetafile" "$work/prog/"
printf '%s\r\n' '~Title' 'ime title' '/' \
  'さくら' 'question one' '/' \
  'ねこ' 'question two' '/' \
  'いぬ' 'question three' '/' \
  'うみ' 'question four' '@hint' 'the sea' '@/' '/' \
  'やま' 'question five' '/' \
  'はな' 'question six' '/' \
  'さくら' 'question seven' '/' \
  'ねこ' 'question eight' '/' \
  'え' 'question nine' '/' \
  'え' 'question ten' '/' \
  'さくら' 'question eleven' '/' \
  'fish' 'question twelve' '/' | iconv -f UTF-8 -t CP932 > "$work/problems/ime.qzb"
printf '[Data]\r\nFolder=%s/share/score/\r\n名簿Dir=%s/prog/\r\n' "$work" "$work" > "$work/prog/ruzozu.dvk"
share_with_im "$work/prog" "$work/problems" "$work/share"

title="Ruzozu Ver 4.4"
main=""
source "$here/e2e_drill_windows.sh"
score="$work/share/score"
dat="$score/$(hostname -s).dat"

export RUZOZU_QUIET_MEDIA=1
start_in_im "$work/prog/ruzozu" "$work/problems/ime.qzb"

# The login, with the input method on: the ID box takes no composition.
login="ID, User名, PassWord を入力してください。"
wait_until 40 "the login" dialog_has_keys "$login"
main=$(focused)
wait_until 20 "the input method serving the login" im_knows ""
xdotool type --delay 40 't01'; xdotool key Return
# The name box takes Japanese: "taro" composes たろ, Enter confirms it and
# the next Enter moves on.
xdotool type --delay 40 'taro'
wait_composing 'たろ'
xdotool key Return
wait_composing ''
xdotool key Return
wait_until 20 "the password notice (the ID \"t01\" taken as typed)" dialog_has_keys "$login"
xdotool key Return
wait_until 20 "the login again" main_has_keys
main=""
xdotool type --delay 40 'pw1'; xdotool key Return
xdotool key Return                                         # OK
wait_until 30 "the main window" find_main
wait_until 30 "the main window with the keyboard" main_has_keys
wait_until 20 "full screen" is_full
wait_line4 '"0","0","0"'
# The main window's own input context, made (capabilities set); then a
# first letter composes in the answer box, and goes again.
wait_until 20 "the input method serving the main window" im_knows "cap:[1-9]"
wait_answer_box "the answer box at the start"
xdotool type 'a'
end=$((SECONDS + 20))
until composing 'あ'; do
  [ $SECONDS -lt $end ] || fail "waited 20s for a composition in the answer box; the input method serves: $(im_contexts)"
  sleep 0.1
done
xdotool key BackSpace
wait_composing ''

[ "$(sed -n 1p "$dat" | iconv -f CP932 -t UTF-8 | tr -d '\r')" = '"t01","たろ"' ] ||
  fail "results line 1: $(sed -n 1p "$dat" | iconv -f CP932 -t UTF-8)"
grep -q '^"t01",' "$work/prog/ruzozu.mib" || fail "t01 not in the roster"

# Confirmed in part, composing the rest, then a click on 解答.
xdotool type --delay 40 'saku'
wait_composing 'さく'
xdotool key Return
wait_composing ''
xdotool type --delay 40 'ra'
wait_composing 'ら'
click_drill 230 40
wait_answer_judged "the answer"
xdotool key Return                                         # next step
wait_line4 '"1","1","0"'
# Nothing confirmed, a click on 解答.
wait_answer_box "the answer box for \"neko\""
xdotool type --delay 40 'neko'
wait_composing 'ねこ'
click_drill 230 40
wait_answer_judged "the answer"
xdotool key Return
wait_line4 '"2","2","0"'
# Enter confirms, the next Enter answers.
wait_answer_box "the answer box for \"inu\""
xdotool type --delay 40 'inu'
wait_composing 'いぬ'
xdotool key Return
wait_composing ''
xdotool key Return
wait_answer_judged "the answer"
xdotool key Return
wait_line4 '"3","3","0"'
# Composing, the hint opens (a click on its button); after it Enter
# answers with the whole word (right, a mistake after the hint).
wait_answer_box "the answer box for \"umi\""
xdotool type --delay 40 'umi'
wait_composing 'うみ'
click_drill 583 40
in_dialog "ヒント" Return
wait_answer_box "the answer box after the hint"
xdotool key Return
wait_answer_judged "the answer"
xdotool key Return
wait_line4 '"4","3","1"'
# Menus by their keys with the input method on: the item's key and Enter
# on an item are the menu's; nothing lands in the answer box.
in_menu alt+o o
in_dialog "環境設定" Escape
wait_answer_box "the answer box after the settings"
in_menu alt+o Down Return
in_dialog "環境設定" Escape
wait_answer_box "the answer box after the settings again"
xdotool type --delay 40 'yama'
wait_composing 'やま'
xdotool key Return
wait_composing ''
xdotool key Return
wait_answer_judged "the answer"
xdotool key Return
wait_line4 '"5","4","1"'
# Composing, another program's window takes the keyboard (a click on it)
# and goes: the input method confirms the text once, by itself, and Enter
# answers with it.  Without a window manager no other window takes it.
wait_answer_box "the answer box for \"hana\""
xdotool type --delay 40 'hana'
wait_composing 'はな'
if [ "$desktop" != none ]; then
  xmessage -geometry 200x80+300+400 other &
  other=$!
  wait_until 20 "the other window" xdotool search --onlyvisible --classname "^xmessage$"
  wid=$(xdotool search --onlyvisible --classname "^xmessage$" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 mousemove 0 0
  wait_until 20 "the other window with the keyboard" other_has_keys
  wait_composing ''
  kill "$other"
  wait "$other" 2>/dev/null || true
  wait_until 20 "the main window with the keyboard again" main_has_keys
else
  xdotool key Return
  wait_composing ''
fi
xdotool key Return
wait_answer_judged "the answer"
xdotool key Return
wait_line4 '"6","5","1"'
progress="$score/t01/ime.sc"
[ -f "$progress" ] || fail "no progress file"
[ "$(sed -n 8p "$progress" | tr -d '\r')" = "5" ] || fail "progress: right count $(sed -n 8p "$progress")"
# A slow input method: held (its daemon stopped) while さくら is composed,
# past the drill's wait for its answer.  解答 enters さくら as shown and
# judges it; the learner goes on to the next question by a click and types
# the next answer; then the input method is let go.  Its answer, the
# confirmation of さくら, comes when the next question's box has the
# keyboard: it is dropped, and ねこ is judged alone.  (fcitx5 confirms
# without its daemon: there the drill does not wait.)
wait_answer_box "the answer box for \"sakura\""
xdotool type --delay 40 'sakura'
wait_composing 'さくら'
hold_im
click_drill 230 40                                         # 解答
wait_composing ''
click_drill 230 40                                         # 次に進む
wait_line4 '"7","6","1"'
wait_answer_box "the answer box for \"neko\" after the late answer"
xdotool type --delay 40 'neko'
release_im
wait_composing 'ねこ'
xdotool key Return
wait_composing ''
xdotool key Return
wait_answer_judged "the answer"
xdotool key Return
wait_line4 '"8","7","1"'
# (ibus: the drill entered the text itself, and the answer came late.)
if [ "$im" = ibus ]; then
  traced 'entered:さくら' && traced 'dropped:さくら' || fail "ibus answered in time: no late answer was tried"
fi

# え answered by 解答 while the input method is held past the wait (え
# entered as shown), then 次に進む; the input method, let go, confirms え
# late: dropped.
wait_answer_box "the answer box for \"e\""
xdotool type 'e'
wait_composing 'え'
hold_im
click_drill 230 40                                         # 解答
wait_composing ''
click_drill 230 40                                         # 次に進む
release_im
[ "$im" = ibus ] && wait_traced 'dropped:え'
wait_line4 '"9","8","1"'
# The next answer is え again, the learner's own: judged right.
wait_answer_box "the answer box for the second \"e\""
xdotool type 'e'
wait_composing 'え'
xdotool key Return
wait_composing ''
xdotool key Return
xdotool key Return
wait_line4 '"10","9","1"'
# A letter composed and taken back (Backspace); another program's window
# takes the keyboard by itself and goes: the letter taken back never comes
# back, and さくら is judged alone.
wait_answer_box "the answer box for \"sakura\" after one taken back"
xdotool type 'a'
wait_composing 'あ'
xdotool key BackSpace
wait_composing ''
if [ "$desktop" != none ]; then
  xmessage -geometry 200x80+300+400 other &
  other=$!
  wait_until 20 "the other window with the keyboard" other_has_keys
  kill "$other"
  wait "$other" 2>/dev/null || true
  wait_until 20 "the main window with the keyboard again" main_has_keys
fi
xdotool type --delay 40 'sakura'
wait_composing 'さくら'
xdotool key Return
wait_composing ''
xdotool key Return
xdotool key Return
wait_line4 '"11","10","1"'
echo "e2e input method ($desktop, $im): passed"
