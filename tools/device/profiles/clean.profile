# A clean boot after an orderly shutdown: no remount flag, the boot and shutdown records agree,
# the counter nodes read zero and the battery is good. Nodes end with a line break, as the
# kernel's sysfs nodes do.
#   zudiagnose-device boot tools/device/profiles/clean.profile
ro.build.version.ota=ZUI_12.5.301_ST
ro.remount.time=0
ro.remount.runtime=0
ro.bootup.record=8
ro.shutdown.record=8
persist.sys.record.boot=8
persist.sys.record.shutdown=8
/sys/module/param_read_write/parameters/restart_08_count=0\n
/sys/class/power_supply/battery/ng_count=0\n
/sys/class/power_supply/bms/battery_health=Good\n
/sys/module/param_read_write/parameters/restart_other_count=0\n
