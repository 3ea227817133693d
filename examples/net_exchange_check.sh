#!/bin/bash
# Runs two copies of net_exchange on the loopback interface, each in a
# folder of its own, and checks that every message and answer arrived.
#   net_exchange_check.sh PATH/TO/net_exchange
set -u
program=$(realpath "$1")
work=$(mktemp -d)
trap 'kill $listener 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/a" "$work/b"
(cd "$work/a" && exec "$program" listen "$work/port") >"$work/a.out" 2>&1 &
listener=$!
for _ in $(seq 1200); do  # up to a minute: a sanitizer build on a busy machine starts slowly
  [ -s "$work/port" ] && break
  sleep 0.05
done
if [ ! -s "$work/port" ]; then
  echo "the listening copy wrote no port"; cat "$work/a.out"; exit 1
fi
(cd "$work/b" && "$program" connect "$(cat "$work/port")") >"$work/b.out" 2>&1
connect_status=$?
wait $listener
listen_status=$?
cat "$work/a.out" "$work/b.out"
[ $connect_status -eq 0 ] && [ $listen_status -eq 0 ] || exit 1
grep -q "connect: exchanged 10 messages (1419319 bytes), every answer correct" "$work/b.out" || exit 1
grep -q "listen: answered 10 messages (1419319 bytes)$" "$work/a.out" || exit 1
echo "two copies exchanged every message"
