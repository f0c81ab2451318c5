// zudiagnose-logcat: the host logcat as a program of its own.
#include <zuhost/StandardDescriptors.h>

#include "Logcat.h"

int main(int argc, char** argv) {
    if (!android::openClosedStandardDescriptors()) return 1;
    return android::logcatMain(argc, argv);
}
