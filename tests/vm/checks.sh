# The checks that scripts/vm-test runs inside its virtual machine (busybox
# sh): the unchanged kvnisp and libKvnHidLib.so against the emulated product
# behind /dev/uhid, through the kernel's own hid core, hid-generic and
# hidraw. Every check prints one line "KVN-VM: PASS name" or
# "KVN-VM: FAIL name: why" (or SKIP); the last line counts them.
#
# Jobs are one table (see the end): each row plugs in one product, runs
# `kvnisp flash --json` against it and checks the exit status, the job's
# error code and, where given, the emulated flash byte for byte.

SAMPLE=/kvn/data/firmware.hex
SAMPLE_FLASH=/kvn/data/firmware.bin
PRODUCT=vid=0x1209,pid=0x0047,report=64,model=product
VREL24=vid=0x1209,pid=0x0047,report=8,model=product,chip=Vrel-24
VREL24_IMAGE=/tmp/vrel24.vrel
VREL24_PROGRAM=/tmp/vrel24.program

passed=0
failed=0
skipped=0

pass() { passed=$((passed + 1)); echo "KVN-VM: PASS $1"; }
fail() { failed=$((failed + 1)); echo "KVN-VM: FAIL $1: $2"; }
skip() { skipped=$((skipped + 1)); echo "KVN-VM: SKIP $1: $2"; }

# The value of "key" in a one-line JSON object (numbers and plain strings).
json_value() {
  echo "$1" | sed -n "s/.*\"$2\":\"\{0,1\}\([^,\"}]*\).*/\1/p"
}

# Shows what a failed check left behind.
show() {
  for file in "$@"; do
    [ -s "$file" ] || continue
    echo "---- $file (last lines)"
    tail -n 20 "$file"
  done
}

# Discovery through the kernel: a composite product (keyboard + the 64-byte
# interface) and a second product with the same ids. kvnisp lists exactly
# the two 64-byte interfaces, in node order, named by the hid devices the
# kernel made; the kernel carries the product's name (after its
# manufacturer's), serial number, port path and USB bus.
check_discovery() {
  name=discovery
  strings="name=Kvn VM product,manufacturer=Orvane,serial=SN-VM-1,port=1-4.2"
  out=$(kvnisp-uhid --verbose \
      --device "vid=0x1209,pid=0x0047,report=keyboard+64,model=product,$strings" \
      --device "$PRODUCT" \
      -- sh -c 'kvnisp list --json; grep -h "HID_NAME=\|HID_ID=\|HID_UNIQ=\|HID_PHYS=" /sys/bus/hid/devices/*/uevent' \
      2>/tmp/$name.err)
  status=$?
  if [ $status -ne 0 ]; then
    fail $name "exit status $status"; show /tmp/$name.err; return
  fi
  # The runner names each interface: device 0 has the keyboard (interface
  # 0) and the 64-byte one; device 1 has one.
  made=$(grep ' interface ' /tmp/$name.err | sed -n '2,3p' | cut -d' ' -f3 | xargs)
  keyboard=$(grep ' interface ' /tmp/$name.err | sed -n '1p' | cut -d' ' -f3)
  listed=$(echo "$out" | head -n 1 | grep -o '"libraryName":"[^"]*"' | sed 's/"libraryName":"\(.*\)"/\1/' | xargs)
  if [ -z "$keyboard" ] || [ "$(echo $made | wc -w)" -ne 2 ]; then
    fail $name "the runner did not name three interfaces"; show /tmp/$name.err; return
  fi
  if [ "$listed" != "$made" ]; then
    fail $name "kvnisp listed '$listed', the kernel made '$made'"; return
  fi
  if ! echo "$out" | grep -q "HID_NAME=Orvane Kvn VM product"; then
    fail $name "the kernel does not carry the manufacturer and product name"; echo "$out"; return
  fi
  if [ "$(echo "$out" | grep -c "^HID_UNIQ=SN-VM-1\$")" -ne 2 ]; then
    fail $name "the kernel does not carry the serial number on both interfaces"; echo "$out"; return
  fi
  if ! echo "$out" | grep -q "^HID_PHYS=usb-kvnsim\.[0-9]*-1-4\.2/input1\$"; then
    fail $name "the kernel does not carry the port path"; echo "$out"; return
  fi
  if ! echo "$out" | grep -q "HID_ID=0003:00001209:00000047"; then
    fail $name "the kernel does not show a USB device 1209:0047"; echo "$out"; return
  fi
  pass "$name ($listed)"
}

# job NAME STATUS CODE DEVICE IMAGE FLASH [FLASH ARGS...]
#   Plugs in DEVICE, runs kvnisp flash --json [FLASH ARGS] IMAGE against it
#   and wants the exit status STATUS and the error code CODE; with FLASH
#   other than "-" (a file, or FILE:BYTES for its first BYTES only) the
#   emulated flash afterwards must be that file's bytes and the product
#   back in its user firmware.
job() {
  name=$1 want_status=$2 want_code=$3 device=$4 image=$5 flash=$6
  shift 6
  state=/tmp/state.$name
  rm -rf "$state"
  if ! kvnisp-uhid --device "$device" -- true 2>/tmp/$name.err; then
    skip $name "the emulator cannot make this product: $(head -n 1 /tmp/$name.err)"; return
  fi
  started=$(date +%s)
  out=$(kvnisp-uhid --state-dir "$state" --log /tmp/$name.log --device "$device" \
      -- kvnisp flash --json "$@" "$image" 2>/tmp/$name.err)
  status=$?
  seconds=$(($(date +%s) - started))
  code=$(json_value "$out" errorCode)
  if [ "$status" != "$want_status" ] || [ "$code" != "$want_code" ]; then
    fail $name "exit status $status and code '$code', wanted $want_status and $want_code"
    echo "$out"; show /tmp/$name.err /tmp/$name.log; return
  fi
  if [ "$flash" != "-" ]; then
    limit=
    case "$flash" in *:*) limit="-n ${flash#*:}"; flash=${flash%%:*} ;; esac
    if ! cmp $limit "$flash" "$state/device0.0/flash.bin" >/tmp/$name.cmp 2>&1; then
      fail $name "the emulated flash differs from the image: $(cat /tmp/$name.cmp)"; return
    fi
    if ! grep -q '^mode user' "$state/device0.0/state.txt"; then
      fail $name "the product did not return to its user firmware"; cat "$state/device0.0/state.txt"; return
    fi
  fi
  pass "$name (code $code, ${seconds} s)"
}

# The hidraw cases the umockdev testbed also runs (tests/sim/hidraw_contract_test.cpp).
check_contract() {
  name=hidraw-contract
  if hidraw_contract_uhid >/tmp/$name.out 2>&1; then
    pass "$name ($(grep -c '^\[       OK \]' /tmp/$name.out) cases)"
  else
    fail $name "cases failed against the kernel"
    grep -v '^\[ RUN\|^\[       OK' /tmp/$name.out | tail -n 60
  fi
}

# A Vrel-24 image (256-byte header, then the 0x2800 bytes of program
# memory) made from what the emulated chip holds at power-on (the boot
# loader's own first bytes, older firmware), with the chip's version bytes
# 00 02 00 00 at word 0x0F8C and its code option at word 0x13FC, where the
# library's Vrel-24 procedures compare them with the device's. The job
# programs and verifies the first 0x1F00 bytes, the chip's program area.
make_vrel24_image() {
  power_on=/tmp/vrel24.power-on
  rm -rf $power_on
  kvnisp-uhid --state-dir $power_on --device "$VREL24" -- true 2>/dev/null || return 0
  cp $power_on/device0.0/flash.bin $VREL24_PROGRAM
  printf '\000\002\000\000' | dd of=$VREL24_PROGRAM bs=1 seek=$((0x1F18)) conv=notrunc 2>/dev/null
  dd if=$power_on/device0.0/option.bin of=$VREL24_PROGRAM bs=1 seek=$((0x27F8)) conv=notrunc 2>/dev/null
  { head -c 256 /dev/zero; cat $VREL24_PROGRAM; } >$VREL24_IMAGE
}

echo "KVN-VM: checks start"
check_contract
check_discovery

# name                  status code device                                   image    flash
job tolv01-sample       0 0  "$PRODUCT,chip=Tolv-01"                         $SAMPLE  $SAMPLE_FLASH
job device-error        5 30 "$PRODUCT,chip=Tolv-01,fault=fail-write:erase"  $SAMPLE  -
job answer-times-out    5 31 "$PRODUCT,chip=Tolv-01,fail-get=2:ETIMEDOUT"    $SAMPLE  -
job unplug-in-data      5 21 "$PRODUCT,chip=Tolv-01,fault=vanish-data:100"   $SAMPLE  -
if grep -qx vrel /kvn/data/procedure-families; then
  make_vrel24_image
  job vrel24-8-bit      0 0  "$VREL24,fill=0x00" $VREL24_IMAGE $VREL24_PROGRAM:7936 --chip Vrel-24
else
  skip vrel24-8-bit "the library of this tree has no 8-bit procedures (isplib/procedures/vrel)"
fi

echo "KVN-VM: $passed passed, $failed failed, $skipped skipped"
