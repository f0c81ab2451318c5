#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>

namespace android {

// Merging into the diagnose file comes with the store.
void ZuDiagnoseService::onIssueCome(IssueItem* item) {}
void ZuDiagnoseService::modifyIssue(IssueStorageItem* record, IssueItem* item) {}
int32_t ZuDiagnoseService::writeDiagDataToRaw(IssueStorageItem* record, int32_t offset) {
    return -1;
}
void ZuDiagnoseService::storeIssues(IssueItem* items, int32_t count) {}

}  // namespace android
