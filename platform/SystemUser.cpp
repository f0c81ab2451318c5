#include <stdlib.h>
#include <unistd.h>
#include <zuhost/SystemUser.h>

namespace android {

namespace {

constexpr unsigned kAidSystem = 1000;

// The id named by |variable| when it holds a plain decimal number, else |fallback|.
unsigned idFromEnvironment(const char* variable, unsigned fallback) {
    const char* text = getenv(variable);
    if (text == nullptr || *text < '0' || *text > '9') return fallback;
    char* end = nullptr;
    unsigned long id = strtoul(text, &end, 10);
    if (*end != '\0' || id > 0xfffffffeUL) return fallback;
    return static_cast<unsigned>(id);
}

}  // namespace

uid_t systemUid() {
    return idFromEnvironment("ZUDIAGNOSE_SYSTEM_UID", geteuid() == 0 ? kAidSystem : geteuid());
}

gid_t systemGid() {
    return idFromEnvironment("ZUDIAGNOSE_SYSTEM_GID", geteuid() == 0 ? kAidSystem : getegid());
}

}  // namespace android
