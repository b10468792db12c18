#!/usr/bin/env bash
# Runs a command with a private PulseAudio whose default (and only) output is a
# null sink, so a test can record what was played. Exports PULSE_SERVER and
# SONAVEL_TEST_SINK (the sink's name; its monitor is "$SONAVEL_TEST_SINK.monitor").
set -euo pipefail
sink=sonavel_test
root=$(mktemp -d /tmp/sonavel-pulse.XXXXXX)
mkdir -m 700 "$root/home" "$root/runtime"
pulse=""
cleanup() {
  if [ -n "$pulse" ]; then kill "$pulse" 2>/dev/null || true; wait "$pulse" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
# norewinds=1: with rewinds the monitor loses audio.
env -u PULSE_SERVER -u PULSE_SINK -u PULSE_SOURCE HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit --log-target=stderr \
  -L "module-null-sink sink_name=$sink rate=48000 channels=2 norewinds=1" \
  -L "module-native-protocol-unix socket=$root/native auth-anonymous=1" 2>"$root/pulseaudio.log" &
pulse=$!
export PULSE_SERVER="unix:$root/native" SONAVEL_TEST_SINK="$sink"
unset PULSE_SINK PULSE_SOURCE
for _ in $(seq 300); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$pulse" 2>/dev/null || break
  sleep 0.05
done
if ! pactl set-default-sink "$sink" >/dev/null 2>&1; then
  echo "pulseaudio did not start:" >&2
  cat "$root/pulseaudio.log" >&2
  exit 1
fi
"$@"
