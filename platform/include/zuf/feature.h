// Product feature switches (libzuf). Can be called on any thread; answers promptly and never
// calls back into its caller.
#pragma once

// Answers non-zero when feature |id| is on. On the host a feature is on when the property
// "persist.vendor.zuf.feature.<id>" holds "1"; it is read afresh at every call.
int getBoolFeature(int id);
