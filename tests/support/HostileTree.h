// Hostile trees: links that lead out of the device root, FIFOs and other odd files planted
// where the service expects its own files, and a listing that shows whether anything outside
// the root changed.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {

// One line per entry below a folder, links never followed: type, mode, owner, and the
// contents of a regular file or the target of a link. Two listings compare equal when
// nothing below the folder was created, removed, written, chmod'ed or chown'ed.
using TreeListing = std::map<std::string, std::string>;
TreeListing listTree(const std::string& dir);

// Places a symbolic link at |path| (parents created) that points to |target|.
void plantLink(const std::string& path, const std::string& target);
// Places a FIFO at |path| (parents created).
void plantFifo(const std::string& path);
// Places a regular file of |size| zero bytes at |path| (parents created), owned by |uid| and of
// exactly |mode|, as another user of the machine would leave it.
void plantOwnedFile(const std::string& path, uid_t uid, mode_t mode, size_t size);

// Whether this kernel has openat2(2). Without it (kernels before 5.6, qemu-user) the lookups
// below a root other than "/" follow no link at all, not even one that stays inside the root.
bool kernelHasOpenat2();

// A device root beside an "outside" folder that belongs to nobody the service should touch.
// Its victim file is 0600 with contents of its own; checkOutside() fails the test when
// anything below the outside folder differs from what SetUp left there.
class HostileTreeTest : public DeviceRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host path of |name| inside the outside folder.
    std::string outside(const std::string& name) const { return mOutside + "/" + name; }
    // Writes |contents| as a 0600 file of the outside folder and records it as expected.
    void plantVictim(const std::string& name, const std::string& contents);
    void checkOutside() const;

    std::string mOutside;
    TreeListing mOutsideBefore;
};

}  // namespace testing
}  // namespace android
