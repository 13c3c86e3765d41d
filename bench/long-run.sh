#!/usr/bin/env bash
# A simulated day of game time through the headless driver: streams back to back as energy allows,
# verdicts through each stream, a save and a trip to the background every game hour. Prints the
# resident memory every hour, the peak at the end, and the sizes of the log, the saved-games
# database and the notifications store.
# The player is a returning one (the mentor's guides seen, bench/returning_player): while a guide
# is on screen the game stands still and takes every tap.
# usage: bench/long-run.sh [BUILD_DIR] [HOURS]   (a Release build with -DVELMORA_BENCH=ON; HOURS defaults to 24)
#        LONG_RUN_VERDICTS=0 bench/long-run.sh ...  streams without verdicts, to tell their cost apart
set -euo pipefail
build="${1:-build-release}"
hours="${2:-24}"
with_verdicts="${LONG_RUN_VERDICTS:-1}"
bin="$build/velmora"
for b in "$bin" "$build/bench/returning_player"; do
    [ -x "$b" ] || { echo "no $b: configure with -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON and build" >&2; exit 1; }
done
home="$(mktemp -d /tmp/velmora-long-run-XXXXXX)"
trap 'rm -rf "$home"' EXIT
"$build/bench/returning_player" "$home"

coproc VEL { SDL_AUDIODRIVER=dummy exec "$bin" --headless --seed 7 --data-dir "$home" --script - 2>/dev/null; }
pid=$VEL_PID
commands=0
answer=""
# One command, one answer; a refused command ends the run.
send() {
    printf '%s\n' "$1" >&"${VEL[1]}"
    IFS= read -r answer <&"${VEL[0]}" || { echo "the game stopped at: $1" >&2; exit 1; }
    commands=$((commands + 1))
    case "$answer" in *'"ok":true'*) ;; *) echo "refused: $1 -> $answer" >&2; exit 1 ;; esac
}
game_time=0
advance() {
    send "advance $1"
    [[ "$answer" =~ \"gameTime\":([0-9.e+-]+) ]] && game_time="${BASH_REMATCH[1]%.*}"
}
kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"; }

# The loader signs in, loads the saved game and opens the main scene; its objects exist from then on.
send "wait scene 1"
send "advance 0.5"
end=$((hours * 3600))
next_hour=3600
streams=0
verdicts=0
start_rss=""
started=$(date +%s)
while [ "$game_time" -lt "$end" ]; do
    send "dump Canvas/StartStream"
    if [[ "$answer" == *'"interactable":true'* ]]; then
        send "tap Canvas/StartStream"
        streams=$((streams + 1))
        # About 60 seconds of stream: a verdict on each message as it comes.
        for i in $(seq 1 26); do
            send "dump Canvas/StreamScreen/ControlPanel/Like"
            if [ "$with_verdicts" != 0 ] && [[ "$answer" == *'"activeInHierarchy":true'* && "$answer" == *'"interactable":true'* ]]; then
                if ((i % 3)); then send "tap Canvas/StreamScreen/ControlPanel/Like"; else send "tap Canvas/StreamScreen/ControlPanel/Dislike"; fi
                verdicts=$((verdicts + 1))
            fi
            advance 2.4
        done
    else
        advance 30  # resting until the energy comes back
    fi
    if [ "$game_time" -ge "$next_hour" ]; then
        send "sync save"
        send "pause"
        send "resume"
        [ -n "$start_rss" ] || start_rss=$(kib VmRSS)
        printf 'hour %3d: %5d streams, %6d verdicts, resident %7d KiB\n' $((next_hour / 3600)) "$streams" "$verdicts" "$(kib VmRSS)"
        next_hour=$((next_hour + 3600))
    fi
done
end_rss=$(kib VmRSS)
peak=$(kib VmHWM)
send "quit"
wait "$pid" || true
size() { if [ -e "$1" ]; then stat -c %s "$1"; else echo 0; fi; }
sized() { if [ -e "$1" ]; then echo "$(stat -c %s "$1") bytes"; else echo "absent (nothing scheduled)"; fi; }
db=$(( $(size "$home/data/savedgames.db") + $(size "$home/data/savedgames.db-wal") ))
echo "game time: ${game_time} s in $(( $(date +%s) - started )) s of real time, ${commands} driver commands"
echo "streams: ${streams}, verdicts: ${verdicts}"
echo "resident memory: ${start_rss:-?} KiB after the first hour, ${end_rss} KiB at the end, peak ${peak} KiB"
echo "log: $(size "$home/data/velmora.log") bytes"
echo "saved-games database: ${db} bytes (with its write-ahead log)"
echo "notifications store: $(sized "$home/data/notifications.json")"
