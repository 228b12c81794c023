#!/bin/busybox sh
# The first program of the rig's machine: mounts what a system has, loads the sound modules,
# runs the scenario named on the kernel's command line, writes /out to the results disk and
# powers off. The scenario's output is in /out/scenario.log and its exit code in /out/status.
/bin/busybox --install -s /bin
export PATH=/rig/bin:/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
echo "KV5RIG: kernel $(uname -r), scenario ${kv5scenario:-none}, up $(cut -d' ' -f1 /proc/uptime) s"

for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk; do
  insmod /rig/modules/$m.ko || echo "KV5RIG: insmod $m failed"
done

cd /out
status=1
if [ -f "/rig/scenarios/${kv5scenario}.sh" ]; then
  sh -c ". /rig/lib.sh; . /rig/scenarios/${kv5scenario}.sh" > /out/scenario.log 2>&1
  status=$?
else
  echo "no scenario ${kv5scenario}" > /out/scenario.log
fi
echo $status > /out/status
cat /out/scenario.log
echo "KV5RIG: scenario ${kv5scenario} exit $status, up $(cut -d' ' -f1 /proc/uptime) s"

cd /
i=0
while [ ! -b /dev/vda ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
if [ -b /dev/vda ] && tar -cf /dev/vda -C /out . && sync; then
  echo "KV5RIG-DONE"
else
  echo "KV5RIG: cannot write the results disk"
fi
poweroff -f
