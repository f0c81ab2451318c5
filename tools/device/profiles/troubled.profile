# A troubled device: the system partition was remounted, two of the restarts since the last
# orderly shutdown have no recorded reason, the modem crashed 12 times, charging failed 3 times,
# the battery reports a bad health and 2 subsystem errors were counted.
#   zudiagnose-device boot tools/device/profiles/troubled.profile
# At the next start of the service this is reported as: ISSUE_ROOT +1, ISSUE_RESTART_UNKNOWN_REASON
# 5 - 2 - 1 = 2, ISSUE_TOTAL_RESTART 7 - 3 = 4, ISSUE_CRASH_MODEM 12, ISSUE_KIRN_FAIL 3,
# ISSUE_BMS_BATTERY_HEALTH 0 ("battery_health = Dead\n"), ISSUE_SUBSYSTEM_ERROR 2.
ro.build.version.ota=ZUI_12.5.301_ST
ro.remount.time=1
ro.remount.runtime=0
ro.bootup.record=5
ro.shutdown.record=2
persist.sys.record.boot=7
persist.sys.record.shutdown=3
/sys/module/param_read_write/parameters/restart_08_count=12\n
/sys/class/power_supply/battery/ng_count=3\n
/sys/class/power_supply/bms/battery_health=Dead\n
/sys/module/param_read_write/parameters/restart_other_count=2\n
