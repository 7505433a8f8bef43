#!/usr/bin/env bash
# kelvrad as deployed: its unit under a real systemd, in the container that container.sh started
# (STATE), each instance serving a simulated module made root:dialout 0660 as udev makes a USB
# adapter's terminal. `service_test.sh CASE STATE SOURCE`, CASE one of the functions below.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case_name=$1
state=$2
source_dir=$3
. "$here/lib.sh"
skip_unless_a_container_can_start
[[ -f $state/leader ]] || fail "no container runs (its set-up, service.container, failed or did not run)"

# The unit's RestartSec: a killed server must be back within it and a loose margin for a busy
# machine (the time it took is printed).
restart_sec=$(sed -n 's/^RestartSec=\([0-9]*\)s$/\1/p' "$source_dir/server/kelvrad@.service")

# A simulated module at /dev/NAME, as a service of the container.
start_module() {
  inside systemd-run --quiet --collect --unit "kelvra-module-$1" kelvra-module-sim --link "/dev/$1" "${@:2}"
  wait_until 10 inside test -c "/dev/$1" || fail "the simulated module $1 made no link"
  plug_in "$1"
}
# What udev does for an adapter's terminal: the dialout group, mode 0660.
plug_in() {
  local terminal
  terminal=$(inside readlink -f "/dev/$1")
  inside chown root:dialout "$terminal"
  inside chmod 0660 "$terminal"
}
stop_module() {
  inside systemctl stop "kelvra-module-$1"
}

answers() {
  inside kelvra-ctl -p "unix:/run/kelvra/$1.sock" status >/dev/null 2>&1
}
must_answer() {
  answers "$1" || fail "kelvrad@$1 does not answer on /run/kelvra/$1.sock ($2)"
}
socket_identity() {
  inside stat -c '%i %u %G %a' "/run/kelvra/$1.sock" 2>/dev/null || echo none
}
# The port opened directly by an ordinary user of the dialout group, as a client does when no
# server runs.
opens_directly() {
  inside setpriv --reuid=nobody --regid=dialout --clear-groups \
    kelvra-ctl -p "/dev/$1" --direct status >/dev/null 2>&1
}
journal_of() {
  inside journalctl --no-pager -o cat -u "kelvrad@$1"
}

# Two instances, A and B, each serving its own module; every step is done to one while the other
# serves, and the other must answer after it with its socket untouched.
instances() {
  local a=kmodA b=kmodB
  start_module $a
  start_module $b
  local -A up=([$a]=0 [$b]=0)
  step() {
    local what=$1 name=$2 other
    other=$([[ $2 == "$a" ]] && echo $b || echo $a)
    local other_socket
    other_socket=$(socket_identity "$other")
    case $what in
    start | restart)
      # Type=notify: the start returns once kelvrad said it is ready, and then its socket answers.
      inside systemctl "$what" "kelvrad@$name" || fail "$what kelvrad@$name: $(journal_of "$name" | tail -n 5)"
      must_answer "$name" "at once after systemctl $what returned"
      up[$name]=1
      ;;
    stop)
      inside systemctl stop "kelvrad@$name"
      ! inside test -e "/run/kelvra/$name.sock" || fail "systemctl stop left /run/kelvra/$name.sock"
      opens_directly "$name" || fail "after systemctl stop, an ordinary user cannot open /dev/$name"
      up[$name]=0
      ;;
    kill)
      local restarts killed_at served_at
      restarts=$(inside systemctl show -P NRestarts "kelvrad@$name")
      killed_at=$(now_ms)
      # The server alone, as a crash ends it: a signal to the whole group can race with the
      # group's removal once the server has gone, and systemctl then reports a failure (EIO).
      inside systemctl kill --kill-who=main -s KILL "kelvrad@$name"
      # Until the restart, no client is told that a server holds the port.
      wait_until 5 bash -c "! nsenter -t $(<"$state/leader") -a test -e /run/kelvra/$name.sock" ||
        fail "the killed kelvrad@$name's socket stays behind"
      opens_directly "$name" || fail "after kill -9 an ordinary user cannot open /dev/$name"
      wait_until $((restart_sec + 10)) answers "$name" || fail "kelvrad@$name did not come back: $(journal_of "$name" | tail -n 5)"
      served_at=$(now_ms)
      echo "kelvrad@$name served again $((served_at - killed_at)) ms after kill -9"
      [[ $(inside systemctl show -P NRestarts "kelvrad@$name") -eq $((restarts + 1)) ]] ||
        fail "kelvrad@$name was not restarted once by Restart=on-failure"
      ;;
    esac
    if ((up[$other])); then
      must_answer "$other" "after $what of $name"
      [[ $(socket_identity "$other") == "$other_socket" ]] || fail "$what of $name touched $other's socket"
    fi
  }
  local sequence
  for sequence in "start $a, start $b, kill $a, restart $a, stop $a, start $a, kill $b, restart $b, stop $b, stop $a" \
    "start $b, start $a, stop $a, kill $b, stop $b" \
    "start $a, start $b, stop $b, restart $a, start $b, stop $a, stop $b"; do
    echo "steps: $sequence"
    local step_text
    IFS=, read -ra steps <<<"$sequence"
    for step_text in "${steps[@]}"; do
      # shellcheck disable=SC2086
      step $step_text
    done
  done

  # Both share the unit's dynamic user and /run/kelvra; each socket has the device's group.
  step start $a
  step start $b
  read -r _ uid_a group_a mode_a <<<"$(socket_identity $a)"
  read -r _ uid_b group_b mode_b <<<"$(socket_identity $b)"
  [[ $uid_a == "$uid_b" ]] || fail "the instances run as different users ($uid_a, $uid_b)"
  [[ $group_a == dialout && $group_b == dialout && $mode_a == 660 && $mode_b == 660 ]] ||
    fail "the sockets are not dialout 0660: $group_a $mode_a, $group_b $mode_b"

  # A start that cannot serve fails, and is not taken as ready: nothing is at its socket.
  if inside systemctl start kelvrad@kmodNone 2>/dev/null; then fail "kelvrad@kmodNone started without a port"; fi
  [[ $(inside systemctl show -P ActiveState kelvrad@kmodNone) != active ]] || fail "kelvrad@kmodNone is active"
  journal_of kmodNone | grep -q 'cannot open the port' || fail "kelvrad@kmodNone did not say why"
  inside systemctl reset-failed kelvrad@kmodNone
  inside systemctl stop kelvrad@kmodNone
  must_answer $a "after another instance failed"
  must_answer $b "after another instance failed"
  step stop $a
  step stop $b
  stop_module $a
  stop_module $b
}

# The lines docs/kelvrad.md promises in the journal: serving, a link failure and its return, and
# the entries of each change.
journal() {
  local name=kmodJ
  start_module $name --hangup-after 3 --replug-after 300
  local started
  started=$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ)
  inside systemctl start "kelvrad@$name"
  journal_of "$name" | grep -qxF "kelvrad: serving $name on /run/kelvra/$name.sock" ||
    fail "no 'serving' line: $(journal_of $name)"
  failed_line() { journal_of "$name" | grep -q "kelvrad: $name: the link failed"; }
  wait_until 10 failed_line || fail "no line for the link failure: $(journal_of $name)"
  # The module comes back on a new terminal, which udev would give the dialout group.
  wait_until 10 inside test -c "/dev/$name" || fail "the module did not come back"
  plug_in $name
  back_line() { journal_of "$name" | grep -q "kelvrad: $name: the port is open again"; }
  wait_until 10 back_line || fail "no line for the port's return: $(journal_of $name)"
  # Each change is an entry with fields to filter by, and kept in the unit's state folder.
  inside kelvra-ctl -p "unix:/run/kelvra/$name.sock" on 3 >/dev/null
  switched() {
    inside journalctl --no-pager -o export KELVRA_MODULE=$name KELVRA_POINT=out3 KELVRA_VALUE=1 |
      grep -qx 'KELVRA_SOURCE=client'
  }
  wait_until 10 switched || fail "no journal entry with KELVRA_POINT=out3: $(journal_of $name | tail -n 5)"
  local links
  links=$(inside kelvra-ctl -p "unix:/run/kelvra/$name.sock" history --since "$started" --point link --csv | cut -d, -f3 | tr -d '\n')
  [[ $links == value101 ]] || fail "the history's link events are not up, down, up: $links"
  inside systemctl stop "kelvrad@$name"
  inside test -s "/var/lib/kelvra/$name.db" || fail "no history in /var/lib/kelvra/$name.db"
  stop_module $name
}

# The outputs the module confirmed survive the unit's restart in its state folder, and the plant
# file under /etc/kelvra is read: an interlock refuses what it forbids.
kept() {
  local name=kmodK
  start_module $name
  inside mkdir -p /etc/kelvra
  inside bash -c "printf '[interlocks]\nmotor = out1 out2\n' >/etc/kelvra/$name.conf"
  inside systemctl start "kelvrad@$name"
  wait_until 10 answers $name || fail "kelvrad@$name does not answer: $(journal_of $name | tail -n 5)"
  inside kelvra-ctl -p "unix:/run/kelvra/$name.sock" on 1 3 >/dev/null
  local status=0
  inside kelvra-ctl -p "unix:/run/kelvra/$name.sock" on 2 >/dev/null 2>&1 || status=$?
  [[ $status == 8 ]] || fail "the interlock did not refuse 'on 2' (exit status $status)"
  inside systemctl stop "kelvrad@$name"
  local kept_line
  kept_line=$(inside cat "/var/lib/kelvra/$name.state") || fail "no state file: $(journal_of $name | tail -n 5)"
  [[ $kept_line == "kelvra-outputs 10100000000000000000 "* ]] || fail "the state file holds '$kept_line'"
  inside systemctl start "kelvrad@$name"
  wait_until 10 answers $name || fail "kelvrad@$name does not answer after its restart"
  local run
  run=$(inside systemctl show -p InvocationID --value "kelvrad@$name")
  if inside journalctl --no-pager -o cat "_SYSTEMD_INVOCATION_ID=$run" | grep -q "nothing is kept"; then
    fail "the kept state was not read: $(journal_of $name | tail -n 5)"
  fi
  inside systemctl stop "kelvrad@$name"
  inside rm -f "/etc/kelvra/$name.conf"
  stop_module $name
}

# The MQTT set-up exactly as docs/mqtt.md gives it, against a mosquitto on the host's loopback.
mqtt() {
  local name=kmodM
  # Global, for the clean-up at the end.
  scratch=$(mktemp -d)
  broker_pid=""
  observer_pid=""
  finish() {
    if [[ -n $observer_pid ]]; then kill "$observer_pid" 2>/dev/null || true; fi
    if [[ -n $broker_pid ]]; then kill "$broker_pid" 2>/dev/null || true; fi
    inside systemctl stop kelvrad@kmodM kelvra-module-kmodM 2>/dev/null || true
    inside rm -f /etc/default/kelvrad /etc/systemd/system/kelvrad@.service.d/mqtt.conf
    inside systemctl daemon-reload
    rm -rf "$scratch"
  }
  trap finish EXIT
  # A port nobody listens on, taken by the broker; another one if someone took it meanwhile.
  local port="" _
  broker_listens() { kill -0 "$broker_pid" 2>/dev/null && bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
  listens_or_ended() { broker_listens "$1" || ! kill -0 "$broker_pid" 2>/dev/null; }
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    ! bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || continue
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$scratch/broker.conf"
    mosquitto -c "$scratch/broker.conf" </dev/null >"$scratch/broker.log" 2>&1 &
    broker_pid=$!
    wait_until 10 listens_or_ended "$port" || true
    broker_listens "$port" && break
    kill "$broker_pid" 2>/dev/null || true
    broker_pid=""
  done
  [[ -n $broker_pid ]] || fail "mosquitto did not start on a free port: $(cat "$scratch/broker.log")"
  mosquitto_sub -p "$port" -h 127.0.0.1 -t "kelvra/$name/availability" -v >"$scratch/seen" 2>&1 &
  observer_pid=$!

  start_module $name
  # Without the drop-in the sandbox keeps the broker out, and the log says why.
  echo "KELVRAD_OPTIONS=\"--mqtt mqtt://127.0.0.1:$port\"" >"/proc/$(<"$state/leader")/root/etc/default/kelvrad"
  inside systemctl start "kelvrad@$name"
  must_answer $name "with MQTT out of reach"
  unreachable() { journal_of "$name" | grep -q "MQTT: cannot reach the broker 127.0.0.1:$port: .*see MQTT in kelvrad(8)"; }
  wait_until 10 unreachable || fail "the log does not say why the broker is out of reach: $(journal_of $name)"
  inside systemctl stop "kelvrad@$name"
  inside rm /etc/default/kelvrad

  # The documented commands, with this broker's port and this module's instance.
  local commands
  commands=$(awk '/^## Under systemd/ { on = 1; next } on && /^    / { print substr($0, 5); found = 1; next }
    on && found && NF { exit }' "$source_dir/docs/mqtt.md")
  [[ $commands == *"kelvrad@COM6"* ]] || fail "docs/mqtt.md's set-up under systemd was not found"
  commands=${commands//sudo /}
  commands=${commands//mqtt:\/\/127.0.0.1/mqtt://127.0.0.1:$port}
  commands=${commands//COM6/$name}
  echo "running docs/mqtt.md's set-up:"
  echo "$commands"
  inside bash -euc "$commands" >/dev/null
  online() { grep -qxF "kelvra/$name/availability online" "$scratch/seen"; }
  wait_until 15 online || fail "nothing reached the broker: $(journal_of $name | tail -n 5)"
  journal_of "$name" | grep -q "MQTT: connected to 127.0.0.1:$port" || fail "no 'connected' line in the journal"
  must_answer $name "with MQTT on"
}

# The Modbus TCP set-up exactly as docs/kelvrad.md gives it: Modbus's own port 502, which the
# drop-in's capability lets the dynamic user bind, read from the host with mbpoll.
# The indented block number N (from 1) after `heading` in docs/kelvrad.md.
doc_block() {
  awk -v heading="$1" -v want="$2" '$0 == heading { on = 1; next }
    on && /^## / { exit }
    on && /^    / { if (!inside) { block++; inside = 1 } if (block == want) print substr($0, 5); next }
    on && NF { inside = 0 }' "$source_dir/docs/kelvrad.md"
}

# Skips the test when something on this machine listens at the loopback port already, since the
# container shares the machine's network.
skip_if_taken() {
  if bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; then
    echo "port $1 is taken on this machine: skipped"
    exit 77
  fi
}
# Runs the first block after `heading` in docs/kelvrad.md inside the container, for the
# instance `name` in place of COM6.
run_doc_setup() {
  local commands
  commands=$(doc_block "$1" 1)
  [[ $commands == *"kelvrad@COM6"* ]] || fail "docs/kelvrad.md's set-up under \"$1\" was not found"
  commands=${commands//sudo /}
  commands=${commands//COM6/$2}
  echo "running docs/kelvrad.md's set-up under \"$1\":"
  echo "$commands"
  inside bash -euc "$commands" >/dev/null
}

modbus() {
  local name=kmodT
  finish() {
    inside systemctl stop kelvrad@kmodT kelvra-module-kmodT 2>/dev/null || true
    inside rm -f /etc/default/kelvrad /etc/systemd/system/kelvrad@.service.d/modbus.conf
    inside systemctl daemon-reload
  }
  trap finish EXIT
  command -v mbpoll >/dev/null || { echo "mbpoll is not installed: skipped"; exit 77; }
  skip_if_taken 502
  start_module $name
  run_doc_setup "### Modbus TCP under systemd" $name
  reads() { mbpoll -m tcp -0 -t 1 -r 0 -c 20 -1 -p 502 127.0.0.1 >/dev/null 2>&1; }
  wait_until 15 reads || fail "no Modbus answer on port 502: $(journal_of $name | tail -n 5)"
  must_answer $name "with Modbus TCP on"
}

# The page and the API under the unit, set up as docs/kelvrad.md says: the shipped drop-in alone
# lets the page be served, and the token as a credential guards the changes.
http() {
  local name=kmodH
  finish() {
    inside systemctl stop kelvrad@kmodH kelvra-module-kmodH 2>/dev/null || true
    inside rm -rf /etc/default/kelvrad /etc/systemd/system/kelvrad@.service.d/http.conf \
      /etc/systemd/system/kelvrad@.service.d/token.conf /etc/kelvrad
    inside systemctl daemon-reload
  }
  trap finish EXIT
  command -v curl >/dev/null || { echo "curl is not installed: skipped"; exit 77; }
  skip_if_taken 8080
  start_module $name
  run_doc_setup "### HTTP under systemd" $name
  local token_conf
  state() { curl -sf http://127.0.0.1:8080/api/state | grep -q '"inputs":\['; }
  wait_until 15 state || fail "no state on port 8080: $(journal_of $name | tail -n 5)"
  curl -sf http://127.0.0.1:8080/ | grep -q "<title>" || fail "no page on port 8080"
  must_answer $name "with HTTP on"

  token_conf=$(doc_block "### HTTP under systemd" 2)
  [[ $token_conf == *"LoadCredential"* ]] || fail "docs/kelvrad.md's token drop-in was not found"
  inside bash -euc "mkdir -p /etc/kelvrad && umask 077 && echo service-test-token >/etc/kelvrad/http-token
    cat >/etc/systemd/system/kelvrad@.service.d/token.conf
    systemctl daemon-reload && systemctl restart kelvrad@$name" <<<"$token_conf"
  switch() {
    curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
      -d '{"on": true}' "$@" http://127.0.0.1:8080/api/outputs/3
  }
  wait_until 15 state || fail "no state after the token: $(journal_of $name | tail -n 5)"
  [[ $(switch) == 401 ]] || fail "a change without the token was not refused"
  [[ $(switch -H 'Authorization: Bearer service-test-token') == 200 ]] ||
    fail "a change with the token was refused: $(journal_of $name | tail -n 5)"
}

"$case_name"
echo "passed: $case_name"
