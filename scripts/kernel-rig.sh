#!/usr/bin/env bash
# The real-kernel rig: the editor and kv5tool against Linux's own ALSA sequencer, in a QEMU
# virtual machine (plain emulation, no KVM), with the kernel's virtual raw-MIDI driver as the
# MIDI interface. What the editor sends to "VirMIDI 0-0" is read at /dev/snd/midiC0D0 as the
# wire of an interface; bytes written to /dev/snd/midiC0D1 reach the editor as a keyboard's.
#
#   scripts/kernel-rig.sh prepare BUILD_DIR
#       Downloads Debian's kernel package (apt-get download, no install) into the cache
#       (KV5_RIG_CACHE, default ~/.cache/kv5-kernel-rig) unless it is there, unpacks it, and
#       builds BUILD_DIR/kernel-rig/initramfs.cpio: busybox, the sound modules, the built
#       editor, kv5tool and the rig's helpers (BUILD_DIR/bin/kv5rig_*) with the shared
#       libraries ldd names, Qt's offscreen platform plugin, a font, alsa.conf and the
#       scenario scripts of tests/kernel/scenarios.
#   scripts/kernel-rig.sh run BUILD_DIR SCENARIO OUT_DIR
#       Boots the machine once for one scenario and unpacks what the scenario left in /out
#       into OUT_DIR (console.log beside it). Exits non-zero when the machine did not boot
#       or did not finish; the scenario's own exit code is in OUT_DIR/status.
#
# Where QEMU is missing or the machine does not come up, the rig says so and fails: it never
# passes without having run.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${KV5_RIG_CACHE:-${HOME:-/root}/.cache/kv5-kernel-rig}
# The longest a scenario's machine may run before it counts as hung.
boot_limit=${KV5_RIG_TIMEOUT:-240}

# The sound modules, loaded in this order (the package carries no modules.dep). snd-hrtimer
# is the sequencer's default timer: a desktop's kernel loads it on the sequencer's request.
sound_modules=(
  sound/soundcore sound/core/snd sound/core/snd-timer sound/core/snd-hrtimer
  sound/core/snd-seq-device sound/core/seq/snd-seq sound/core/seq/snd-seq-dummy
  sound/core/snd-rawmidi sound/core/seq/snd-seq-midi-event sound/core/seq/snd-seq-virmidi
  sound/drivers/snd-virmidi
)
# The disk the scenario's results are written to.
disk_modules=(
  drivers/virtio/virtio drivers/virtio/virtio_ring drivers/virtio/virtio_pci_legacy_dev
  drivers/virtio/virtio_pci_modern_dev drivers/virtio/virtio_pci drivers/block/virtio_blk
)

die() { echo "kernel-rig: $*" >&2; exit 1; }

need_tools() {
  local missing=()
  for t in qemu-system-x86_64 busybox cpio dpkg-deb apt-get ldd strip; do
    command -v "$t" >/dev/null 2>&1 || missing+=("$t")
  done
  [ ${#missing[@]} -eq 0 ] || die "missing: ${missing[*]} (scripts/setup.sh installs them)"
  # Debian's busybox package is dynamically linked; the machine needs busybox-static's.
  file_out=$(ldd "$(command -v busybox)" 2>&1 || true)
  case $file_out in
    *"not a dynamic executable"*|*"statically linked"*) ;;
    *) die "busybox is not the static one (install busybox-static)" ;;
  esac
}

# The kernel package: the one linux-image-amd64 depends on, downloaded once.
fetch_kernel() {
  mkdir -p "$cache"
  local name deb
  name=$(apt-cache depends linux-image-amd64 2>/dev/null |
         awk '/Depends: linux-image-[0-9]/ {print $2; exit}') || true
  if [ -z "$name" ] && [ -z "$(ls "$cache"/linux-image-*-amd64_*.deb 2>/dev/null)" ] &&
     [ "$(id -u)" -eq 0 ]; then
    # A fresh machine whose package lists were never read.
    apt-get update -qq >&2 || true
    name=$(apt-cache depends linux-image-amd64 2>/dev/null |
           awk '/Depends: linux-image-[0-9]/ {print $2; exit}') || true
  fi
  if [ -n "$name" ]; then
    deb=$(ls "$cache"/"${name}"_*.deb 2>/dev/null | head -n1 || true)
    if [ -z "$deb" ]; then
      echo "kernel-rig: downloading $name" >&2
      (cd "$cache" && apt-get download "$name" >&2) || true
      deb=$(ls "$cache"/"${name}"_*.deb 2>/dev/null | head -n1 || true)
    fi
  fi
  if [ -z "${deb:-}" ]; then
    # No package lists (run apt-get update) or no network: a package downloaded before.
    deb=$(ls -t "$cache"/linux-image-*-amd64_*.deb 2>/dev/null | head -n1 || true)
  fi
  [ -n "${deb:-}" ] || die "no kernel package: apt-get download linux-image-<version>-amd64 failed"
  local unpacked="$cache/unpacked-$(basename "$deb" .deb)"
  if [ ! -d "$unpacked/boot" ]; then
    rm -rf "$unpacked.tmp"
    dpkg-deb -x "$deb" "$unpacked.tmp"
    mv "$unpacked.tmp" "$unpacked"
  fi
  echo "$unpacked"
}

# Copies a file to the same path under the root, with the libraries it needs.
copy_with_libs() {
  local root=$1 file=$2
  mkdir -p "$root$(dirname "$file")"
  cp -L "$file" "$root$file"
  ldd "$file" 2>/dev/null | awk '/=> \// {print $3} /^\t\/.*ld-linux/ {print $1}' |
    while read -r lib; do
      if [ ! -e "$root$lib" ]; then
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
      fi
    done
}

prepare() {
  local build=$1
  need_tools
  local bin="$build/bin"
  for b in kv5edit kv5tool kv5rig_rawcap kv5rig_rawsend kv5rig_refclock kv5rig_seqsynth kv5rig_seqconnect kv5rig_windowupdate; do
    [ -x "$bin/$b" ] || die "$bin/$b is missing: build the debug preset first"
  done
  local kernel_tree
  kernel_tree=$(fetch_kernel)
  local vmlinuz
  vmlinuz=$(ls "$kernel_tree"/boot/vmlinuz-* | head -n1)
  local modules
  modules=$(ls -d "$kernel_tree"/lib/modules/*/kernel | head -n1)

  local work="$build/kernel-rig"
  local root="$work/root"
  # Results belong to the machine they came from: a new machine starts without any.
  rm -rf "$root" "$work/results"
  mkdir -p "$root"/{bin,sbin,proc,sys,dev,tmp,out,etc,rig/modules,rig/bin,rig/scenarios}
  cp "$(command -v busybox)" "$root/bin/busybox"
  for m in "${sound_modules[@]}" "${disk_modules[@]}"; do
    local ko="$modules/$m.ko"
    [ -f "$ko" ] || [ ! -f "$ko.xz" ] || { xz -dc "$ko.xz" > "$root/rig/modules/$(basename "$m").ko"; continue; }
    [ -f "$ko" ] || die "the kernel package has no $m.ko"
    cp "$ko" "$root/rig/modules/"
  done

  # The programs under test and the helpers, at their own paths, with what ldd names.
  for b in kv5edit kv5tool kv5rig_rawcap kv5rig_rawsend kv5rig_refclock kv5rig_seqsynth kv5rig_seqconnect kv5rig_windowupdate; do
    copy_with_libs "$root" "$(readlink -f "$bin/$b")"
    mkdir -p "$root/rig/bin"
    mv "$root$(readlink -f "$bin/$b")" "$root/rig/bin/$b"
    strip --strip-debug "$root/rig/bin/$b"
  done
  # JACK in the machine: jackd with its dummy and raw-MIDI drivers, and a2jmidid.
  local jackdrivers=/usr/lib/x86_64-linux-gnu/jack
  for f in "$(command -v jackd)" "$(command -v jack_wait)" "$(command -v a2jmidid)" \
           "$jackdrivers/jack_dummy.so" "$jackdrivers/jack_alsarawmidi.so"; do
    [ -f "$f" ] || die "missing ${f:-jackd or a2jmidid} (scripts/setup.sh installs jackd2 and a2jmidid)"
    copy_with_libs "$root" "$f"
  done
  local qtplugins
  qtplugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null ||
              echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
  [ -f "$qtplugins/platforms/libqoffscreen.so" ] || die "no Qt offscreen plugin in $qtplugins"
  copy_with_libs "$root" "$qtplugins/platforms/libqoffscreen.so"
  # A font, and fontconfig's configuration to find it.
  local font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  [ -f "$font" ] || die "no $font (install fonts-dejavu-core)"
  mkdir -p "$root$(dirname "$font")"
  cp "$font" "$root$font"
  [ -d /etc/fonts ] && cp -r /etc/fonts "$root/etc/"
  # alsa-lib reads its configuration before it opens the sequencer.
  [ -f /usr/share/alsa/alsa.conf ] || die "no /usr/share/alsa/alsa.conf (libasound2-data)"
  mkdir -p "$root/usr/share/alsa"
  cp /usr/share/alsa/alsa.conf "$root/usr/share/alsa/"
  echo "root:x:0:0:root:/tmp:/bin/sh" > "$root/etc/passwd"
  echo "root:x:0:" > "$root/etc/group"

  # A firmware image for the updates: 6144 bytes of a fixed pattern.
  local pattern="" byte i
  for ((i = 0; i < 6144; i++)); do
    printf -v byte '%02x' $(( ((i * 29) ^ (i >> 5)) & 255 ))
    pattern+="\\x$byte"
  done
  printf "$pattern" > "$root/rig/image.bin"
  cp "$here"/tests/kernel/scenarios/*.sh "$root/rig/scenarios/"
  cp "$here"/tests/kernel/rig-lib.sh "$root/rig/lib.sh"
  cp "$here"/tests/kernel/rig-init.sh "$root/init"
  chmod +x "$root/init"
  (cd "$root" && find . | cpio -o -H newc --quiet) > "$work/initramfs.cpio.tmp"
  mv "$work/initramfs.cpio.tmp" "$work/initramfs.cpio"
  cp "$vmlinuz" "$work/vmlinuz"
  echo "kernel-rig: $(basename "$vmlinuz"), initramfs $(du -m "$work/initramfs.cpio" | cut -f1) MiB in $work"
}

run() {
  local build=$1 scenario=$2 out=$3
  command -v qemu-system-x86_64 >/dev/null 2>&1 ||
    die "qemu-system-x86_64 is missing: the kernel scenarios cannot run (scripts/setup.sh installs qemu-system-x86)"
  local work="$build/kernel-rig"
  [ -f "$work/initramfs.cpio" ] || die "no $work/initramfs.cpio: run '$0 prepare $build' first"
  [ -f "$here/tests/kernel/scenarios/$scenario.sh" ] || die "no scenario $scenario"
  rm -rf "$out"
  mkdir -p "$out"
  local disk="$out/results.img"
  truncate -s 256M "$disk"
  local started=$SECONDS
  local status=0
  # One processor: TCG runs it on one host thread, and the floods must be able to outrun
  # the editor's thread as they can on a busy machine.
  timeout --kill-after=10 "$boot_limit" qemu-system-x86_64 \
    -machine pc -accel tcg -cpu max -m 1024 -smp 1 \
    -display none -monitor none -serial "file:$out/console.log" -no-reboot -nic none \
    -kernel "$work/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 rdinit=/init panic=-1 loglevel=4 kv5scenario=$scenario" \
    -drive "file=$disk,format=raw,if=virtio" </dev/null >"$out/qemu.log" 2>&1 || status=$?
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    tail -n 40 "$out/console.log" >&2 || true
    die "the machine for $scenario did not finish within $boot_limit s"
  fi
  if [ $status -ne 0 ]; then
    cat "$out/qemu.log" >&2
    die "QEMU cannot boot here (exit $status): the kernel scenarios did not run"
  fi
  if ! grep -q '^KV5RIG-DONE' "$out/console.log"; then
    tail -n 40 "$out/console.log" >&2 || true
    die "the machine for $scenario stopped before it handed back its results"
  fi
  tar -xf "$disk" -C "$out" || die "the results disk of $scenario cannot be read"
  rm -f "$disk"
  [ -f "$out/status" ] || die "the scenario $scenario left no exit status"
  echo "kernel-rig: $scenario ran in $((SECONDS - started)) s, scenario exit $(cat "$out/status" 2>/dev/null || echo '?')"
}

main() {
  case ${1:-} in
    prepare) [ $# -eq 2 ] || die "usage: $0 prepare BUILD_DIR"; prepare "$(readlink -f "$2")" ;;
    run) [ $# -eq 4 ] || die "usage: $0 run BUILD_DIR SCENARIO OUT_DIR"; run "$(readlink -f "$2")" "$3" "$4" ;;
    *) die "usage: $0 prepare BUILD_DIR | run BUILD_DIR SCENARIO OUT_DIR" ;;
  esac
}
# One line: the whole file is read before anything runs, so a rebuild that changes it
# does not disturb a run.
main "$@"; exit $?
