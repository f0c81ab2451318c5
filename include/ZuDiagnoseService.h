// The diagnosis service: keeps one persistent record per issue type, harvests boot-time
// counters and captures Android and modem logs on request.
//
// A hosting daemon constructs the service, takes the first strong reference (which runs
// onFirstRef on that thread) and publishes it as IZuDiagnoseServer. The seven remote operations
// may be called on any number of binder threads at once; each holds mLock for its whole body
// and does nothing but return 0 while feature 71 is off. Reports are only queued by the caller;
// the one worker thread stores them.
//
// Where each member is defined (scripts/check-member-map.sh holds this map to the sources):
//   service/ZuDiagnoseService.cpp    ZuDiagnoseService, ~ZuDiagnoseService, getLooper,
//                                    onFirstRef, threadLoop, abortOnceDrained
//   service/ReportingOperations.cpp  addIssueCount, setIssueNumber, writeDiagData, setDiagData,
//                                    reportLocked, waitForQueueRoomLocked, getSystemTime
//   service/ServiceDump.cpp          dump
//   service/ServiceState.cpp         dumpText, setHostFacts
//   store/RecordUpdate.cpp           onIssueCome, writeDiagDataToRaw
//   store/RecordMerge.cpp            modifyIssue
//   store/BatchStore.cpp             storeIssues
//   store/StoreInit.cpp              checkUpdate, createAndInitFile
//   store/RecordReport.cpp           readDiagData, readDiagDataLocked
//   collect/BootIssues.cpp           readIssue
//   capture/CaptureAdmission.cpp     admitCaptureLocked
//   capture/DiagLogCapture.cpp       saveDiagLog, saveDiagLogLocked, runDiagLogChild
//   capture/LogRotation.cpp          rotate_logs
//   capture/LogDump.cpp              dump_logs
//   capture/QxdmLogCapture.cpp       saveQxdmLog, saveQxdmLogLocked
// The remote operations' common frame (mLock and the switch) is service/CommonFrame.h.
#pragma once

#include <IssueItem.h>
#include <IssueQueue.h>
#include <IssueStorageItem.h>
#include <stdint.h>
#include <utils/Condition.h>
#include <utils/Looper.h>
#include <utils/Mutex.h>
#include <utils/Thread.h>
#include <utils/Timers.h>
#include <utils/Vector.h>
#include <zudiagnose/IZuDiagnoseServer.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace android {

class StoreRoot;

// The feature switch that gates every remote operation and the start-up work.
constexpr int kDiagFeatureId = 71;
// How long dump waits for its caller to read, in all, before it gives up on the rest.
constexpr long long kDumpWriteLimitMs = 10000;
// The reports the queue holds before a reporting call waits for the worker: few enough that
// the worker stores all of them within a fraction of a second (at a stop, too), and memory
// stays bounded however long a flood lasts. A call that finds the queue this full waits, with
// mLock released, until the worker has taken half of it, or 100 ms at most (OsSeam's
// queueWaitLimit), so a worker that is stuck slows reporters down but never stops them.
constexpr size_t kQueueBound = 512;

class ZuDiagnoseService : public BnZuDiagnoseServer, public Thread {
public:
    // Builds the object and does nothing else: no log line, no file, no thread.
    ZuDiagnoseService();
    ~ZuDiagnoseService() override;

    // IZuDiagnoseServer. Any thread; serialised by mLock.
    int32_t addIssueCount(int32_t type, int32_t count) override;
    int32_t setIssueNumber(int32_t type, int32_t count) override;
    int32_t writeDiagData(int32_t type, const char* desc) override;
    int32_t setDiagData(int32_t type, const char* desc, int32_t count) override;
    int32_t saveDiagLog(int32_t type) override;
    int32_t saveQxdmLog(int32_t type, const char* mask) override;
    int32_t readDiagData(int32_t type) override;

    // Start-up, run by RefBase on the thread that takes the first strong reference.
    void onFirstRef() override;
    // The worker: waits for wake-ups and stores every queued report. Never returns; after an
    // exit request it ends the process once the queue is drained.
    bool threadLoop() override;
    // dumpsys zudiagnose, through BBinder's DUMP_TRANSACTION: writes the service's state as
    // text to |fd| (the caller keeps it), "-h" its usage, "--records" the records as zudiagnose
    // dump shows them, "--image" the diagnose file's bytes. Only for a caller holding
    // android.permission.DUMP (PERMISSION_DENIED otherwise), one dump at a time (-EBUSY at once
    // for another). Holds mLock only to copy the queue's length and the capture maps; the write
    // waits at most kDumpWriteLimitMs for the reader. Any thread. Declared last, so the primary
    // table's earlier slots stay as they are.
    status_t dump(int fd, const Vector<String16>& args) override;

    // What the hosting process tells dump about itself: its binder threads and when it
    // started (systemTime(SYSTEM_TIME_MONOTONIC)). Call once, before publishing the service.
    void setHostFacts(size_t binderThreads, nsecs_t startedAt);

    // The worker's wake-up channel; null before onFirstRef. Takes no lock.
    sp<Looper> getLooper() const;
    // Writes the local time text "%Y-%m-%d %H:%M:%S" and zeros up to 20 bytes into |out|.
    // Takes no lock; safe on any thread.
    void getSystemTime(char* out);

    // Diagnose store. Run on the worker thread (onIssueCome) or by the host (storeIssues, which
    // must not run while the worker may update records). None takes a lock.
    void onIssueCome(IssueItem* item);
    void modifyIssue(IssueStorageItem* record, IssueItem* item);
    int32_t writeDiagDataToRaw(IssueStorageItem* record, int32_t offset);
    void storeIssues(IssueItem* items, int32_t count);
    // Creates, repairs and rolls the diagnose file over; start-up only, before the worker.
    void checkUpdate();
    void createAndInitFile();

    // Reports the boot-time counters through the reporting operations; start-up only.
    void readIssue();

    // Android log capture, run in the capture child only.
    void rotate_logs(const char* name, int type, int count);
    void dump_logs(int index, int type);

private:
    // The reporting operations' shared body; |desc| null for the count-only ones.
    int32_t reportLocked(const char* operation, int32_t type, const char* desc, int32_t count,
                         bool accumulate) REQUIRES(mLock);
    int32_t saveDiagLogLocked(int32_t type) REQUIRES(mLock);
    // The body of the capture child forked by saveDiagLog: the type's lock and a capture slot
    // taken in |lockFile|, rotations, dumps, then _exit(0).
    [[noreturn]] void runDiagLogChild(int32_t type, int lockFile);
    int32_t saveQxdmLogLocked(int32_t type, const char* mask) REQUIRES(mLock);
    int32_t readDiagDataLocked(int32_t type) REQUIRES(mLock);
    // The text dump writes: copies under mLock what it guards, reads the rest without it.
    std::string dumpText();
    // The capture admission shared by both log captures: free space under /data and at most
    // one request per type and minute, tracked in |times|. |operation| ("saveDiagLog" or
    // "saveQxdmLog") names the caller in every message and picks its wording. True when the
    // capture may go on; false with *status set to what the operation returns (-1: /data could
    // not be queried or has less than 4 GiB free, or |roomForChild| is false; 0: the type was
    // asked for too frequently).
    bool admitCaptureLocked(const char* operation, std::map<int32_t, int64_t>& times, int32_t type,
                            bool roomForChild, int32_t* status) REQUIRES(mLock);
    // The worker's end after an exit request: takes mLock for good, stores what is queued, logs
    // its warning and ends the process. Never returns.
    [[noreturn]] void abortOnceDrained() NO_THREAD_SAFETY_ANALYSIS;
    // Waits, mLock released meanwhile, while kQueueBound reports are queued, until the worker
    // has taken half of them or the wait's limit has passed.
    void waitForQueueRoomLocked() REQUIRES(mLock);

    sp<Looper> mLooper;  // written once by onFirstRef, before the worker starts
    // The one lock. What it guards is marked GUARDED_BY and the ...Locked functions that need it
    // REQUIRES, checked by clang's -Wthread-safety (scripts/check-thread-safety.sh).
    Mutex mLock;
    IssueQueue mIssueQueue GUARDED_BY(mLock);
    size_t mQueueLength GUARDED_BY(mLock) = 0;  // items in mIssueQueue
    size_t mQueuePeak GUARDED_BY(mLock) = 0;    // the most it held since start
    size_t mRoomWaiters GUARDED_BY(mLock) = 0;  // calls waiting for mQueueRoom
    Condition mQueueRoom;                       // with mLock: the worker made room in the queue
    std::map<int32_t, int64_t> mDiagLogTimes GUARDED_BY(mLock);  // last saveDiagLog per type
    std::map<int32_t, int64_t> mQxdmLogTimes GUARDED_BY(mLock);  // last saveQxdmLog per type
    const char* const mDiagFilePath;                             // immutable
    const char* const mLogRootDir;                               // immutable
    const char* const mRawDevicePath;                            // immutable
    // The device root's descriptor that the store opens its files from (store/StoreRoot.h).
    const std::unique_ptr<StoreRoot> mStoreRoot;
    std::atomic<bool> mDumpRunning{false};  // true while a dump runs (ServiceDump.cpp)
    size_t mHostBinderThreads = 0;  // written once by the host before publication; 0 unknown
    nsecs_t mHostStartedAt = 0;     // written once by the host before publication; 0 unknown
};

}  // namespace android
