// zudiagnose-logcat: the host logcat as a program of its own.
#include "Logcat.h"

int main(int argc, char** argv) { return android::logcatMain(argc, argv); }
