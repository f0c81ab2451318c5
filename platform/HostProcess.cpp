// Process-wide host adjustments made when the platform library is loaded, so that the service
// behaves as on a device whatever program hosts it.

#include <android/log.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utils/AndroidThreads.h>

#include <cstring>

namespace {

struct ThreadStart {
    android_thread_func_t entry;
    void* userData;
    char name[16];  // the kernel keeps 15 characters
    int32_t priority;
};

// libutils' Thread::run applies neither name nor priority off-device; this does, on the new
// thread itself, before the thread's own code runs. Raising the priority needs CAP_SYS_NICE:
// without it the thread keeps the process's priority.
int threadTrampoline(void* arg) {
    ThreadStart start = *static_cast<ThreadStart*>(arg);
    delete static_cast<ThreadStart*>(arg);
    if (start.name[0] != '\0') prctl(PR_SET_NAME, start.name, 0, 0, 0);
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), start.priority);
    return start.entry(start.userData);
}

int createNamedThread(android_thread_func_t entry, void* userData, const char* name,
                      int32_t priority, size_t stackSize, android_thread_id_t* threadId) {
    auto* start = new ThreadStart{entry, userData, {}, priority};
    if (name != nullptr) strncpy(start->name, name, sizeof(start->name) - 1);
    int created =
        androidCreateRawThreadEtc(threadTrampoline, start, name, priority, stackSize, threadId);
    if (!created) delete start;
    return created;
}

__attribute__((constructor)) void initHostProcess() {
    androidSetCreateThreadFunc(createNamedThread);
    // liblog on the host drops debug lines unless asked not to; logd on a device keeps them.
    if (__android_log_get_minimum_priority() == ANDROID_LOG_DEFAULT) {
        __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
    }
}

}  // namespace
