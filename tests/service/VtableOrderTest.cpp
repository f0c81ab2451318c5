// The order of the service's virtual operations: the remote interface's stub and in-process
// callers reach the operations through the primary table, so its layout is part of the ABI.

#include <ZuDiagnoseService.h>
#include <gtest/gtest.h>
#include <string.h>

namespace android {
namespace {

// With the Itanium C++ ABI a pointer to a virtual member function holds 1 + its byte offset in
// the primary table of the class that introduced it, and no adjustment. 32-bit ARM's variant of
// the ABI (an odd address is a Thumb function there) keeps the flag in the adjustment instead:
// the offset itself, and 2 x adjustment + 1.
template <typename MemberFunction>
long slotOf(MemberFunction function) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof(function) == sizeof(rep));
    memcpy(&rep, &function, sizeof(rep));
    if (rep.adj & 1) {
        EXPECT_EQ(rep.adj, 1) << "not in the primary table";
        return static_cast<long>(rep.ptr / sizeof(void*));
    }
    EXPECT_EQ(rep.ptr & 1, 1u) << "not a virtual function";
    EXPECT_EQ(rep.adj, 0) << "not in the primary table";
    return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

struct Probe : ZuDiagnoseService {
    static long onAsBinderSlot() { return slotOf(&Probe::onAsBinder); }
};

TEST(VtableOrderTest, PrimaryTableHoldsTheOperationsInDeclaredOrder) {
    // Slots 0 and 1 are the two destructor entries.
    EXPECT_EQ(Probe::onAsBinderSlot(), 2);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::getInterfaceDescriptor), 3);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::addIssueCount), 4);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::setIssueNumber), 5);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::writeDiagData), 6);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::setDiagData), 7);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::saveDiagLog), 8);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::saveQxdmLog), 9);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::readDiagData), 10);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::queryLocalInterface), 11);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::onTransact), 12);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::onFirstRef), 13);
    EXPECT_EQ(slotOf(&ZuDiagnoseService::threadLoop), 14);
    // BBinder's dump, overridden for dumpsys, comes after every slot above.
    EXPECT_EQ(slotOf(&ZuDiagnoseService::dump), 15);
}

}  // namespace
}  // namespace android
