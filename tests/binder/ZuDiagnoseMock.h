// A BnZuDiagnoseServer whose seven operations are mocks, for tests of the stub and transport.
#pragma once

#include <gmock/gmock.h>
#include <zudiagnose/IZuDiagnoseServer.h>

namespace android {
namespace testing {

class MockZuDiagnoseServer : public BnZuDiagnoseServer {
public:
    MOCK_METHOD(int32_t, addIssueCount, (int32_t type, int32_t count), (override));
    MOCK_METHOD(int32_t, setIssueNumber, (int32_t type, int32_t count), (override));
    MOCK_METHOD(int32_t, writeDiagData, (int32_t type, const char* desc), (override));
    MOCK_METHOD(int32_t, setDiagData, (int32_t type, const char* desc, int32_t count), (override));
    MOCK_METHOD(int32_t, saveDiagLog, (int32_t type), (override));
    MOCK_METHOD(int32_t, saveQxdmLog, (int32_t type, const char* mask), (override));
    MOCK_METHOD(int32_t, readDiagData, (int32_t type), (override));
};

}  // namespace testing
}  // namespace android
