#include <stdlib.h>
#include <unistd.h>
#include <zuhost/DecimalText.h>
#include <zuhost/SystemUser.h>

namespace android {

namespace {

constexpr unsigned kAidSystem = 1000;

// The id named by |variable| when it holds a plain decimal number, else |fallback|.
unsigned idFromEnvironment(const char* variable, unsigned fallback) {
    const char* text = getenv(variable);
    // (uid_t)-1 is no id.
    unsigned id = 0;
    if (text == nullptr || !parseDecimal(text, &id, 0U, 0xfffffffeU)) return fallback;
    return id;
}

}  // namespace

uid_t systemUid() {
    return idFromEnvironment("ZUDIAGNOSE_SYSTEM_UID", geteuid() == 0 ? kAidSystem : geteuid());
}

gid_t systemGid() {
    return idFromEnvironment("ZUDIAGNOSE_SYSTEM_GID", geteuid() == 0 ? kAidSystem : getegid());
}

}  // namespace android
