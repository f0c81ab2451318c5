# The device's SELinux policy for the daemon (sepolicy/), built into AOSP's policy with every
# neverallow and asked for each access of the README's table (scripts/check-sepolicy.sh), as
# CTest tests of labels "device" and "policy". Three runs on a broken copy show that the check
# fails on a forbidden rule, on a missing grant and on a row of the table that it does not ask. Each is skipped, saying why, where no AOSP
# sepolicy is at hand.
set(check_sepolicy ${PROJECT_SOURCE_DIR}/scripts/check-sepolicy.sh)
add_test(NAME sepolicy COMMAND ${check_sepolicy})
# The daemon may not write /data/vendor: a core domain touches vendor data by descriptor only.
add_test(NAME sepolicy_detects_forbidden_rule
         COMMAND ${check_sepolicy} --plant "allow zudiagnosed vendor_data_file:dir { write add_name };")
# Without logd's read access the capture children's logcat reads nothing.
add_test(NAME sepolicy_detects_missing_grant COMMAND ${check_sepolicy} --drop "^read_logd")
add_test(NAME sepolicy_detects_unasked_row COMMAND ${check_sepolicy} --drop "^row /system/bin/sh$")
# Label "slow" too: building AOSP's whole policy four times takes tens of seconds, so the quick
# default run leaves it to make test's slow run.
set_tests_properties(sepolicy sepolicy_detects_forbidden_rule sepolicy_detects_missing_grant
                     sepolicy_detects_unasked_row
                     PROPERTIES LABELS "device;policy;slow" TIMEOUT 120
                     SKIP_REGULAR_EXPRESSION "check-sepolicy: skipped:")
set_tests_properties(sepolicy_detects_forbidden_rule PROPERTIES PASS_REGULAR_EXPRESSION
  "neverallow on line [0-9]+ of [^ ]*/public/domain.te [^\n]* violated by allow zudiagnosed vendor_data_file:dir")
set_tests_properties(sepolicy_detects_missing_grant PROPERTIES PASS_REGULAR_EXPRESSION
  "not granted to zudiagnosed: logcat_exec:file")
set_tests_properties(sepolicy_detects_unasked_row PROPERTIES PASS_REGULAR_EXPRESSION
  "README row '/system/bin/sh' has no row in")
