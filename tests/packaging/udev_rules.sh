#!/usr/bin/env bash
# The udev rules use only keys and operators udev knows (a lint of our own,
# shown to refuse the faults it looks for; udevadm verify too where systemd
# has it), sort before the rules that apply uaccess, and, played through for
# the devices a pilot plugs in, open each served adapter's tty and each
# Garmin USB device to the desktop user and keep ModemManager off them,
# and nothing else.
# usage: udev_rules.sh PACKAGING_DIR
set -uo pipefail
. "$(dirname "$0")/lib.sh"
dir=$1
rules=$dir/70-kestrix.rules

# --- reading a rule -------------------------------------------------------

# Splits one rule into its KEY{attribute}OPERATOR"value" pairs (rule_keys,
# rule_has_attr, rule_attrs, rule_ops, rule_values); on failure says why in
# rule_error.
parse_rule() {
  local rest=$1
  local pair='^[[:space:]]*([A-Za-z_]+)(\{([^}]*)\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"([^"]*)"[[:space:]]*(.*)$'
  rule_keys=() rule_has_attr=() rule_attrs=() rule_ops=() rule_values=() rule_error=
  while :; do
    if ! [[ $rest =~ $pair ]]; then
      rule_error="cannot read '$rest' as KEY OPERATOR \"VALUE\""
      return 1
    fi
    rule_keys+=("${BASH_REMATCH[1]}")
    rule_has_attr+=("${BASH_REMATCH[2]:+1}")
    rule_attrs+=("${BASH_REMATCH[3]}")
    rule_ops+=("${BASH_REMATCH[4]}")
    rule_values+=("${BASH_REMATCH[5]}")
    rest=${BASH_REMATCH[6]}
    [ -z "$rest" ] && return 0
    if [[ $rest != ,* ]]; then
      rule_error="missing comma before '$rest'"
      return 1
    fi
    rest=${rest#,}
    if [[ $rest =~ ^[[:space:]]*$ ]]; then
      rule_error="trailing comma"
      return 1
    fi
  done
}

# The rule lines of a file: no comments, no blank lines, continuations joined.
rule_lines() {
  sed -e ':a' -e '/\\$/{N;s/\\\n//;ba}' "$1" | grep -nvE '^[[:space:]]*(#|$)'
}

# --- the lint -------------------------------------------------------------

# What each key of udev(7) takes: match only, match or assignment,
# assignment only, or a label.
declare -A key_kind=(
  [ACTION]=match [DEVPATH]=match [KERNEL]=match [SUBSYSTEM]=match [DRIVER]=match
  [KERNELS]=match [SUBSYSTEMS]=match [DRIVERS]=match [ATTRS]=match [TAGS]=match
  [CONST]=match [TEST]=match [RESULT]=match
  [NAME]=both [SYMLINK]=both [ATTR]=both [SYSCTL]=both [ENV]=both [TAG]=both
  [IMPORT]=both [PROGRAM]=both
  [OWNER]=assign [GROUP]=assign [MODE]=assign [SECLABEL]=assign [OPTIONS]=assign [RUN]=assign
  [LABEL]=label [GOTO]=label
)
declare -A key_attribute=(
  [ATTR]=required [ATTRS]=required [SYSCTL]=required [ENV]=required [CONST]=required
  [SECLABEL]=required [TEST]=optional [IMPORT]=optional [RUN]=optional
)

# Prints one line per fault of a rules file; succeeds when there is none.
lint() {
  local file=$1 number line i key op faults=0 labels
  labels=$(rule_lines "$file" | sed -n 's/^\([0-9]*\):.*LABEL="\([^"]*\)".*/\1 \2/p')
  while IFS=: read -r number line; do
    if ! parse_rule "$line"; then
      echo "$file:$number: $rule_error"
      faults=$((faults + 1))
      continue
    fi
    for i in "${!rule_keys[@]}"; do
      key=${rule_keys[i]} op=${rule_ops[i]}
      local kind=${key_kind[$key]:-}
      local problem=
      if [ -z "$kind" ]; then
        problem="udev knows no key $key"
      elif [ -n "${rule_has_attr[i]}" ] && [ -z "${key_attribute[$key]:-}" ]; then
        problem="$key takes no {attribute}"
      elif [ -z "${rule_has_attr[i]}" ] && [ "${key_attribute[$key]:-}" = required ]; then
        problem="$key needs an {attribute}"
      elif [ "$kind" = match ] && [[ $op != "==" && $op != "!=" ]]; then
        problem="$key can only be compared (== or !=), not assigned with $op"
      elif [ "$kind" = assign ] && [[ $op == "==" || $op == "!=" ]]; then
        problem="$key can only be assigned, not compared with $op"
      elif [ "$kind" = label ] && [ "$op" != "=" ]; then
        problem="$key takes = only"
      elif [ "$key" = TAG ] && [[ $op == "=" || $op == ":=" ]]; then
        # systemd's own tags would go, and with them the device's unit.
        problem="TAG$op replaces every tag; add with TAG+="
      elif [ "$key" = GOTO ] &&
        ! awk -v n="$number" -v l="${rule_values[i]}" '$1 > n && $2 == l { found = 1 } END { exit !found }' <<<"$labels"; then
        problem="GOTO=\"${rule_values[i]}\" has no LABEL after it (udev only jumps forward)"
      fi
      if [ -n "$problem" ]; then
        echo "$file:$number: $problem"
        faults=$((faults + 1))
      fi
    done
  done < <(rule_lines "$file")
  [ "$faults" -eq 0 ]
}

# --- playing the rules for a device -----------------------------------------

# A device is its own level and its parents, nearest first, each a list of
# NAME=value words: SUBSYSTEM, DEVTYPE and the sysfs attributes.
level_value() { # LEVEL NAME
  local word
  for word in $1; do
    [ "${word%%=*}" = "$2" ] && { printf '%s' "${word#*=}"; return 0; }
  done
  return 1
}

# Whether VALUE matches one of the |-separated globs of PATTERN.
matches() { # VALUE PATTERN
  local alternative
  local IFS='|'
  for alternative in $2; do
    # shellcheck disable=SC2053
    [[ $1 == $alternative ]] && return 0
  done
  return 1
}

compare() { # VALUE OPERATOR PATTERN
  if [ "$2" = "==" ]; then matches "$1" "$3"; else ! matches "$1" "$3"; fi
}

# Plays the rules for one event; prints the device's tags and the
# environment the rules set, as "tags=a,b env=NAME=value,...".
play() { # ACTION LEVEL...
  local action=$1
  shift
  local -a levels=("$@")
  local -A env=()
  local tags='' skip_to='' number line i key op value level found
  local devtype
  devtype=$(level_value "${levels[0]}" DEVTYPE) && env[DEVTYPE]=$devtype
  while IFS=: read -r number line; do
    parse_rule "$line" || continue
    if [ -n "$skip_to" ]; then
      [ "${rule_keys[0]}" = LABEL ] && [ "${rule_values[0]}" = "$skip_to" ] && skip_to=
      continue
    fi
    local ok=1 parent_keys=()
    for i in "${!rule_keys[@]}"; do
      key=${rule_keys[i]} op=${rule_ops[i]} value=${rule_values[i]}
      [[ $op == "==" || $op == "!=" ]] || continue
      case $key in
        ACTION) compare "$action" "$op" "$value" || ok= ;;
        SUBSYSTEM) compare "$(level_value "${levels[0]}" SUBSYSTEM)" "$op" "$value" || ok= ;;
        ATTR) compare "$(level_value "${levels[0]}" "${rule_attrs[i]}")" "$op" "$value" || ok= ;;
        ENV) compare "${env[${rule_attrs[i]}]:-}" "$op" "$value" || ok= ;;
        SUBSYSTEMS | ATTRS) parent_keys+=("$i") ;;
        *) echo "cannot play $key"; return ;;
      esac
    done
    # The parent keys of one rule must all match the same device, the
    # device itself or one of its parents.
    if [ -n "$ok" ] && [ "${#parent_keys[@]}" -gt 0 ]; then
      found=
      for level in "${levels[@]}"; do
        local all=1
        for i in "${parent_keys[@]}"; do
          local name=SUBSYSTEM
          [ "${rule_keys[i]}" = ATTRS ] && name=${rule_attrs[i]}
          local have
          have=$(level_value "$level" "$name") || { all=; break; }
          compare "$have" "${rule_ops[i]}" "${rule_values[i]}" || { all=; break; }
        done
        [ -n "$all" ] && { found=1; break; }
      done
      [ -n "$found" ] || ok=
    fi
    [ -n "$ok" ] || continue
    for i in "${!rule_keys[@]}"; do
      key=${rule_keys[i]} op=${rule_ops[i]} value=${rule_values[i]}
      case "$key$op" in
        TAG+=) tags=${tags:+$tags,}$value ;;
        ENV=) env[${rule_attrs[i]}]=$value ;;
        GOTO=) skip_to=$value ;;
        LABEL=) ;;
        *==* | *!=*) ;;
        *) echo "cannot play $key$op"; return ;;
      esac
    done
    [ -n "$skip_to" ] && continue
  done < <(rule_lines "$rules")
  unset 'env[DEVTYPE]'
  local set_env=
  for key in $(printf '%s\n' "${!env[@]}" | sort); do
    set_env=${set_env:+$set_env,}$key=${env[$key]}
  done
  echo "tags=$tags env=$set_env"
}

serial_port() { # VENDOR PRODUCT: a USB serial adapter's ttyUSB port
  echo "SUBSYSTEM=tty"
  echo "SUBSYSTEM=usb-serial"
  echo "SUBSYSTEM=usb DEVTYPE=usb_interface bInterfaceNumber=00"
  echo "SUBSYSTEM=usb DEVTYPE=usb_device idVendor=$1 idProduct=$2"
}
usb_device() { # VENDOR PRODUCT
  echo "SUBSYSTEM=usb DEVTYPE=usb_device idVendor=$1 idProduct=$2"
}
usb_interface() { # VENDOR PRODUCT
  echo "SUBSYSTEM=usb DEVTYPE=usb_interface bInterfaceNumber=00"
  echo "SUBSYSTEM=usb DEVTYPE=usb_device idVendor=$1 idProduct=$2"
}
built_in_port() {
  echo "SUBSYSTEM=tty"
  echo "SUBSYSTEM=platform"
}

# --- the checks -----------------------------------------------------------

[ -f "$rules" ] || { fail "$rules is missing"; finish; }

# 73-seat-late.rules turns the uaccess tag into the user's access.
name=$(basename "$rules")
[ "$(printf '%s\n' "$name" 73-seat-late.rules | LC_ALL=C sort | head -n 1)" = "$name" ] ||
  fail "$name sorts after 73-seat-late.rules, so its uaccess tag would never be applied"

lint "$rules" || fail "the lint refuses $rules"

# The lint must find the faults it is there for.
while IFS='|' read -r fault rule; do
  printf '%s\n' "$rule" > "$scratch/fault.rules"
  if lint "$scratch/fault.rules" >/dev/null; then
    fail "the lint accepts a rule with $fault: $rule"
  fi
done <<'FAULTS'
an unknown key|ATTRIBUTE{idVendor}=="0403", TAG+="uaccess"
an assignment to a match key|SUBSYSTEM=="tty", ATTRS{idVendor}="0403", TAG+="uaccess"
a comparison with an assignment key|MODE=="0660"
a missing comma|SUBSYSTEM=="tty" TAG+="uaccess"
a trailing comma|SUBSYSTEM=="tty", TAG+="uaccess",
an unquoted value|SUBSYSTEM==tty, TAG+="uaccess"
an attribute missing|ATTRS=="0403", TAG+="uaccess"
an attribute where none goes|SUBSYSTEM{x}=="tty", TAG+="uaccess"
tags replaced|SUBSYSTEM=="tty", TAG="uaccess"
a jump to nowhere|SUBSYSTEM!="tty", GOTO="kestrix_nowhere"
a label compared|LABEL=="kestrix_end"
FAULTS

if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify --resolve-names=never "$rules" || fail "udevadm verify refuses $rules"
else
  echo "note: this systemd has no udevadm verify; the lint above stands in"
fi

# The devices, played through the rules.
granted="tags=uaccess env=ID_MM_DEVICE_IGNORE=1"
untouched="tags= env="
check_device() { # WHAT EXPECTED ACTION LEVEL...
  local what=$1 expected=$2 action=$3
  shift 3
  local outcome
  outcome=$(play "$action" "$@")
  [ "$outcome" = "$expected" ] || fail "$what ($action): '$outcome', expected '$expected'"
}
for id in "${SERIAL_ADAPTER_IDS[@]}"; do
  mapfile -t device < <(serial_port "${id%:*}" "${id#*:}")
  check_device "the tty of adapter $id" "$granted" add "${device[@]}"
  # A change event (a driver rebind, a udevadm trigger) must not lose it.
  check_device "the tty of adapter $id" "$granted" change "${device[@]}"
  check_device "the tty of adapter $id" "$untouched" remove "${device[@]}"
  # The program opens the port, never the adapter's USB device.
  mapfile -t device < <(usb_device "${id%:*}" "${id#*:}")
  check_device "the USB device of adapter $id" "$untouched" add "${device[@]}"
done
for id in "${GARMIN_USB_IDS[@]}"; do
  mapfile -t device < <(usb_device "${id%:*}" "${id#*:}")
  check_device "the Garmin USB device $id" "$granted" add "${device[@]}"
  check_device "the Garmin USB device $id" "$granted" change "${device[@]}"
  mapfile -t device < <(usb_interface "${id%:*}" "${id#*:}")
  check_device "an interface of the Garmin USB device $id" "$untouched" add "${device[@]}"
done
mapfile -t device < <(serial_port 0403 6010)
check_device "the tty of an FTDI adapter not served (0403:6010)" "$untouched" add "${device[@]}"
mapfile -t device < <(usb_device 091e 0004)
check_device "a Garmin USB device not served (091e:0004)" "$untouched" add "${device[@]}"
mapfile -t device < <(built_in_port)
check_device "a built-in serial port" "$untouched" add "${device[@]}"

finish
